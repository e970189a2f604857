/*
 * Exercises the paged virtual memory stream. Data written through it keeps at most 25 pages
 * resident. Once more are needed, the least recently used written page goes to a swap file whose
 * name starts with VMS in the configured swap directory, and that file is gone once the stream is
 * destroyed. Each test sets the swap directory on a fresh temporary drive, then writes, seeks,
 * resizes and reads. It compares the stream's bytes with a local copy built from seeded random
 * patterns. The helpers read the whole stream from position zero and list swap files on the host
 * side of the drive, so a file left behind after the stream is destroyed shows up as a failure.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "archive/AbVMStrm.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

// Sizes and offsets below are counted in these pages; the tests expect 25 of them to stay in
// memory before swapping starts.
constexpr int32_t kPage = TAbVirtualMemoryStream::PageSize;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(seed);
  // Only the low 8 bits of each generator draw are kept, so the same size and seed always give the
  // same bytes, and different seeds give different contents at the same offsets.
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// Rewinds to 0 and reads Size() bytes in one call; the read must return the full count, and the
// stream is left at its end.
std::vector<uint8_t> ReadAll(TAbVirtualMemoryStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
  return bytes;
}

// The VMS files in the host folder of the swap directory.
std::vector<std::string> SwapFilesIn(const std::string& hostFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(hostFolder)) {
    const std::string name = entry.path().filename().string();
    // rfind with start 0 can only match at the beginning, so this keeps names that start with VMS.
    if (name.rfind("VMS", 0) == 0) names.push_back(name);
  }
  return names;
}

class VirtualMemoryStream : public ::testing::Test {
 protected:
  // Each test gets a new temporary drive with an empty Swap folder; SwapDir is that folder as the
  // stream sees it, while Drive.Host gives the same folder on the host.
  void SetUp() override { Drive.MakeFolder("Swap"); }
  TTempDrive Drive;
  const std::string SwapDir = "C:\\Swap";
};

}  // namespace

TEST_F(VirtualMemoryStream, TwentyFivePagesStayInMemoryTheTwentySixthMakesTheSwapFile) {
  const std::vector<uint8_t> data = Pattern(26 * kPage, 1);
  {
    TAbVirtualMemoryStream stream;
    stream.SetSwapDir(SwapDir);
    // A new stream already holds one resident page before anything is written.
    EXPECT_EQ(stream.ResidentPages(), 1);
    stream.WriteBuffer(data.data(), 25 * kPage);
    EXPECT_EQ(stream.ResidentPages(), 25);
    // With exactly 25 pages written nothing has been evicted, so no swap file name is set and the
    // folder stays empty.
    EXPECT_EQ(stream.SwapFileName(), "");
    EXPECT_TRUE(SwapFilesIn(Drive.Host("Swap")).empty());

    // The 26th page forces an eviction: the resident count stays at 25 and a swap file appears,
    // named by the swap directory followed by VMS.
    stream.WriteBuffer(data.data() + 25 * kPage, kPage);
    EXPECT_EQ(stream.ResidentPages(), 25);
    ASSERT_NE(stream.SwapFileName(), "");
    EXPECT_EQ(stream.SwapFileName().rfind("C:\\Swap\\VMS", 0), 0u) << stream.SwapFileName();
    EXPECT_TRUE(FileExists(stream.SwapFileName()));
    // The least recently used page, the first, went out.
    EXPECT_EQ(std::filesystem::file_size(HostPathOf(stream.SwapFileName())), uint64_t(kPage));
    // Reading back pulls the evicted first page from the swap file, and all 26 pages must match
    // what was written.
    EXPECT_EQ(ReadAll(stream), data);
  }
  EXPECT_TRUE(SwapFilesIn(Drive.Host("Swap")).empty());
}

TEST_F(VirtualMemoryStream, CleanPagesAreDroppedWithoutMakingASwapFile) {
  TAbVirtualMemoryStream stream;
  stream.SetSwapDir(SwapDir);
  // Reading never dirties a page, so paging through a sparse stream swaps nothing.
  stream.SetSize(100 * kPage);
  // Prefilled with 0xAA, so each read has to overwrite the whole buffer with zeros to pass.
  std::vector<uint8_t> page(kPage, 0xAA);
  for (int i = 0; i < 100; ++i) {
    stream.ReadBuffer(page.data(), kPage);
    EXPECT_EQ(page, std::vector<uint8_t>(kPage, 0));
  }
  // A hundred pages were touched, yet only 25 stay resident, and because none was written the
  // evicted ones needed no swap file.
  EXPECT_EQ(stream.ResidentPages(), 25);
  EXPECT_EQ(stream.SwapFileName(), "");
}

TEST_F(VirtualMemoryStream, MegabytesWrittenOverwrittenAndSoughtReadBackIdentically) {
  std::string swapName;
  {
    TAbVirtualMemoryStream stream;
    stream.SetSwapDir(SwapDir);
    std::vector<uint8_t> mirror = Pattern(3 * 1024 * 1024 + 123, 2);
    // About 3 MiB in 10000-byte chunks, far beyond 25 pages, so the swap file fills while the
    // resident count is checked after every write.
    for (size_t at = 0; at < mirror.size(); at += 10000) {
      const int32_t n = int32_t(std::min<size_t>(10000, mirror.size() - at));
      ASSERT_EQ(stream.Write(mirror.data() + at, n), n);
      ASSERT_LE(stream.ResidentPages(), 25);
    }
    swapName = stream.SwapFileName();
    ASSERT_NE(swapName, "");

    // Two thousand random operations: every third round reads, and the others write at a random
    // spot or append at the end, with the mirror updated the same way.
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
      // The offset may lie up to 20000 bytes past the current end, covering reads that return
      // nothing and writes that open a gap.
      const int64_t at = int64_t(random() % (mirror.size() + 20000));
      const int32_t n = int32_t(random() % 9000);
      if (round % 3 == 0) {
        // One extra byte keeps data() pointing at real storage even when n is 0.
        std::vector<uint8_t> got(size_t(n) + 1);
        EXPECT_EQ(stream.Seek(at, soFromBeginning), at);
        // A read returns what lies between the offset and the end, capped at n: with a mirror of
        // 1000 bytes, offset 990 and n 50 expect 10, and offset 1200 expects 0.
        const int32_t expected = int32_t(std::clamp<int64_t>(int64_t(mirror.size()) - at, 0, n));
        ASSERT_EQ(stream.Read(got.data(), n), expected);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, mirror.begin() + at));
      } else {
        const std::vector<uint8_t> part = Pattern(size_t(n), uint32_t(round));
        const int64_t from = round % 3 == 1 ? at : stream.Size();
        // Seeks relative to the current position to reach the same absolute offset, so the
        // soFromCurrent origin is exercised on every write.
        stream.Seek(from - stream.Position(), soFromCurrent);
        ASSERT_EQ(stream.Write(part.data(), n), n);
        // Growing the mirror fills the new bytes with zeros, matching the zero gap the stream
        // leaves when a write starts past its end.
        if (mirror.size() < size_t(from) + part.size()) mirror.resize(size_t(from) + part.size());
        std::copy(part.begin(), part.end(), mirror.begin() + from);
      }
      ASSERT_LE(stream.ResidentPages(), 25);
      ASSERT_EQ(stream.Size(), int64_t(mirror.size()));
    }
    EXPECT_EQ(ReadAll(stream), mirror);
    EXPECT_TRUE(FileExists(swapName));
  }
  // The swap file name was recorded while the stream lived; once the stream is destroyed that file
  // no longer exists.
  EXPECT_FALSE(FileExists(swapName));
  EXPECT_TRUE(SwapFilesIn(Drive.Host("Swap")).empty());
}

TEST_F(VirtualMemoryStream, SeekingPastTheEndLeavesAZeroGap) {
  TAbVirtualMemoryStream stream;
  stream.SetSwapDir(SwapDir);
  const std::vector<uint8_t> head = Pattern(30 * kPage + 17, 4);
  stream.WriteBuffer(head.data(), int32_t(head.size()));
  const int64_t before = stream.Size();
  // Seeking past the end is allowed and moves the position, but Size only grows once the byte at
  // before + 10000 is written.
  EXPECT_EQ(stream.Seek(10000, soFromEnd), before + 10000);
  const uint8_t one = 0x5A;
  EXPECT_EQ(stream.Write(&one, 1), 1);
  EXPECT_EQ(stream.Size(), before + 10001);
  const std::vector<uint8_t> all = ReadAll(stream);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
  // The 10000 bytes between the old end and the new byte read as zeros.
  EXPECT_TRUE(std::all_of(all.begin() + before, all.end() - 1, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(all.back(), 0x5A);
}

TEST_F(VirtualMemoryStream, SeekOriginsAndTheirLimits) {
  TAbVirtualMemoryStream stream;
  stream.WriteBuffer("0123456789", 10);
  EXPECT_EQ(stream.Seek(3, soFromBeginning), 3);
  EXPECT_EQ(stream.Seek(2, soFromCurrent), 5);
  EXPECT_EQ(stream.Seek(-1, soFromEnd), 9);
  // Before the start: the position stays where it was.
  EXPECT_EQ(stream.Seek(-20, soFromCurrent), 9);
  char c = 0;
  EXPECT_EQ(stream.Read(&c, 1), 1);
  EXPECT_EQ(c, '9');
  // At the end a read returns 0, and so do a read from 50, beyond the end, and a read with a
  // negative count.
  EXPECT_EQ(stream.Read(&c, 1), 0);
  stream.Seek(50, soFromBeginning);
  EXPECT_EQ(stream.Read(&c, 1), 0);
  EXPECT_EQ(stream.Read(&c, -4), 0);
  try {
    stream.Seek(0, 3);
    FAIL() << "no exception";
  } catch (const EAbVMSInvalidOrigin& e) {
    EXPECT_STREQ(e.what(), "VMS: invalid origin 3, should be 0, 1, 2");
    EXPECT_EQ(e.ErrorCode, 201);
  }
}

TEST_F(VirtualMemoryStream, ShrinkingReleasesPagesAndRegrowingReadsZeros) {
  TAbVirtualMemoryStream stream;
  stream.SetSwapDir(SwapDir);
  const std::vector<uint8_t> data = Pattern(60 * kPage, 5);
  stream.WriteBuffer(data.data(), int32_t(data.size()));
  ASSERT_NE(stream.SwapFileName(), "");

  // Cut inside a page that lives in the swap file, then grow again.
  const int64_t cut = 3 * kPage + 100;
  stream.SetSize(cut);
  EXPECT_EQ(stream.Size(), cut);
  // The position was at the end, 60 pages in, and shrinking pulls it back to the new size.
  EXPECT_EQ(stream.Position(), cut);
  // Regrowing to 10 pages must show zeros from the cut onward, not the bytes that lay there before
  // the cut.
  stream.SetSize(10 * kPage);
  std::vector<uint8_t> all = ReadAll(stream);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + cut, all.begin()));
  EXPECT_TRUE(std::all_of(all.begin() + cut, all.end(), [](uint8_t b) { return b == 0; }));

  stream.SetSize(0);
  // A new stream holds one page, but a stream cut to zero keeps no resident page at all.
  EXPECT_EQ(stream.ResidentPages(), 0);
  EXPECT_EQ(stream.Size(), 0);
  stream.WriteBuffer(data.data(), 40 * kPage);
  stream.SetSize(45 * kPage);
  all = ReadAll(stream);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 40 * kPage, all.begin()));
  EXPECT_TRUE(std::all_of(all.begin() + 40 * kPage, all.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(VirtualMemoryStream, AGapAfterShrinkingReadsZerosNotTheOldSwappedBytes) {
  TAbVirtualMemoryStream stream;
  stream.SetSwapDir(SwapDir);
  const std::vector<uint8_t> data = Pattern(60 * kPage, 7);
  stream.WriteBuffer(data.data(), int32_t(data.size()));
  ASSERT_NE(stream.SwapFileName(), "");

  // Pages written far beyond the new end go to the swap file past the gap,
  // where the bytes from before the cut still lie.
  const int64_t cut = 2 * kPage + 10;
  stream.SetSize(cut);
  // Writing 30 pages from page 50 leaves a gap from the cut up to page 50 that must read as zeros.
  stream.Seek(50 * kPage, soFromBeginning);
  stream.WriteBuffer(data.data(), 30 * kPage);
  const std::vector<uint8_t> all = ReadAll(stream);
  ASSERT_EQ(all.size(), size_t(80 * kPage));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + cut, all.begin()));
  EXPECT_TRUE(
      std::all_of(all.begin() + cut, all.begin() + 50 * kPage, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 30 * kPage, all.begin() + 50 * kPage));
}

TEST_F(VirtualMemoryStream, ASwapFileThatCannotBeMadeIsReported) {
  // The swap directory and the temp folder variable both name folders that do not exist on the
  // drive.
  const TScopedVariable temp(kTempFolderVariable, Drive.Host("NoSuchFolder"));
  TAbVirtualMemoryStream stream;
  stream.SetSwapDir("C:\\NoSuchFolder");
  const std::vector<uint8_t> data = Pattern(26 * kPage, 6);
  // The first 25 pages fit in memory without a swap file, so only the 26th page, which needs an
  // eviction, raises the error with code 202.
  stream.WriteBuffer(data.data(), 25 * kPage);
  try {
    stream.WriteBuffer(data.data(), kPage);
    ADD_FAILURE() << "no exception";
  } catch (const EAbVMSErrorOpenSwap& e) {
    EXPECT_EQ(e.ErrorCode, 202);
    EXPECT_EQ(std::string(e.what()).rfind("VMS: Cannot open swap file ", 0), 0u);
  }
}
