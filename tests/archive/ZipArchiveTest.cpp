// The ZIP archive model: load, add, save, stored names and spanned sets,
// checked against Info-ZIP, 7-Zip and Python's zipfile where they fit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "ZipTestSupport.h"
#include "archive/AbSpanSt.h"
#include "archive/AbUtils.h"
#include "archive/AbZipTyp.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

class ZipArchiveTest : public ::testing::Test {
 protected:
  // A new archive C:\NAME, created empty as the zipper does.
  std::unique_ptr<TAbZipArchive> Create(const std::string& name) {
    auto archive = std::make_unique<TAbZipArchive>("C:\\" + name, fmCreate);
    // A save with added items needs an insert hook, so both helpers install the hook that stores
    // each file as it is.
    archive->InsertHook = StoreFileHook;
    return archive;
  }
  // An existing archive C:\NAME, opened and loaded as the components do.
  std::unique_ptr<TAbZipArchive> Open(const std::string& name) {
    auto archive = std::make_unique<TAbZipArchive>("C:\\" + name, fmOpenRead | fmShareDenyNone);
    archive->InsertHook = StoreFileHook;
    // Load reads the directory right away, so Count and Items are ready when Open returns.
    archive->Load();
    return archive;
  }
  std::string Run(const std::string& command, int expectedStatus = 0) {
    std::string output;
    // The command and its output go into the failure message when the exit status differs from the
    // expected one.
    EXPECT_EQ(RunCommand(command, output), expectedStatus) << command << "\n" << output;
    return output;
  }

  TTempDrive Drive;
};

std::string Bytes(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    // A linear congruential step; bits 16 to 23 of each state become the byte, so a given count
    // and seed always yield the same bytes, which later checks rebuild and compare against.
    seed = seed * 1103515245u + 12345u;
    bytes[i] = char(seed >> 16);
  }
  return bytes;
}

TEST_F(ZipArchiveTest, FreshEmptyArchiveSavesTheEndRecordAlone) {
  auto archive = Create("empty.zip");
  archive->Save();
  archive.reset();
  // The end-record signature plus 18 zero bytes: a 22-byte record with no entries, no directory
  // and no comment.
  const std::string expected = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  EXPECT_EQ(Drive.Read("empty.zip"), expected);
  // Python must list no names in the saved file.
  if (HaveTool("python3")) {
    EXPECT_EQ(
        Run("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).namelist())\" " +
            Drive.Host("empty.zip")),
        "[]\n");
  }
}

TEST(ZipFindEndRecord, FindsRecordsWithAndWithoutComment) {
  // Signature and 16 zero bytes, 20 in all; each case appends the 2-byte comment length, which
  // completes a 22-byte end record.
  const std::string record = std::string("PK\x05\x06", 4) + std::string(16, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    int64_t expected;
  };
  // Expected is the offset of the record found: after 8 bytes of data it is 8. A comment length
  // longer than the bytes that follow gives -1, and a shorter one is accepted. In the last case
  // the outer record's 22-byte comment holds a whole record, and the later one, at 22, is taken.
  const Case cases[] = {
      {"no comment", record + std::string(2, '\0'), 0},
      {"after data", "PK\x03\x04junk" + record + std::string(2, '\0'), 8},
      {"ten-byte comment", "abc" + record + std::string("\x0A\x00", 2) + "0123456789", 3},
      {"more bytes than the comment", record + std::string("\x02\x00", 2) + "abcdef", 0},
      {"comment longer than the rest", record + std::string("\x09\x00", 2) + "abc", -1},
      {"21 bytes", std::string(21, 'x'), -1},
      {"signature in a comment",
       record + std::string("\x16\x00", 2) + record + std::string(2, '\0'), 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), int32_t(c.bytes.size()));
    stream.SetPosition(5);
    EXPECT_EQ(TAbZipArchive::FindEndRecord(stream), c.expected);
    // On success the stream stays at the record found; on failure it goes back to 5, where it was
    // set.
    EXPECT_EQ(stream.Position(), c.expected == -1 ? 5 : c.expected);
  }
}

TEST_F(ZipArchiveTest, LoadRefusesShortFilesThatAreNotZip) {
  // One byte short of the smallest end record.
  Drive.Write("short.zip", std::string(21, 'x'));
  TAbZipArchive archive("C:\\short.zip", fmOpenRead | fmShareDenyNone);
  try {
    archive.Load();
    FAIL() << "loaded";
  } catch (const EAbZipInvalid& e) {
    EXPECT_STREQ(e.what(), "Invalid file - not a PKZip file");
    EXPECT_EQ(e.ErrorCode, 28);
  }
  // After the failed load the archive is marked invalid and refuses new items.
  EXPECT_EQ(archive.State(), stInvalid);
  EXPECT_THROW(archive.AddMatching("C:\\short.zip", "", 0), EAbNoArchive);

  // A zero-byte file is an empty archive.
  Drive.Write("zero.zip", "");
  EXPECT_EQ(Open("zero.zip")->Count(), 0);
}

TEST_F(ZipArchiveTest, TruncatedZipLooksForItsFirstVolumeAndFailsCleanly) {
  // A local header signature with no end record anywhere.
  Drive.Write("cut.zip", "PK\x03\x04 and nothing more");
  {
    TAbZipArchive archive("C:\\cut.zip", fmOpenRead | fmShareDenyNone);
    try {
      archive.Load();
      FAIL() << "loaded";
    } catch (const EAbFileNotFound& e) {
      EXPECT_STREQ(e.what(), "File not found");
    }
    // The failed load leaves a usable stream and a file that a save does not touch.
    archive.Save();
  }  // Windows lets nobody else read the file while the archive holds it
  EXPECT_EQ(Drive.Read("cut.zip"), "PK\x03\x04 and nothing more");
}

