// The item compressor on its own: the fields it fills, the choice between
// storing and deflating, progress, stops and the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ComponentSupport.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "archive/AbZipTyp.h"
#include "archive/deflate/AbZipPrc.h"
#include "platform/Classes.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"

namespace {

const std::string kPassword = "735296482913572";

// Feeds AbCrcBuffer in chunks of at most 1024 bytes, so each length fits its uint16_t argument;
// 3000 bytes go as 1024, 1024 and 952. The register starts at all ones and is inverted at the end,
// as CRC-32 requires.
uint32_t CrcOf(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t at = 0; at < bytes.size(); at += 1024) {
    const size_t n = std::min<size_t>(1024, bytes.size() - at);
    AbCrcBuffer(crc, bytes.data() + at, uint16_t(n));
  }
  return crc ^ 0xFFFFFFFF;
}

// Copies the whole buffer, whatever the stream's position.
std::string BytesOf(TMemoryStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// A source whose size is not what it delivers, as a stream over a file that
// someone cuts or extends while it is read.
class TMisreportingStream : public TStream {
 public:
  // Size and Seek go by the claimed size, while Read delivers only the real bytes, so a reader
  // that trusts Size finds the data short or long.
  TMisreportingStream(std::string bytes, int64_t claimedSize)
      : FBytes(std::move(bytes)), FClaimedSize(claimedSize) {}

  int32_t Read(void* buffer, int32_t count) override {
    // Clamped at zero, so a position past the real bytes reads nothing instead of giving a
    // negative count.
    const int64_t left = std::max<int64_t>(int64_t(FBytes.size()) - FPosition, 0);
    const int32_t n = int32_t(std::min<int64_t>(count, left));
    FBytes.copy(static_cast<char*>(buffer), size_t(n), size_t(FPosition));
    FPosition += n;
    return n;
  }
  // Only ever read from: writes are dropped and report zero bytes.
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    // A target SeekTarget rejects leaves the position where it was.
    const int64_t target = SeekTarget(offset, origin, FPosition, FClaimedSize).value_or(-1);
    if (target >= 0) FPosition = target;
    return FPosition;
  }
  int64_t Size() override { return FClaimedSize; }

 private:
  std::string FBytes;
  int64_t FClaimedSize;
  int64_t FPosition = 0;
};

class CompressItemTest : public ::testing::Test {
 protected:
  // Each test starts from a new archive in create mode, and the fixture's item is newly
  // constructed for it.
  void SetUp() override { archive = std::make_unique<TAbZipArchive>("C:\\a.zip", fmCreate); }
  // The drive's folders vanish with the test: leave none of them current.
  void TearDown() override { SetCurrentDir(savedDirectory); }

  // Compresses `bytes` from a memory stream positioned at `start`.
  TMemoryStream Compress(const std::string& bytes, int64_t start = 0) {
    TMemoryStream in;
    if (!bytes.empty()) in.WriteBuffer(bytes.data(), int32_t(bytes.size()));
    // WriteBuffer leaves the position at the end, so it is moved back to `start` before
    // compressing.
    in.SetPosition(start);
    TMemoryStream out;
    CompressStreamItem(*archive, item, out, in);
    return out;
  }

  // Declared before `drive`, so it is read before the drive exists, and TearDown returns to it.
  std::string savedDirectory = GetCurrentDir();
  TTempDrive drive;
  std::unique_ptr<TAbZipArchive> archive;
  TAbZipItem item;
};

// Nothing is deflated: method 0 and version 10. With a password, the output holds only the 12-byte
// encryption header, and the flags are 0x0009: encrypted plus data descriptor.
TEST_F(CompressItemTest, EmptySourceIsStoredWithTheCipherHeaderAlone) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    archive->Password = encrypted ? kPassword : "";
    TMemoryStream out = Compress("");
    EXPECT_EQ(item.CompressionMethod(), 0);
    EXPECT_EQ(item.CRC32(), 0u);
    EXPECT_EQ(item.UncompressedSize(), 0);
    EXPECT_EQ(item.CompressedSize(), encrypted ? 12 : 0);
    EXPECT_EQ(out.Size(), encrypted ? 12 : 0);
    EXPECT_EQ(item.VersionNeededToExtract(), 10);
    EXPECT_EQ(item.GeneralPurposeBitFlag(), encrypted ? 0x0009 : 0);
  }
}

