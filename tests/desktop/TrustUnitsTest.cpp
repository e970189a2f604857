// The shared parts of a trusted run: the run log's lines, the read-back of
// an archive and of its copy, and the bound of the free-space check.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/ArchiveVerifyUnit.h"
#include "desktop/FreeSpaceUnit.h"
#include "desktop/RunLogUnit.h"
#include "desktop/SuiteArchiveUnit.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

// The tests reach this file under two names: this drive path, and the host path
// "Zelvora/Yedek/202403070905.zip" given to Drive.Read and Drive.Write. The two must keep naming
// the same file.
const char* const kArchive = "C:\\Zelvora\\Yedek\\202403070905.zip";

// The data files as an archive, written as the programs write it.
void WriteSuiteArchive(const std::string& path) {
  TAbSuiteZipper zip;
  zip.SetFileName(path);
  zip.SetPassword(kSuiteArchivePassword);
  // Each name from SuiteDataFiles is added through its data path. The read-back tests expect a
  // count of 3, which matches the three files the fixture writes, counting the empty one.
  for (const std::string& name : SuiteDataFiles()) zip.AddMatching(SuiteDataPath(name), 0);
  zip.Save();
  zip.CloseFile();
}

void FlipByte(const std::string& hostPath, long at) {
  // The file is opened for reading and writing without truncation, so every other byte keeps its
  // value.
  std::fstream file(hostPath, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(at);
  const char byte = char(file.get() ^ 0x33);
  // get() moved the position one byte past `at`, so the put position is set back before the
  // flipped byte is written.
  file.seekp(at);
  file.put(byte);
}

class TrustUnitsTest : public ::testing::Test {
 protected:
  // The data files are 40000, 9000 and 0 bytes long. The empty file still counts as an entry but
  // adds nothing to the byte sum that the size-bound test adds up.
  TrustUnitsTest() {
    Drive.MakeFolder("Zelvora/Yedek");
    Drive.Write("Zelvora/Data/İlaç listesi.mdf", WordBytes(40000, 1));
    Drive.Write("Zelvora/Data/resim.jpg", NoiseBytes(9000, 2));
    Drive.Write("Zelvora/Data/boş.dat", "");
  }
  TTempDrive Drive;
};

}  // namespace