TEST_F(ZipArchiveTest, ListsWhatInfoZipWrote) {
  if (!HaveTool("zip") || !HaveTool("python3")) GTEST_SKIP() << "zip or python3 missing";
  Drive.Write("src/a.txt", "hello hello hello hello\n");
  Drive.Write("src/sub/b.bin", Bytes(70000, 7));
  Drive.Write("src/empty", "");
  // The file gets a fixed timestamp and is made read-only, so its date, time and external
  // attributes have known values in both listings.
  Run("cd " + Drive.Host("src") + " && touch -d '2019-05-17 13:45:31' a.txt && chmod 444 a.txt" +
      " && zip -q -r ../iz.zip a.txt sub empty");

  // Python prints one line per entry with these fields separated by spaces; the loop below prints
  // the same fields in the same order, so the two texts can be compared whole.
  const std::string listing =
      Run("python3 -c \"import zipfile,sys\n"
          "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
          "  print(i.filename, i.file_size, i.compress_size, i.CRC, i.compress_type,"
          " *i.date_time, i.external_attr)\" " +
          Drive.Host("iz.zip"));
  auto archive = Open("iz.zip");
  std::ostringstream ours;
  for (int i = 0; i < archive->Count(); ++i) {
    auto& item = static_cast<TAbZipItem&>(archive->Items(i));
    int year, month, day, hour, minute, second;
    // The DOS date and time fields are unpacked into the same six numbers that Python's date_time
    // holds.
    AbUnpackDosDate(item.LastModFileDate(), year, month, day);
    AbUnpackDosTime(item.LastModFileTime(), hour, minute, second);
    ours << item.FileName() << ' ' << item.UncompressedSize() << ' ' << item.CompressedSize() << ' '
         << item.CRC32() << ' ' << item.CompressionMethod() << ' ' << year << ' ' << month << ' '
         << day << ' ' << hour << ' ' << minute << ' ' << second << ' '
         << item.ExternalFileAttributes() << '\n';
    EXPECT_EQ(item.Action, iaNone);
  }
  EXPECT_EQ(ours.str(), listing);
  // Info-ZIP stores the directory sub/ as its own entry, so there are four.
  EXPECT_EQ(archive->Count(), 4);  // a.txt, sub/, sub/b.bin, empty
  EXPECT_FALSE(archive->IsDirty());
}

TEST_F(ZipArchiveTest, AddingOneItemKeepsTheOldDataByteIdentical) {
  if (!HaveTool("zip") || !HaveTool("python3")) GTEST_SKIP() << "zip or python3 missing";
  Drive.Write("src/one.txt", std::string(5000, 'a'));
  Drive.Write("src/two.bin", Bytes(3000, 3));
  Run("cd " + Drive.Host("src") + " && zip -q ../old.zip one.txt two.bin");
  Drive.Write("new.txt", "a new file\n");

  std::map<std::string, std::string> oldData;
  {
    auto archive = Open("old.zip");
    for (int i = 0; i < archive->Count(); ++i) {
      auto& item = static_cast<TAbZipItem&>(archive->Items(i));
      // Each entry's compressed bytes lie right after its local header, found at RelativeOffset;
      // reading the header moves the stream past it.
      archive->Stream().Seek(item.RelativeOffset(), soFromBeginning);
      TAbZipLocalFileHeader local;
      local.ReadFrom(archive->Stream());
      std::string data(size_t(item.CompressedSize()), '\0');
      archive->Stream().ReadBuffer(&data[0], int32_t(data.size()));
      oldData[item.FileName()] = data;
    }
    archive->AddMatching("C:\\new.txt", "", 0);
    ASSERT_EQ(archive->Count(), 3);
    EXPECT_EQ(archive->Items(2).FileName(), "new.txt");
    // Saving clears the dirty flag and resets the new item's action.
    archive->Save();
    EXPECT_FALSE(archive->IsDirty());
    EXPECT_EQ(archive->Items(2).Action, iaNone);
  }

  auto archive = Open("old.zip");
  ASSERT_EQ(archive->Count(), 3);
  // Only the two old entries are compared: their data must be copied unchanged, not compressed
  // again.
  for (int i = 0; i < 2; ++i) {
    auto& item = static_cast<TAbZipItem&>(archive->Items(i));
    SCOPED_TRACE(item.FileName());
    archive->Stream().Seek(item.RelativeOffset(), soFromBeginning);
    TAbZipLocalFileHeader local;
    local.ReadFrom(archive->Stream());
    std::string data(size_t(item.CompressedSize()), '\0');
    archive->Stream().ReadBuffer(&data[0], int32_t(data.size()));
    EXPECT_EQ(data, oldData[item.FileName()]);
  }
  // The file ends with the end record and every entry passes the tools' tests.
  const std::string bytes = Drive.Read("old.zip");
  EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), "PK\x05\x06");
  Run("unzip -tq " + Drive.Host("old.zip"));
  EXPECT_EQ(
      Run("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).testzip())\" " +
          Drive.Host("old.zip")),
      "None\n");
  // No temporary file is left next to the archive.
  for (const std::string& name : Drive.List("")) EXPECT_EQ(name.find(".TMP"), std::string::npos);
}