// Bits 1 and 2 of the general purpose flag carry the deflate option: maximum 2, fast 4, super fast
// 6. An invalid option carries 0.
TEST_F(CompressItemTest, DeflationOptionGivesFlagBitsAndLevel) {
  struct TCase {
    TAbZipDeflationOption Option;
    uint16_t Bits;
  };
  const TCase cases[] = {
      {doNormal, 0}, {doMaximum, 2}, {doFast, 4}, {doSuperFast, 6}, {doInvalid, 0}};
  const std::string text = WordBytes(20000, 5);
  for (const bool encrypted : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "encrypted " << encrypted << " option " << c.Option);
      archive->Password = encrypted ? kPassword : "";
      archive->CompressionMethodToUse = smDeflated;
      archive->DeflationOption = c.Option;
      TMemoryStream out = Compress(text);
      EXPECT_EQ(item.CompressionMethod(), 8);
      EXPECT_EQ(item.VersionNeededToExtract(), 20);
      EXPECT_EQ(item.GeneralPurposeBitFlag(), c.Bits | (encrypted ? 0x0009 : 0));
      EXPECT_EQ(item.CRC32(), CrcOf(text));
      EXPECT_EQ(item.UncompressedSize(), int64_t(text.size()));
      EXPECT_EQ(item.CompressedSize(), out.Size());
      const std::string data = BytesOf(out);
      // Encrypted output opens with the cipher header, so its first byte is not a block header and
      // only the sizes of valid options are checked.
      if (c.Option == doInvalid && !encrypted) {
        // Level "0": stored blocks only (block type 00), so no smaller than the text.
        EXPECT_EQ(uint8_t(data[0]) & 0x06, 0);
        // Each stored block adds its own header bytes, so the output is longer than the text.
        EXPECT_GT(data.size(), text.size());
      } else if (c.Option != doInvalid) {
        EXPECT_LT(data.size(), text.size() / 2);
      }
    }
  }
}

// Deflated, noise would grow, so it is stored. The flags keep the maximum option's bit 0x0002,
// giving 0x000B with encryption (0x0002 | 0x0009).
TEST_F(CompressItemTest, BestMethodStoresWhatDeflatingWouldEnlargeAndKeepsFlagBits) {
  const std::string noise = NoiseBytes(30000, 9);
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    archive->Password = encrypted ? kPassword : "";
    archive->CompressionMethodToUse = smBestMethod;
    archive->DeflationOption = doMaximum;
    TMemoryStream out = Compress(noise);
    EXPECT_EQ(item.CompressionMethod(), 0);
    EXPECT_EQ(item.VersionNeededToExtract(), 10);
    EXPECT_EQ(item.GeneralPurposeBitFlag(), encrypted ? 0x000B : 0x0002);
    EXPECT_EQ(item.CRC32(), CrcOf(noise));
    EXPECT_EQ(item.CompressedSize(), int64_t(noise.size()) + (encrypted ? 12 : 0));
    // Only unencrypted output can equal the plain bytes.
    if (!encrypted) {
      EXPECT_EQ(BytesOf(out), noise);
    }
  }
  // Text pays: it stays deflated.
  archive->Password.clear();
  Compress(WordBytes(20000, 6));
  EXPECT_EQ(item.CompressionMethod(), 8);
}

TEST_F(CompressItemTest, StreamItemGetsTheTimeNowAndNoAttributes) {
  // A fixed virtual clock makes the item's DOS date and time predictable. It is removed straight
  // after compressing, so later code reads the real clock again.
  TVirtualClock clock(EncodeDate(2024, 3, 9) + EncodeTime(14, 25, 36, 0));
  SetClock(&clock);
  item.SetExternalFileAttributes(0x21);
  item.SetInternalFileAttributes(1);
  Compress("abc");
  SetClock(nullptr);
  EXPECT_EQ(item.LastModFileDate(), AbDosDateWord(2024, 3, 9));
  EXPECT_EQ(item.LastModFileTime(), AbDosTimeWord(14, 25, 36));
  // A stream item has no file, so the attributes set beforehand are cleared to zero.
  EXPECT_EQ(item.ExternalFileAttributes(), 0u);
  EXPECT_EQ(item.InternalFileAttributes(), 0);
  EXPECT_EQ(item.VersionMadeBy(), 20);
}