TEST(RunLog, LinesOfEveryKindOfStep) {
  // The 700 ms never appear in the expected lines: 21:04:09.700 prints as "21:04:09", so the
  // fraction is dropped rather than rounded up to :10.
  const TDateTime when = EncodeDate(2024, 3, 7) + EncodeTime(21, 4, 9, 700);
  // Durations print with three decimals, so 7.0304 becomes "7.030s". An error's CR LF line breaks
  // become "; ". An empty archive and -1 counts leave out those fields. Any error text makes the
  // result FAILED.
  const struct {
    const char* name;
    TRunLogEntry entry;
    const char* line;
  } cases[] = {
      {"success",
       {when, "backup", kArchive, 3, 49000, 7.0304, ""},
       "2024-03-07 21:04:09 backup archive=\"C:\\Zelvora\\Yedek\\202403070905.zip\" files=3 "
       "bytes=49000 duration=7.030s result=OK"},
      {"failure over lines",
       {when, "restore", "C:\\Y\\a.zip", 1, 5, 0.25, "a: bad\r\nb: worse"},
       "2024-03-07 21:04:09 restore archive=\"C:\\Y\\a.zip\" files=1 bytes=5 duration=0.250s "
       "result=FAILED error=\"a: bad; b: worse\""},
      {"no figures",
       {when, "start-up", "", -1, -1, 0, "I/O error 183"},
       "2024-03-07 21:04:09 start-up duration=0.000s result=FAILED error=\"I/O error 183\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunLogLine(c.entry), c.line);
  }
}

TEST(RunLog, AppendsUtf8LinesAndNeverRaises) {
  TTempDrive drive;
  drive.MakeFolder("Zelvora");
  // The entry carries only a date, so its time prints as 00:00:00. The path has non-ASCII letters,
  // which must reach the file as UTF-8.
  TRunLogEntry entry{EncodeDate(2024, 3, 7), "backup", "C:\\Başka\\ş.zip", 1, 2, 0, ""};
  EXPECT_TRUE(AppendRunLog("C:\\Zelvora\\Vozidir.log", entry));
  entry.Error = "Disk dolu";
  // The second call adds a line after the first. Each line ends in CR LF.
  EXPECT_TRUE(AppendRunLog("C:\\Zelvora\\Vozidir.log", entry));
  EXPECT_EQ(drive.Read("Zelvora/Vozidir.log"),
            "2024-03-07 00:00:00 backup archive=\"C:\\Başka\\ş.zip\" files=1 bytes=2 "
            "duration=0.000s result=OK\r\n"
            "2024-03-07 00:00:00 backup archive=\"C:\\Başka\\ş.zip\" files=1 bytes=2 "
            "duration=0.000s result=FAILED error=\"Disk dolu\"\r\n");
  // A log in a folder that does not exist yields false rather than an exception.
  EXPECT_FALSE(AppendRunLog("C:\\Yok\\Vozidir.log", entry));
}

TEST_F(TrustUnitsTest, ASoundArchiveIsReadBackWhole) {
  WriteSuiteArchive(kArchive);
  // The count returned is the number of entries read back from the archive.
  EXPECT_EQ(VerifySuiteArchive(kArchive, nullptr), 3);
}

TEST_F(TrustUnitsTest, EveryDamageNamesTheArchiveAndWhatFailed) {
  WriteSuiteArchive(kArchive);
  const std::string sound = Drive.Read("Zelvora/Yedek/202403070905.zip");
  ASSERT_NE(sound.find("resim.jpg"), std::string::npos);
  // The noise file's data follows its name, so 100 bytes past the name lies inside the 9000 stored
  // bytes. Flipping bit 0x40 there gives a CRC failure named after that entry.
  const size_t noise = sound.find("resim.jpg") + 100;
  const struct {
    const char* name;
    std::string bytes;
    const char* names;  // what the text must hold after the archive's name
  } cases[] = {
      // The noise is stored: its data follows its name in the local header.
      {"a byte of the stored data",
       sound.substr(0, noise) + char(sound[noise] ^ 0x40) + sound.substr(noise + 1),
       "\nZelvora/Data/resim.jpg: Failed CRC Check"},
      {"cut short", sound.substr(0, sound.size() / 2), "\n"},
      {"not an archive", "PK but nothing more", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drive.Write("Zelvora/Yedek/202403070905.zip", c.bytes);
    try {
      VerifySuiteArchive(kArchive, nullptr);
      ADD_FAILURE() << "no failure";
    } catch (const EArchiveVerifyFailed& e) {
      const std::string text = e.what();
      // rfind with position 0 only matches at the start. The message must begin with the prefix,
      // the archive path and the case's text; anything may follow.
      EXPECT_EQ(text.rfind(std::string("Yedek arşivi doğrulanamadı: ") + kArchive + c.names, 0), 0u)
          << text;
    }
  }
}

TEST_F(TrustUnitsTest, ACopyMustMatchInSizeAndBeReadable) {
  WriteSuiteArchive(kArchive);
  const std::string sound = Drive.Read("Zelvora/Yedek/202403070905.zip");
  Drive.Write("Kopya/202403070905.zip", sound);
  EXPECT_EQ(VerifySuiteCopy(kArchive, "C:\\Kopya\\202403070905.zip", nullptr), 3);

  // A copy one byte short fails on size alone, and the message gives both byte counts.
  Drive.Write("Kopya/202403070905.zip", sound.substr(0, sound.size() - 1));
  try {
    VerifySuiteCopy(kArchive, "C:\\Kopya\\202403070905.zip", nullptr);
    ADD_FAILURE() << "a short copy passed";
  } catch (const EArchiveVerifyFailed& e) {
    EXPECT_EQ(std::string(e.what()),
              Format("Yedek arşivi doğrulanamadı: C:\\Kopya\\202403070905.zip\n%zu bayt; "
                     "arşivin kendisi %zu bayt",
                     sound.size() - 1, sound.size()));
  }

  Drive.Write("Kopya/202403070905.zip", sound);
  // Here the size matches and one byte at offset 300 differs, so the copy must be read back as
  // well, not only measured.
  FlipByte(Drive.Host("Kopya/202403070905.zip"), 300);
  EXPECT_THROW(VerifySuiteCopy(kArchive, "C:\\Kopya\\202403070905.zip", nullptr),
               EArchiveVerifyFailed);
}

// The bound holds for what the zipper really writes, stored or deflated.
TEST_F(TrustUnitsTest, TheSizeBoundCoversTheWrittenArchive) {
  // 70000 bytes of noise barely compress, so the bound must also cover entries that are stored
  // rather than deflated.
  Drive.Write("Zelvora/Data/gürültü ğüşıöç.bin", NoiseBytes(70000, 3));
  const std::vector<TSuiteDataFile> files = SuiteDataFileSizes();
  ASSERT_EQ(files.size(), 4u);
  int64_t data = 0;
  for (const TSuiteDataFile& file : files) data += file.Size;
  EXPECT_EQ(data, 40000 + 9000 + 70000);
  WriteSuiteArchive(kArchive);
  const int64_t written = int64_t(Drive.Read("Zelvora/Yedek/202403070905.zip").size());
  const int64_t bound = SuiteArchiveSizeBound(files);
  EXPECT_GE(bound, written);
  // The overhead allowed above the data is under 8192 bytes.
  EXPECT_LT(bound, data + 8192);  // a bound, not a guess far off
}

TEST_F(TrustUnitsTest, TheCheckComparesTheFreeSpaceWithTheBound) {
  const std::vector<TSuiteDataFile> files = SuiteDataFileSizes();
  const int64_t bound = SuiteArchiveSizeBound(files);
  const struct {
    const char* name;
    int64_t free;
    bool refused;
  } cases[] = {
      {"one byte short", bound - 1, true}, {"nothing", 0, true},   {"exactly", bound, false},
      {"plenty", int64_t(1) << 40, false}, {"unknown", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string asked;
    const TFreeSpaceQuery query = [&](const std::string& path) {
      asked = path;
      return c.free;
    };
    if (c.refused) {
      EXPECT_THROW(CheckBackupSpace("D:\\Yedek", files, query), EBackupSpace);
    } else {
      EXPECT_NO_THROW(CheckBackupSpace("D:\\Yedek", files, query));
    }
    // The query receives the target folder unchanged.
    EXPECT_EQ(asked, "D:\\Yedek");
  }
  // Without a query the drive itself is asked: the temporary drive has room.
  EXPECT_NO_THROW(CheckBackupSpace(kSuiteBackupFolder, files, nullptr));
}