TEST_F(ZipArchiveTest, TurkishNamesAreUtf8InBothHeadersAndPassTheTools) {
  const std::string names[] = {"boş.txt", "ürün_İlaç.jpg"};
  Drive.Write("tr/boş.txt", "içerik\n");
  Drive.Write("tr/ürün_İlaç.jpg", Bytes(2000, 11));
  {
    auto archive = Create("tr.zip");
    // The base directory makes the stored names relative to it, so the mask picks up both files
    // and stores them without the tr folder.
    archive->SetBaseDirectory("C:\\tr");
    archive->AddMatching("*.*", "", 0);
    ASSERT_EQ(archive->Count(), 2);
    archive->Save();
  }
  auto archive = Open("tr.zip");
  ASSERT_EQ(archive->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    auto& item = static_cast<TAbZipItem&>(archive->Items(i));
    EXPECT_TRUE(item.FileName() == names[0] || item.FileName() == names[1]) << item.FileName();
    // The UTF-8 flag must be set in the central entry and again in the local header, and both
    // headers must carry the same name.
    EXPECT_EQ(item.GeneralPurposeBitFlag() & AbZipUtf8Flag, AbZipUtf8Flag);
    archive->Stream().Seek(item.RelativeOffset(), soFromBeginning);
    TAbZipLocalFileHeader local;
    local.ReadFrom(archive->Stream());
    EXPECT_EQ(local.FileName(), item.FileName());
    EXPECT_EQ(local.GeneralPurposeBitFlag & AbZipUtf8Flag, AbZipUtf8Flag);
  }
  const std::string host = Drive.Host("tr.zip");
  if (HaveTool("unzip")) {
    const std::string output = Run("unzip -t " + host);
    EXPECT_EQ(output.find("mismatch"), std::string::npos) << output;
  }
  if (HaveTool("7zz")) {
    const std::string output = Run("7zz t " + host);
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
  }
  if (HaveTool("python3")) {
    EXPECT_EQ(Run("python3 -c \"import zipfile,sys\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "print(sorted(z.namelist()) == ['boş.txt', 'ürün_İlaç.jpg'],"
                  " z.read('boş.txt') == 'içerik\\n'.encode())\" " +
                  host),
              "True True\n");
  }
}

TEST_F(ZipArchiveTest, NamesWithoutTheUtf8FlagAreCp857UnlessTheyAreUtf8) {
  // Info-ZIP's Unicode Path field: id, size, version 1, CRC-32 of the header's name, UTF-8 name.
  const auto unicodePath = [](const std::string& headerName, const std::string& name) {
    // Standard CRC-32 of the header name: start from all ones, run the buffer, invert at the end;
    // the stale case shows that a field whose CRC does not match the header name is ignored.
    uint32_t crc = 0xFFFFFFFF;
    AbCrcBuffer(crc, headerName.data(), uint16_t(headerName.size()));
    crc ^= 0xFFFFFFFF;
    std::string field = "\x75\x70";
    // The 2-byte data size, written as a low byte and a zero high byte, covers the version byte,
    // the 4-byte CRC and the name.
    field += char(5 + name.size()), field += '\0';
    field += '\1';
    // CRC bytes least significant first.
    for (int k = 0; k < 4; ++k) field += char(crc >> (8 * k));
    return field + name;
  };
  const struct {
    const char* Label;
    std::string Stored;
    std::string Extra;
    std::string Expected;
  } cases[] = {
      // A DOS tool: "boş.txt" with ş as CP857 byte 0x9F.
      {"cp857", "bo\x9F.txt", "", "boş.txt"},
      // Info-ZIP on Linux: UTF-8 bytes, no flag.
      {"bare utf-8", "İlaç.txt", "", "İlaç.txt"},
      {"unicode path field", "Ila?.txt", unicodePath("Ila?.txt", "İlaç.txt"), "İlaç.txt"},
      // A field made for another name is stale and ignored.
      {"stale unicode path", "bo\x9F.txt", unicodePath("other", "x.txt"), "boş.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TAbZipItem item;
    item.SetFileName("x");
    // The header is written from ItemInfo, whose name holds the raw stored bytes of the case.
    item.ItemInfo.SetFileName(c.Stored);
    TMemoryStream stream;
    item.ItemInfo.WriteTo(stream);
    if (!c.Extra.empty()) {  // the extra field holds zero bytes: patch it in after the name
      // Offset 30 of a central header is the extra field length and 46 is where the name begins,
      // so the field lands right after the stored name.
      stream.SetPosition(30);
      const uint16_t length = uint16_t(c.Extra.size());
      stream.WriteBuffer(&length, 2);
      stream.SetPosition(46 + int64_t(c.Stored.size()));
      stream.WriteBuffer(c.Extra.data(), int32_t(c.Extra.size()));
    }
    stream.SetPosition(0);
    TAbZipItem loaded;
    loaded.ReadCentral(stream);
    EXPECT_EQ(loaded.FileName(), c.Expected);
    // The decoding applies to DiskPath as well as to FileName.
    EXPECT_EQ(loaded.DiskPath, c.Expected);
  }
}

TEST_F(ZipArchiveTest, ListsUtf8NamesInfoZipWroteWithoutTheFlag) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  Drive.Write("src/İlaç.txt", "x");
  std::string output;
  // With a UTF-8 locale Info-ZIP writes the name's UTF-8 bytes without setting the flag, and the
  // loader must still read the name as UTF-8.
  ASSERT_EQ(RunCommand("cd '" + Drive.Host("src") + "' && LC_ALL=C.UTF-8 zip -q ../iz.zip İlaç.txt",
                       output),
            0)
      << output;
  auto archive = Open("iz.zip");
  ASSERT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->Items(0).FileName(), "İlaç.txt");
}

TEST_F(ZipArchiveTest, AddingTheSameNameTwiceReportsCode7AndKeepsOneItem) {
  Drive.Write("data/x.mdf", "data");
  auto archive = Create("dup.zip");
  std::vector<std::tuple<std::string, TAbProcessType, TAbErrorClass, int32_t>> failures;
  // Every refused item is recorded with its name, process type, error class and code.
  archive->OnProcessItemFailure = [&](TAbArchive&, TAbArchiveItem& item, TAbProcessType type,
                                      TAbErrorClass errorClass, int32_t code) {
    failures.emplace_back(item.FileName(), type, errorClass, code);
  };
  archive->AddMatching("C:\\data\\x.mdf", "", 0);
  // The same path a second time gives the same stored name, which is refused: one item and one
  // failure.
  archive->AddMatching("C:\\data\\x.mdf", "", 0);
  ASSERT_EQ(archive->Count(), 1);
  // The stored name drops the drive and uses forward slashes, while DiskPath keeps the path as
  // given.
  EXPECT_EQ(archive->Items(0).FileName(), "data/x.mdf");
  EXPECT_EQ(archive->Items(0).DiskPath, "C:\\data\\x.mdf");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], std::make_tuple(std::string("data/x.mdf"), ptAdd, ecCorvel, 7));
  EXPECT_EQ(AbMessageOf(7), "Cannot insert file - duplicates stored name");

  // With soReplace the existing item is marked to be compressed again.
  archive->Save();
  archive->StoreOptions.Include(soReplace);
  // After the save the item is idle; with soReplace the repeated add marks it iaReplace and raises
  // no failure.
  archive->AddMatching("C:\\data\\x.mdf", "", 0);
  ASSERT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->Items(0).Action, iaReplace);
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(ZipArchiveTest, AddMatchingByMaskSkipsTheArchiveItself) {
  Drive.Write("d/a.mdf", "a");
  Drive.Write("d/b.mdf", "b");
  Drive.Write("d/c.txt", "c");
  auto archive = Create("d\\self.zip");
  archive->SetBaseDirectory("C:\\d\\");
  // A trailing backslash is removed from the base directory.
  EXPECT_EQ(archive->BaseDirectory(), "C:\\d");
  // self.zip lies in the base directory and matches *.*, yet only the two .mdf files are added;
  // *.txt is the exclusion mask.
  archive->AddMatching("*.*", "*.txt", 0);
  std::vector<std::string> names;
  for (int i = 0; i < archive->Count(); ++i) names.push_back(archive->Items(i).FileName());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mdf", "b.mdf"}));
  EXPECT_EQ(archive->Items(0).DiskPath.rfind("C:\\d\\", 0), 0u);
  // A missing directory throws, and the old base stays.
  EXPECT_THROW(archive->SetBaseDirectory("C:\\missing"), EAbNoSuchDirectory);
  EXPECT_EQ(archive->BaseDirectory(), "C:\\d");
}