TEST_F(CompressItemTest, SourceCountsFromItsCurrentPosition) {
  const std::string bytes = WordBytes(1000, 11);
  for (const TAbZipSupportedMethod method : {smStored, smDeflated}) {
    SCOPED_TRACE(method);
    archive->CompressionMethodToUse = method;
    // Starting at 400 of 1000 bytes, only the last 600 are counted, checked and stored.
    TMemoryStream out = Compress(bytes, 400);
    EXPECT_EQ(item.UncompressedSize(), 600);
    EXPECT_EQ(item.CRC32(), CrcOf(bytes.substr(400)));
    if (method == smStored) {
      EXPECT_EQ(BytesOf(out), bytes.substr(400));
    }
  }
}

// The stored copy reports after each chunk, and only when the rounded percent is new. For 3000
// bytes: 1024/3000 rounds to 34, 2048/3000 to 68, then 100. For 204800 bytes each of the 200
// chunks adds 0.5%, and rounding half to even turns 0.5, 1.0, 1.5, 2.0, 2.5 into 0, 1, 2, 2, 2. So
// every percent from 1 to 100 is seen exactly once.
TEST_F(CompressItemTest, PlainCopyReportsEachNewRoundedPercentAndAlways100) {
  struct TCase {
    size_t Size;
    std::vector<int> Expected;
  };
  const TCase cases[] = {
      {0, {100}},
      {1, {100}},
      {3000, {34, 68, 100}},
      {2048, {50, 100}},
      // 1024 of 204800 bytes is 0.5%: rounds to 0 (even) and is not reported.
      {204800, {}},
  };
  archive->CompressionMethodToUse = smStored;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    std::vector<int> seen;
    archive->ItemProgressCallback = [&seen](uint8_t percent, bool&) { seen.push_back(percent); };
    Compress(std::string(c.Size, 'x'));
    // Its expected list is left empty; the hundred reports are checked here instead.
    if (c.Size == 204800) {
      ASSERT_EQ(seen.size(), 100u);
      for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i + 1);
    } else {
      EXPECT_EQ(seen, c.Expected);
    }
  }
}

TEST_F(CompressItemTest, StopDuringPlainCopyRaisesUserAbortAfterTheFinalReport) {
  archive->CompressionMethodToUse = smStored;
  std::vector<int> seen;
  // Asks to stop at the first report. The abort is raised only after the final 100 is reported.
  archive->ItemProgressCallback = [&seen](uint8_t percent, bool& abort) {
    seen.push_back(percent);
    abort = true;
  };
  TMemoryStream in;
  const std::string bytes(10000, 'y');
  in.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  in.SetPosition(0);
  TMemoryStream out;
  EXPECT_THROW(CompressStreamItem(*archive, item, out, in), EAbUserAbort);
  // 1024 of 10000 bytes is 10.24%, reported as 10. The stop is answered after one more chunk, with
  // 100.
  EXPECT_EQ(seen, (std::vector<int>{10, 100}));
  // The chunk after the stop is read but never written.
  EXPECT_EQ(in.Position(), 2048);
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(CompressItemTest, StopWhileDeflatingRaisesAbortProgress) {
  // Deflating stops through OnArchiveItemProgress and raises EAbAbortProgress, not the copy's
  // EAbUserAbort. The 1 MiB of text makes progress come before the end.
  archive->CompressionMethodToUse = smDeflated;
  archive->OnArchiveItemProgress = [](TAbArchive&, TAbArchiveItem*, uint8_t, bool& abort) {
    abort = true;
  };
  TMemoryStream in;
  const std::string bytes = WordBytes(1 << 20, 12);
  in.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  in.SetPosition(0);
  TMemoryStream out;
  try {
    CompressStreamItem(*archive, item, out, in);
    FAIL() << "no abort";
  } catch (const EAbAbortProgress& e) {
    EXPECT_STREQ(e.what(), "Process aborted by user");
  }
  // Nothing from the stopped item reaches the output.
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(CompressItemTest, FileItemKeepsTheFilesTimeAndAttributes) {
  drive.Write("Data/plain.txt", "plain text");
  drive.Write("Data/locked.txt", "read-only text");
  // Clearing the write bits marks the file read-only, expected as attribute 0x21: archive 0x20
  // plus read-only 0x01.
  ASSERT_EQ(::chmod(drive.Host("Data/locked.txt").c_str(), 0444), 0);
  const struct {
    const char* Path;
    const char* Host;
    uint32_t Attributes;
  } cases[] = {{"C:\\Data\\plain.txt", "Data/plain.txt", 0x20},
               {"C:\\Data\\locked.txt", "Data/locked.txt", 0x21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    item.DiskPath = c.Path;
    TMemoryStream out;
    CompressFileItem(*archive, item, out);
    const int32_t age = FileAge(c.Path);
    EXPECT_EQ(item.LastModFileTime(), AbDosTimeOf(age));
    EXPECT_EQ(item.LastModFileDate(), AbDosDateOf(age));
    EXPECT_EQ(item.ExternalFileAttributes(), c.Attributes);
    EXPECT_EQ(item.UncompressedSize(), int64_t(drive.Read(c.Host).size()));
  }
}

TEST_F(CompressItemTest, FileItemIsFoundFromTheBaseDirectoryWhichIsLeftAgain) {
  drive.Write("Base/sub/a.txt", "relative");
  drive.MakeFolder("Elsewhere");
  // The current directory is set apart from the base directory, so a file is found only if the
  // base directory is applied.
  ASSERT_TRUE(SetCurrentDir("C:\\Elsewhere"));
  archive->SetBaseDirectory("C:\\Base");
  archive->CompressionMethodToUse = smStored;

  // A relative disk path is resolved from the base directory. The current directory is restored
  // afterwards, on success and on a failed open alike.
  item.DiskPath = "sub\\a.txt";
  TMemoryStream out;
  CompressFileItem(*archive, item, out);
  EXPECT_EQ(BytesOf(out), "relative");
  EXPECT_EQ(GetCurrentDir(), "C:\\Elsewhere");

  item.DiskPath = "sub\\missing.txt";
  TMemoryStream none;
  EXPECT_THROW(CompressFileItem(*archive, item, none), EFOpenError);
  EXPECT_EQ(GetCurrentDir(), "C:\\Elsewhere");
  EXPECT_EQ(none.Size(), 0);
}

TEST_F(CompressItemTest, AStreamThatDeliversOtherThanItsSizeRaisesFileChanged) {
  struct TCase {
    const char* Name;
    size_t Delivered;
    int64_t Claimed;
    TAbZipSupportedMethod Method;
  };
  // A longer stream stored is cut at its size and stays consistent: only
  // what the size announced is read.
  const TCase cases[] = {
      {"short, stored", 3000, 5000, smStored},          {"short, deflated", 3000, 5000, smDeflated},
      {"short, best method", 3000, 5000, smBestMethod}, {"long, deflated", 5000, 3000, smDeflated},
      {"long, best method", 5000, 3000, smBestMethod},
  };
  // The error message names the item's file name, set once for every case.
  item.SetFileName("Data/stream.bin");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // No "long, stored" case: a stored copy reads only the claimed size, so it never sees the
    // extra bytes.
    archive->CompressionMethodToUse = c.Method;
    TMisreportingStream in(WordBytes(c.Delivered, 13), c.Claimed);
    TMemoryStream out;
    try {
      CompressStreamItem(*archive, item, out, in);
      ADD_FAILURE() << "no error";
    } catch (const EAbFileChanged& e) {
      EXPECT_STREQ(e.what(), "File changed while it was read: Data/stream.bin");
    }
    // A short or long stream must leave the output empty.
    EXPECT_EQ(out.Size(), 0);
  }
}

}  // namespace