TEST_F(ZipArchiveTest, StoredNames) {
  auto archive = Create("names.zip");
  struct Case {
    std::string path;
    TAbStoreOptions options;
    std::string stored;
  };
  // With soRemoveDots only leading .. parts go, not one inside the path. A UNC path loses its
  // server and share, a leading backslash is dropped, and letter case is kept.
  const Case cases[] = {
      {"C:\\Zelvora\\Data\\x.mdf", {soStripDrive, soRemoveDots}, "Zelvora/Data/x.mdf"},
      {"C:\\x\\..\\y.txt", {soStripDrive, soRemoveDots}, "x/../y.txt"},
      {"..\\..\\y.txt", {soStripDrive, soRemoveDots}, "y.txt"},
      {"..\\..\\y.txt", {}, "../../y.txt"},
      {"C:\\Zelvora\\Data\\x.mdf", {soStripPath}, "x.mdf"},
      {"\\\\srv\\share\\x\\a.mdf", {}, "x/a.mdf"},
      {"\\Top\\Case.TXT", {}, "Top/Case.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    archive->StoreOptions = c.options;
    EXPECT_EQ(archive->MakeStoredName(c.path), c.stored);
    // Even option sets without soStripDrive contain it after the assignment.
    EXPECT_TRUE(archive->StoreOptions.Contains(soStripDrive));
  }
}

TEST_F(ZipArchiveTest, RenamingReindexesTheNameAndRefusesDuplicates) {
  Drive.Write("r/a.txt", "a");
  Drive.Write("r/b.txt", "b");
  auto archive = Create("ren.zip");
  int failures = 0;
  archive->OnProcessItemFailure = [&](TAbArchive&, TAbArchiveItem&, TAbProcessType type,
                                      TAbErrorClass, int32_t code) {
    EXPECT_EQ(type, ptMove);
    EXPECT_EQ(code, 7);
    ++failures;
  };
  archive->AddMatching("C:\\r\\a.txt;C:\\r\\b.txt", "", 0);
  archive->Save();
  // B.TXT clashes with the stored r/b.txt regardless of case, so the rename is refused through the
  // failure event with ptMove and code 7.
  archive->RenameItem(archive->Items(0), "C:\\r\\B.TXT");
  EXPECT_EQ(failures, 1);
  archive->RenameItem(archive->Items(0), "C:\\r\\c.txt");
  EXPECT_EQ(archive->Items(0).FileName(), "r/c.txt");
  EXPECT_EQ(archive->Items(0).Action, iaMove);
  // The name index follows the rename: the new name is found without regard to case, and the old
  // one no longer is.
  EXPECT_EQ(archive->ItemList().IndexOfName("R/C.TXT"), 0);
  EXPECT_EQ(archive->ItemList().IndexOfName("r/a.txt"), -1);
  archive->Save();
  archive.reset();
  auto reloaded = Open("ren.zip");
  TCollectingExtractor extractor;
  reloaded->ExtractHook = extractor.Hook();
  // After reloading, the renamed entry still holds a's data.
  reloaded->ExtractMatching("*.*", "");
  EXPECT_EQ(extractor.Data,
            (std::map<std::string, std::string>{{"r/c.txt", "a"}, {"r/b.txt", "b"}}));
}

TEST_F(ZipArchiveTest, MissingHooksAreReported) {
  Drive.Write("h/a.txt", "a");
  auto archive = Create("hooks.zip");
  // Without an insert hook the added item cannot be written.
  archive->InsertHook = nullptr;
  archive->AddMatching("C:\\h\\a.txt", "", 0);
  try {
    archive->Save();
    FAIL() << "saved";
  } catch (const EAbZipNoInsertion& e) {
    EXPECT_STREQ(e.what(), "Cannot insert file - no insertion support provided");
  }
  // The failed save leaves the changes pending and the archive idle, so a save with the hook
  // restored succeeds.
  EXPECT_TRUE(archive->IsDirty());
  EXPECT_EQ(archive->State(), stIdle);
  archive->InsertHook = StoreFileHook;
  archive->Save();

  std::vector<int32_t> codes;
  archive->OnProcessItemFailure = [&](TAbArchive&, TAbArchiveItem&, TAbProcessType type,
                                      TAbErrorClass errorClass, int32_t code) {
    EXPECT_EQ(type, ptExtract);
    EXPECT_EQ(errorClass, ecCorvel);
    codes.push_back(code);
  };
  std::vector<int> progress;
  archive->OnArchiveProgress = [&](TAbArchive&, uint8_t p, bool&) { progress.push_back(p); };
  // No extract hook is set either, so the one matching item fails with code 3 under ptExtract, and
  // the progress handler still reports 100 twice.
  archive->ExtractMatching("*.txt", "");
  EXPECT_EQ(codes, std::vector<int32_t>{3});
  EXPECT_EQ(progress, (std::vector<int>{100, 100}));
}

TEST_F(ZipArchiveTest, FailedSaveLeavesTheOldArchiveAndNoTemporaryFile) {
  Drive.Write("f/a.txt", "first");
  Drive.Write("f/b.txt", "second");
  Drive.Write("f/c.txt", "third");
  auto archive = Create("f\\keep.zip");
  archive->AddMatching("C:\\f\\a.txt", "", 0);
  archive->Save();
  const std::string before = Drive.Read("f/keep.zip");

  int calls = 0;
  // The hook fails on its second call during this save.
  archive->InsertHook = [&](TAbArchive& sender, TAbArchiveItem& item, TStream& out) {
    if (++calls == 2) throw EAbException("hook failed");
    StoreFileHook(sender, item, out);
  };
  archive->AddMatching("C:\\f\\b.txt;C:\\f\\c.txt", "", 0);
  EXPECT_THROW(archive->Save(), EAbException);
  // The old archive is byte-identical, and the failed items keep their iaAdd action, so a later
  // save tries them again.
  EXPECT_EQ(Drive.Read("f/keep.zip"), before);
  EXPECT_EQ(Drive.List("f").size(), 4u);  // a, b, c and the archive
  EXPECT_TRUE(archive->IsDirty());
  EXPECT_EQ(archive->Items(1).Action, iaAdd);

  // Failing while writing (the save-progress handler aborts) keeps it too.
  archive->InsertHook = StoreFileHook;
  archive->OnArchiveSaveProgress = [](TAbArchive&, uint8_t, bool& abort) { abort = true; };
  EXPECT_THROW(archive->Save(), EWriteError);
  EXPECT_EQ(Drive.Read("f/keep.zip"), before);
  EXPECT_EQ(Drive.List("f").size(), 4u);

  archive->OnArchiveSaveProgress = nullptr;
  // With the handler removed the save goes through, and a reload yields all three files.
  archive->Save();
  archive.reset();
  auto reloaded = Open("f\\keep.zip");
  TCollectingExtractor extractor;
  reloaded->ExtractHook = extractor.Hook();
  reloaded->ExtractMatching("*.*", "");
  EXPECT_EQ(extractor.Data,
            (std::map<std::string, std::string>{
                {"f/a.txt", "first"}, {"f/b.txt", "second"}, {"f/c.txt", "third"}}));
}

TEST_F(ZipArchiveTest, InsertHookSeesItsOwnStreamStartingEmpty) {
  Drive.Write("f/a.txt", "first");
  Drive.Write("f/b.txt", "second");
  auto archive = Create("f\\hook.zip");
  std::vector<int64_t> seen;
  archive->InsertHook = [&](TAbArchive& sender, TAbArchiveItem& item, TStream& out) {
    // Positions are taken on entry, after storing, after a seek 2 back and after a seek to the
    // end. a.txt holds 5 bytes, giving 0, 5, 3, 5, and b.txt 6 bytes, giving 0, 6, 4, 6. So each
    // item's stream starts at 0 and seeks only within what that item wrote.
    seen.push_back(out.Position());
    StoreFileHook(sender, item, out);
    seen.push_back(out.Position());
    seen.push_back(out.Seek(-2, soFromCurrent));
    seen.push_back(out.Seek(0, soFromEnd));
  };
  archive->AddMatching("C:\\f\\a.txt;C:\\f\\b.txt", "", 0);
  archive->Save();
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 5, 3, 5, 0, 6, 4, 6}));
}

// The position of the end record (no comment) and whether a ZIP64 locator
// stands right before it.
bool HasZip64Locator(const std::string& bytes) {
  // A 22-byte end record without comment preceded by the 20-byte ZIP64 locator puts the locator
  // signature 42 bytes before the end; this only holds when the archive has no comment.
  return bytes.size() >= 42 && bytes.compare(bytes.size() - 42, 4, "PK\x06\x07") == 0;
}

// Spanned sets have no ZIP64 records: what they cannot hold is refused
// before anything is compressed or written.
TEST_F(ZipArchiveTest, SpannedSetRefusesWhatWouldNeedZip64BeforeWriting) {
  // A sparse file of 4 GiB costs no disk space.
  Drive.Write("big/huge.bin", "");
  // Exactly 1 << 32 bytes, the first size that no longer fits in 32 bits.
  std::filesystem::resize_file(std::filesystem::u8path(Drive.Host("big/huge.bin")),
                               uintmax_t(1) << 32);
  Drive.Write("big/empty", "");
  struct Case {
    const char* name;
    int entries;
    const char* message;
  };
  const Case cases[] = {
      {"an entry of 4 GiB", 0,
       "Cannot save archive - big/huge.bin is 4 GiB or larger (spanned sets are limited to 4 GiB "
       "per entry and 65,535 entries)"},
      {"65,536 entries", 65536,
       "Cannot save archive - 65536 entries are too many (spanned sets are limited to 4 GiB per "
       "entry and 65,535 entries)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto archive = Create("big\\big.zip");
    // An empty archive is saved first, so its bytes can be compared again after the refused save.
    archive->Save();
    const std::string before = Drive.Read("big/big.zip");
    // A threshold makes the save write a spanned set.
    archive->SetSpanningThreshold(100000);
    bool hookCalled = false;
    // The hook only records that it ran: the refusal has to come before any item is compressed.
    archive->InsertHook = [&](TAbArchive&, TAbArchiveItem&, TStream&) { hookCalled = true; };
    if (c.entries == 0) archive->AddMatching("C:\\big\\huge.bin", "", 0);
    // Items go straight into the list, skipping AddMatching, all pointing at the same empty file;
    // each needs the iaAdd action to be saved.
    for (int i = 0; i < c.entries; ++i) {
      auto item = archive->NewItem(Format("C:\\big\\f%d", i));
      item->DiskPath = "C:\\big\\empty";
      item->Action = iaAdd;
      archive->ItemList().Append(std::move(item));
    }
    archive->SetComment("many");
    try {
      archive->Save();
      FAIL() << "saved";
    } catch (const EAbException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.ErrorCode, 0);
    }
    EXPECT_FALSE(hookCalled);
    EXPECT_EQ(Drive.Read("big/big.zip"), before);
    // Neither the archive nor a first volume was written.
    EXPECT_FALSE(Drive.Exists("big/big.z01"));
  }
}

// Up to 65,535 entries the end record holds the count; from 65,536 on a
// ZIP64 end record does, and the end record says 0xFFFF.
TEST_F(ZipArchiveTest, MoreThan65535EntriesGetAZip64EndRecord) {
  Drive.Write("m/empty", "");
  for (const int count : {65535, 70000}) {
    SCOPED_TRACE(count);
    const std::string name = Format("many%d.zip", count);
    auto archive = Create(name);
    // Straight into the list: AddItem would only add its duplicate checks.
    for (int i = 0; i < count; ++i) {
      auto item = archive->NewItem(Format("C:\\m\\f%d", i));
      item->DiskPath = "C:\\m\\empty";
      item->Action = iaAdd;
      archive->ItemList().Append(std::move(item));
    }
    archive->SetComment("many");
    archive->Save();
    archive.reset();

    // The count field of the end record, before its comment.
    const std::string bytes = Drive.Read(name);
    // The archive comment many adds 4 bytes after the 22-byte end record, so end is where the
    // record begins, and a locator would sit 20 bytes before it.
    const size_t end = bytes.size() - 22 - 4;
    EXPECT_EQ(bytes.compare(end - 20, 4, "PK\x06\x07") == 0, count > 65535);
    // Bytes 10 and 11 of the end record hold the total entry count, low byte first.
    const uint16_t classicCount = uint16_t(uint8_t(bytes[end + 10]) | uint8_t(bytes[end + 11]) << 8);
    EXPECT_EQ(classicCount, count > 65535 ? 0xFFFF : count);

    auto loaded = Open(name);
    ASSERT_EQ(loaded->Count(), count);
    EXPECT_EQ(loaded->EndRecord.TotalEntries, count);
    TCollectingExtractor extractor;
    loaded->ExtractHook = extractor.Hook();
    loaded->ExtractMatching("*", "");
    EXPECT_EQ(extractor.Data.size(), size_t(count));
    // f69999 exists only in the archive of 70000 entries.
    EXPECT_EQ(extractor.Data.count("m/f69999"), count > 69999 ? 1u : 0u);

    if (HaveTool("unzip")) {
      const std::string output = Run("unzip -tq " + Drive.Host(name));
      EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    }
    if (HaveTool("7zz")) {
      const std::string output = Run("7zz t " + Drive.Host(name));
      EXPECT_NE(output.find(Format("Files: %d", count)), std::string::npos) << output;
      EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    }
    if (HaveTool("python3")) {
      EXPECT_EQ(Run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                    "print(len(z.namelist()), z.testzip())\" " +
                    Drive.Host(name)),
                Format("%d None\n", count));
    }
  }
}

// Central entries that claim more data than the file holds (a damaged
// directory, 4.5 GiB in all): the save fails while copying and leaves the
// archive as it was.
TEST_F(ZipArchiveTest, SaveOfADirectoryClaimingMissingDataLeavesTheArchive) {
  TMemoryStream bytes;
  TAbZipItem first, second;
  // Each claims 0x90000000 bytes, 2,415,919,104, yet no local headers or data are written; the
  // file is just the two central entries and the end record.
  for (TAbZipItem* item : {&first, &second}) {
    item->SetFileName(item == &first ? "one" : "two");
    item->SetCompressedSize(0x90000000);
    item->SetUncompressedSize(0x90000000);
  }
  first.WriteCentral(bytes);
  second.WriteCentral(bytes);
  TAbZipDirectoryFileFooter footer;
  footer.TotalEntries = footer.EntriesOnThisDisk = 2;
  footer.DirectorySize = bytes.Size();
  footer.WriteTo(bytes);
  const std::string claims(bytes.Bytes().begin(), bytes.Bytes().end());
  Drive.Write("claims.zip", claims);

  auto archive = Open("claims.zip");
  ASSERT_EQ(archive->Count(), 2);
  archive->SetComment("changed");
  // Changing the comment forces a rewrite, which throws; afterwards the file is unchanged and no
  // other file remains in the folder.
  EXPECT_THROW(archive->Save(), Exception);
  archive.reset();
  EXPECT_EQ(Drive.Read("claims.zip"), claims);
  EXPECT_EQ(Drive.List(""), std::vector<std::string>{"claims.zip"});
}

// An archive written with every value in ZIP64 records, then changed the
// ways a damaged file or a careless copy changes one.
TEST_F(ZipArchiveTest, Zip64RecordsAreFoundOrRefusedAsTheyLie) {
  Drive.Write("z/a.txt", "first entry");
  Drive.Write("z/b.txt", Bytes(3000, 5));
  {
    auto archive = Create("z64.zip");
    // Limits of zero send every size, offset and count into ZIP64 records.
    archive->Zip64Limits = {0, 0};
    archive->AddMatching("C:\\z\\a.txt;C:\\z\\b.txt", "", 0);
    archive->Save();
  }
  const std::string good = Drive.Read("z64.zip");
  ASSERT_TRUE(HasZip64Locator(good));
  const size_t locator = good.size() - 42;
  // The ZIP64 end record's fixed part is 56 bytes and ends where the locator starts.
  const size_t record = locator - 56;
  auto patched = [&](size_t at, const std::string& bytes) {
    // Returns the good archive with the given bytes written over it at that offset, its length
    // unchanged.
    return good.substr(0, at) + bytes + good.substr(at + bytes.size());
  };
  struct Case {
    const char* name;
    std::string bytes;
    int64_t prefix;     // bytes in front found by the load; -1: the load fails
    const char* error;  // the load's message when it fails
  };
  const Case cases[] = {
      {"as written", good, 0, ""},
      {"bytes in front", std::string(100, 'j') + good, 100, ""},
      {"ZIP64 end record damaged", patched(record, "PK\x06\x05"), -1,
       "Invalid file - not a PKZip file"},
      {"locator points elsewhere, record moved away", patched(record, "XXXX"), -1,
       "Invalid file - not a PKZip file"},
      {"two disks", patched(locator + 16, std::string("\x02\x00\x00\x00", 4)), -1,
       "Cannot open archive - spanned sets with ZIP64 records are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive.Write("case.zip", c.bytes);
    try {
      auto archive = Open("case.zip");
      ASSERT_GE(c.prefix, 0) << "loaded";
      // PrefixBytes reports the junk in front, and the entries still load relative to it.
      EXPECT_EQ(archive->PrefixBytes(), c.prefix);
      ASSERT_EQ(archive->Count(), 2);
      EXPECT_EQ(archive->EndRecord.TotalEntries, 2);
      auto& second = static_cast<TAbZipItem&>(archive->Items(1));
      EXPECT_EQ(second.UncompressedSize(), 3000);
      EXPECT_EQ(second.VersionNeededToExtract(), Zip64VersionNeeded);
      EXPECT_EQ(ReadStoredData(*archive, second), Bytes(3000, 5));
    } catch (const EAbException& e) {
      EXPECT_EQ(c.prefix, -1) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// A central header whose size fields hold all ones needs a ZIP64 field long
// enough for them; without any ZIP64 field the values are taken as they stand.
TEST_F(ZipArchiveTest, Zip64FieldTooShortForItsValuesIsDamage) {
  for (const bool withField : {true, false}) {
    SCOPED_TRACE(withField);
    TMemoryStream bytes;
    TAbZipItem item;
    item.SetFileName("one");
    // All ones in both size fields means both values must come from the ZIP64 field.
    item.ItemInfo.CompressedSize = 0xFFFFFFFF;
    item.ItemInfo.UncompressedSize = 0xFFFFFFFF;
    // One 8-byte value where two are due.
    if (withField) item.ItemInfo.SetExtraFieldBytes(std::string("\x01\x00\x08\x00", 4) +
                                                    std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8));
    item.WriteCentral(bytes);
    TAbZipDirectoryFileFooter footer;
    footer.TotalEntries = footer.EntriesOnThisDisk = 1;
    footer.DirectorySize = bytes.Size();
    footer.WriteTo(bytes);
    Drive.Write("short.zip", std::string(bytes.Bytes().begin(), bytes.Bytes().end()));
    if (withField) {
      // The short field is rejected as damage; without any field the all-ones value is kept as the
      // size.
      EXPECT_THROW(Open("short.zip"), EAbZipInvalid);
    } else {
      auto archive = Open("short.zip");
      EXPECT_EQ(archive->Items(0).CompressedSize(), 0xFFFFFFFF);
    }
  }
}

TEST_F(ZipArchiveTest, SpannedSetIsWrittenAsZ01AndReadBack) {
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 6; ++i) {
    const std::string name = Format("s/f%d.bin", i);
    // Six files of 900 to 2150 bytes in 250-byte steps, 9050 bytes together, more than four
    // 2048-byte volumes hold.
    const std::string data = Bytes(900 + 250 * size_t(i), unsigned(i));
    Drive.Write(name, data);
    expected[name] = data;
  }
  {
    auto archive = Create("s\\set.zip");
    archive->SetSpanningThreshold(2048);
    archive->AddMatching("C:\\s\\*.bin", "", 0);
    archive->Save();
    EXPECT_TRUE(archive->IsSpannedSet());
  }
  EXPECT_TRUE(Drive.Exists("s/set.z01"));
  EXPECT_TRUE(Drive.Exists("s/set.z03"));
  // The first volume starts with the spanning signature.
  EXPECT_EQ(Drive.Read("s/set.z01").substr(0, 4), "PK\x07\x08");
  for (const std::string& name : Drive.List("s")) {
    if (name.find("set.") == 0) {
      // No volume, the .zip included, exceeds the threshold.
      EXPECT_LE(Drive.Read("s/" + name).size(), 2048u) << name;
    }
  }

  auto archive = Open("s\\set.zip");
  EXPECT_TRUE(archive->IsSpannedSet());
  ASSERT_EQ(archive->Count(), 6);
  TCollectingExtractor extractor;
  archive->ExtractHook = extractor.Hook();
  std::vector<int> failures;
  archive->OnProcessItemFailure = [&](TAbArchive&, TAbArchiveItem&, TAbProcessType, TAbErrorClass,
                                      int32_t code) { failures.push_back(code); };
  archive->ExtractMatching("*.*", "");
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(extractor.Data, expected);

  // A spanned set is never rewritten.
  archive->SetComment("x");
  EXPECT_THROW(archive->Save(), EAbZipSpanOverwrite);

  // Info-ZIP joins the volumes into an archive that passes its test.
  if (HaveTool("zip") && HaveTool("unzip")) {
    Run("cd " + Drive.Host("s") + " && zip -q -s 0 set.zip --out joined.zip");
    Run("unzip -tq " + Drive.Host("s/joined.zip"));
  }
}

TEST_F(ZipArchiveTest, LoadsASplitArchiveMadeByInfoZip) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip missing";
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back(Format("p%02d.bin", i));
    // Seeded random bytes hardly compress, so twelve files of 20000 bytes split into several 64k
    // volumes.
    Drive.Write("iz/" + names.back(), Bytes(20000, unsigned(100 + i)));
  }
  Run("cd " + Drive.Host("iz") + " && zip -q -s 64k ../split.zip p*.bin");
  ASSERT_TRUE(Drive.Exists("split.z01"));
  ASSERT_TRUE(Drive.Exists("split.z03"));
  auto archive = Open("split.zip");
  EXPECT_TRUE(archive->IsSpannedSet());
  std::vector<std::string> listed;
  for (int i = 0; i < archive->Count(); ++i) listed.push_back(archive->Items(i).FileName());
  // The entries come back in the same order as the names were made.
  EXPECT_EQ(listed, names);
  // Stored entries (the data does not compress) read back from their volumes.
  TCollectingExtractor extractor;
  archive->ExtractHook = extractor.Hook();
  // The first and the last file are extracted, which lie near opposite ends of the set.
  archive->ExtractMatching("p00.bin;p11.bin", "");
  EXPECT_EQ(extractor.Data["p00.bin"], Drive.Read("iz/p00.bin"));
  EXPECT_EQ(extractor.Data["p11.bin"], Drive.Read("iz/p11.bin"));
}

TEST_F(ZipArchiveTest, RecognisesZipFiles) {
  auto archive = Create("v.zip");
  archive->Save();
  archive.reset();
  struct Case {
    const char* name;
    std::string bytes;
    int zip, sfx;
  };
  const std::string empty = Drive.Read("v.zip");
  // The prefixed cases put other bytes before the same empty archive; plain text is recognised as
  // neither.
  const Case cases[] = {
      {"zip", empty, 1, 0},
      {"span marker", std::string("PK\x07\x08", 4) + empty, 2, 0},
      {"single span marker", "PK00" + empty, 2, 0},
      {"self-extracting", "MZ stub" + empty, 1, 3},
      {"text", "hello", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), int32_t(c.bytes.size()));
    // The position is set to 3 before both checks and must be 3 again after them, so neither check
    // moves the stream.
    stream.SetPosition(3);
    EXPECT_EQ(VerifyZip(stream), c.zip);
    EXPECT_EQ(VerifySelfExtracting(stream), c.sfx);
    EXPECT_EQ(stream.Position(), 3);
  }
}

TEST_F(ZipArchiveTest, RecordsAreWrittenFieldByFieldLittleEndian) {
  TAbZipItem item;
  item.SetFileName("ab");
  // Every value has distinct bytes, so the hex shows each field's little-endian order: 0x0A14
  // becomes 140a and 0xCBF43926 becomes 2639f4cb.
  item.SetVersionMadeBy(0x0A14);
  item.SetVersionNeededToExtract(20);
  // Flag bits 0 and 3 are set, which the checks below read back as encrypted and as having a data
  // descriptor.
  item.SetGeneralPurposeBitFlag(0x0009);
  item.SetCompressionMethod(8);
  item.SetLastModFileTime(0x1234);
  item.SetLastModFileDate(0x5678);
  item.SetCRC32(0xCBF43926);
  item.SetCompressedSize(0x01020304);
  item.SetUncompressedSize(0x0A0B0C0D);
  item.SetDiskNumberStart(1);
  item.SetExternalFileAttributes(0x20);
  item.SetRelativeOffset(0x11223344);
  TMemoryStream central, local, descriptor;
  item.WriteCentral(central);
  item.WriteLocal(local);
  item.WriteDescriptor(descriptor);
  auto hex = [](TMemoryStream& s) {
    std::string text;
    for (uint8_t b : s.Bytes()) text += Format("%02x", b);
    return text;
  };
  // Central header: signature, both versions, flag, method, time, date, CRC, both sizes, name
  // length 2, extra and comment lengths 0, disk 1, internal attributes, external attributes 0x20,
  // offset, then the name.
  EXPECT_EQ(hex(central),
            "504b0102"
            "140a"
            "1400"
            "0900"
            "0800"
            "3412"
            "7856"
            "2639f4cb"
            "04030201"
            "0d0c0b0a"
            "0200"
            "0000"
            "0000"
            "0100"
            "0000"
            "20000000"
            "44332211"
            "6162");
  // The local header carries no version made by, disk, attributes or offset.
  EXPECT_EQ(hex(local),
            "504b0304"
            "1400"
            "0900"
            "0800"
            "3412"
            "7856"
            "2639f4cb"
            "04030201"
            "0d0c0b0a"
            "0200"
            "0000"
            "6162");
  // The descriptor holds the CRC and the two sizes, written here without a signature.
  EXPECT_EQ(hex(descriptor),
            "2639f4cb"
            "04030201"
            "0d0c0b0a");
  EXPECT_TRUE(item.HasDataDescriptor());

  central.SetPosition(0);
  TAbZipItem loaded;
  loaded.ReadCentral(central);
  EXPECT_EQ(loaded.FileName(), "ab");
  EXPECT_EQ(loaded.CompressedSize(), 0x01020304);
  EXPECT_EQ(loaded.RelativeOffset(), 0x11223344u);
  EXPECT_TRUE(loaded.IsEncrypted());

  // A wrong signature or a record cut short is not a ZIP record.
  local.SetPosition(0);
  // A local header has the wrong signature for ReadCentral, and 40 bytes fall short of the 46-byte
  // central header.
  EXPECT_THROW(loaded.ReadCentral(local), EAbZipInvalid);
  TMemoryStream cut;
  cut.WriteBuffer(central.Memory(), 40);
  cut.SetPosition(0);
  EXPECT_THROW(loaded.ReadCentral(cut), EAbZipInvalid);
}

}  // namespace

namespace {

TEST_F(ZipArchiveTest, LogsEachConfirmedOperation) {
  // The virtual clock fixes the time printed on every log line; it is reset to nullptr once the
  // archive is gone.
  TVirtualClock clock(EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 7, 0));
  SetClock(&clock);
  Drive.Write("l/x.txt", "x");
  {
    auto archive = Create("l\\log.zip");
    archive->SetLogFile("C:\\l\\zip.log");
    archive->SetLogging(true);
    archive->AddMatching("C:\\l\\x.txt", "", 0);
    archive->AddMatching("C:\\l\\x.txt", "", 0);  // refused: not logged
  }
  SetClock(nullptr);
  // The log opens with the archive path and the word logging, then has one line per confirmed add,
  // each ending in CR LF; the refused duplicate leaves no line.
  EXPECT_EQ(Drive.Read("l/zip.log"),
            "C:\\l\\log.zip logging 09.03.2024 14:05:07\r\n"
            "l/x.txt added 09.03.2024 14:05:07\r\n");

  auto archive = Create("l\\log2.zip");
  archive->SetLogFile("C:\\missing\\zip.log");
  try {
    // Switching logging on creates the log file, so a missing folder fails here with this message.
    archive->SetLogging(true);
    FAIL() << "logging";
  } catch (const EAbException& e) {
    EXPECT_STREQ(e.what(), "Error creating Log File");
  }
}

}  // namespace
