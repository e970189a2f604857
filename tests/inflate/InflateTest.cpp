// Inflate against streams of Python's zlib, the Deflate64 fixture archive,
// an encrypted Info-ZIP entry, and the decoder's options.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/AbArcTyp.h"
#include "archive/inflate/AbDfDec.h"
#include "tests/deflate/PythonZlib.h"
#include "tests/inflate/InflateSupport.h"
#include "tests/support/TestSupport.h"

using namespace inflate_test;

namespace {

// The fixed seed gives the same text on every run. random() % 12 picks one of the twelve words,
// counting "\n", and each pick is followed by a space; resize trims the last word, so the size is
// exact.
std::vector<uint8_t> TextData(size_t size) {
  static const char* const words[] = {"tablet", "syrup",  "dose", "stock", "invoice", "patient",
                                      "batch",  "expiry", "the",  "of",    "and",     "\n"};
  std::mt19937 random(11);
  std::vector<uint8_t> data;
  while (data.size() < size) {
    const std::string word = words[random() % 12];
    data.insert(data.end(), word.begin(), word.end());
    data.push_back(' ');
  }
  data.resize(size);
  return data;
}

// Random blocks, each repeated from up to 32 KiB back: matches at every
// distance, across the window's slides.
std::vector<uint8_t> RepeatingBinary(size_t size) {
  // The first 40,000 bytes are always fresh random runs; after that, two picks in three copy a run
  // of 20 to 419 bytes.
  std::mt19937 random(5);
  std::vector<uint8_t> data;
  while (data.size() < size) {
    const size_t run = 20 + random() % 400;
    if (data.size() > 40000 && random() % 3 != 0) {
      // Distances run from 1 to 32,768, and since the data already exceeds 40,000 bytes the source
      // index is always valid. The copy goes byte by byte from the current end, so a distance
      // shorter than the run overlaps, e.g. distance 1 repeats one byte.
      const size_t distance = 1 + random() % 32768;
      for (size_t i = 0; i < run; ++i) data.push_back(data[data.size() - distance]);
    } else {
      for (size_t i = 0; i < run; ++i) data.push_back(uint8_t(random()));
    }
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> RandomData(size_t size) {
  std::mt19937 random(17);
  // Seed 17: uniform random bytes that compress poorly, so the compressor keeps most of them as
  // literals or stored data.
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) b = uint8_t(random());
  return data;
}

struct TZipEntry {
  std::string name;
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint32_t crc;
  std::vector<uint8_t> data;  // the compressed bytes
};

// Little-endian read from the highest byte down, e.g. 50 4B 03 04 gives 0x04034B50.
uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | d[at + size_t(i)];
  return value;
}

// The entries of an archive, walked by their local headers.
std::vector<TZipEntry> LocalEntries(const std::vector<uint8_t>& zip) {
  // Stops at the first offset without the local header signature, such as the central directory.
  // The offsets follow the ZIP local header: 6 flags, 8 method, 10 time, 14 CRC, 18 compressed
  // size, 26 name length, 28 extra length.
  std::vector<TZipEntry> entries;
  size_t at = 0;
  while (at + 30 <= zip.size() && Le(zip, at, 4) == 0x04034B50) {
    TZipEntry e;
    e.flags = uint16_t(Le(zip, at + 6, 2));
    e.method = uint16_t(Le(zip, at + 8, 2));
    e.time = uint16_t(Le(zip, at + 10, 2));
    e.crc = Le(zip, at + 14, 4);
    const uint32_t csize = Le(zip, at + 18, 4);
    const uint32_t nameLen = Le(zip, at + 26, 2);
    const uint32_t extraLen = Le(zip, at + 28, 2);
    e.name.assign(zip.begin() + long(at + 30), zip.begin() + long(at + 30 + nameLen));
    const size_t start = at + 30 + nameLen + extraLen;
    e.data.assign(zip.begin() + long(start), zip.begin() + long(start + csize));
    entries.push_back(e);
    at = start + csize;
    // Flag bit 3 means a data descriptor follows the data; 16 bytes covers its signature, CRC and
    // two 4-byte sizes.
    if (e.flags & 8) at += 16;  // data descriptor with signature
  }
  return entries;
}

}  // namespace

TEST(Inflate, DecodesPythonZlibStreamsAtEveryLevelAndStrategy) {
  if (!pyzlib::Available()) GTEST_SKIP() << "python3 with zlib is not available";
  struct TData {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<TData> inputs = {
      {"empty", {}},
      {"one byte", {42}},
      {"text", TextData(60000)},
      {"repeating binary", RepeatingBinary(300000)},
      {"zeros", std::vector<uint8_t>(200000, 0)},
      {"random", RandomData(70000)},
  };
  struct TMode {
    int level;
    int strategy;  // 0 default, 1 filtered, 2 Huffman only, 3 RLE, 4 fixed codes
  };
  // Six inputs times these seven modes give 42 streams. Level 0 gives stored blocks, {6, 2} uses
  // only Huffman codes and {9, 4} uses fixed codes.
  const TMode modes[] = {{0, 0}, {1, 0}, {6, 0}, {9, 0}, {6, 2}, {6, 3}, {9, 4}};
  for (const TData& input : inputs) {
    for (const TMode& mode : modes) {
      SCOPED_TRACE(::testing::Message()
                   << input.name << ", level " << mode.level << ", strategy " << mode.strategy);
      const std::vector<uint8_t> compressed =
          pyzlib::Compress(input.bytes, mode.level, mode.strategy);
      TAbDeflateHelper helper;
      const TResult result = InflateBytes(compressed, &helper);
      ASSERT_EQ(result.output, input.bytes);
      EXPECT_EQ(result.checksum, Crc32Of(input.bytes));
      // Both counters must match exactly: all decoded bytes are counted as written, and the whole
      // compressed stream is counted as read.
      EXPECT_EQ(helper.BytesWritten, int32_t(input.bytes.size()));
      EXPECT_EQ(helper.BytesRead, int32_t(compressed.size()));
    }
  }
}

TEST(Inflate, DecodesTheDeflate64FixtureArchive) {
  const std::vector<uint8_t> zip = ReadTestData("deflate64.zip");
  ASSERT_FALSE(zip.empty()) << "tests/data/deflate64.zip is missing";
  // Sizes and CRC-32 values from the fixture's manifest.
  struct TExpected {
    const char* name;
    uint32_t size;
    uint32_t crc;
  };
  const TExpected expected[] = {
      {"big.txt", 200027, 0xa7d64d5b},   {"same61.bin", 40000, 0xf3ddb8f7},
      {"same90.bin", 40000, 0x1a4d6ce3}, {"text.txt", 24227, 0xec1b47b7},
      {"zeros.bin", 28256, 0xf1023620},
  };
  // Entries are matched by name, so archive order does not matter.
  const std::vector<TZipEntry> entries = LocalEntries(zip);
  size_t decoded = 0;
  for (const TExpected& e : expected) {
    SCOPED_TRACE(e.name);
    for (const TZipEntry& entry : entries) {
      if (entry.name != e.name) continue;
      // Method 9 is Deflate64 in the ZIP format.
      ASSERT_EQ(entry.method, 9);
      TAbDeflateHelper helper;
      helper.SetOptions(helper.Options() | dfoDeflate64);
      const TResult result = InflateBytes(entry.data, &helper);
      EXPECT_EQ(result.output.size(), e.size);
      EXPECT_EQ(result.checksum, e.crc);
      // The decoder's checksum and a fresh CRC-32 of its output must both match the manifest.
      EXPECT_EQ(Crc32Of(result.output), e.crc);
      EXPECT_EQ(helper.BytesRead, int32_t(entry.data.size()));
      ++decoded;
    }
  }
  // Each of the five names must be decoded exactly once; a duplicate entry would raise the count.
  EXPECT_EQ(decoded, 5u);
}

TEST(Inflate, DecryptsAnInfoZipEntry) {
  const std::vector<uint8_t> zip = ReadTestData("inflate_encrypted.zip");
  const std::vector<TZipEntry> entries = LocalEntries(zip);
  ASSERT_EQ(entries.size(), 1u);
  const TZipEntry& entry = entries[0];
  ASSERT_EQ(entry.method, 8);
  // Bit 0 marks encryption and bit 3 a data descriptor.
  ASSERT_EQ(entry.flags & 9, 9) << "encrypted, with a data descriptor: the time is the check";

  TAbDeflateHelper helper;
  helper.Password = "pw-inflate";
  // The DOS time goes into the upper 16 bits, e.g. time 0x5A3C gives 0x5A3C0000.
  helper.HeaderCheck = int32_t(uint32_t(entry.time) << 16);
  const TResult result = InflateBytes(entry.data, &helper);
  EXPECT_EQ(result.output.size(), 39683u);
  EXPECT_EQ(result.checksum, entry.crc);
  EXPECT_EQ(Crc32Of(result.output), entry.crc);
  EXPECT_EQ(helper.BytesRead, int32_t(entry.data.size())) << "the header counts as consumed";

  // A wrong password leaves the source at the header for another try.
  TMemoryStream source;
  source.Write(entry.data.data(), int32_t(entry.data.size()));
  source.SetPosition(0);
  TMemoryStream dest;
  // The same helper and a new source; after the refusal the source must still be at 0, so a second
  // Inflate with the right password succeeds on it.
  helper.Password = "wrong";
  try {
    Inflate(&source, &dest, &helper);
    ADD_FAILURE() << "accepted a wrong password";
  } catch (const EAbInflatePasswordError& e) {
    EXPECT_STREQ(e.what(), "Inflate: stream is encrypted but passphrase is wrong");
  }
  EXPECT_EQ(source.Position(), 0);
  helper.Password = "pw-inflate";
  EXPECT_EQ(Inflate(&source, &dest, &helper), entry.crc);
}

TEST(Inflate, EmptyStoredAndFixedBlocks) {
  // BFINAL 1, BTYPE 00, then LEN 0 and NLEN 0xFFFF.
  const std::vector<uint8_t> stored =
      TBitWriter().Bits(1, 1).Bits(0, 2).Align().Bits(0, 16).Bits(0xFFFF, 16).Bytes();
  TResult result = InflateBytes(stored);
  EXPECT_TRUE(result.output.empty());
  // The CRC-32 of no data is 0.
  EXPECT_EQ(result.checksum, 0u);
  TAbDeflateHelper adler;
  adler.SetOptions(adler.Options() | dfoAdler32);
  // The Adler-32 of no data is 1, its starting value.
  EXPECT_EQ(InflateBytes(stored, &adler).checksum, 1u);

  TBitWriter fixed;
  fixed.Bits(1, 1).Bits(1, 2);  // BFINAL 1, BTYPE 01
  // The fixed block holds only the end-of-block code.
  FixedLiteral(fixed, 256);     // end of block
  result = InflateBytes(fixed.Bytes());
  EXPECT_TRUE(result.output.empty());
}

TEST(Inflate, LeavesTheSourceOnTheFirstByteAfterTheStream) {
  TBitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  FixedLiteral(w, 'z');
  FixedLiteral(w, 256);
  std::vector<uint8_t> bytes = w.Bytes();
  const size_t streamSize = bytes.size();
  // Twenty trailing bytes of 0xEE follow the stream; the position check below requires any bytes
  // read past the stream's end to be given back.
  for (int i = 0; i < 20; ++i) bytes.push_back(0xEE);
  TMemoryStream source;
  source.Write("ab", 2);  // the stream starts at offset 2
  source.Write(bytes.data(), int32_t(bytes.size()));
  source.SetPosition(2);
  TMemoryStream dest;
  TAbDeflateHelper helper;
  Inflate(&source, &dest, &helper);
  EXPECT_EQ(source.Position(), int64_t(2 + streamSize));
  EXPECT_EQ(helper.BytesRead, int32_t(streamSize));
  EXPECT_EQ(dest.Bytes(), (std::vector<uint8_t>{'z'}));
}

TEST(Inflate, LengthSymbol285AndLongDistancesDependOnDeflate64) {
  // 40,000 stored bytes, then a fixed block: one match with length symbol
  // 285 (extra 16 bits: 297 with Deflate64) at distance symbol 30 (32,769 + 5).
  std::vector<uint8_t> history(40000);
  // Each byte depends on its position, so copying from the wrong distance is likely to show up in
  // the comparison.
  for (size_t i = 0; i < history.size(); ++i) history[i] = uint8_t(i * 31 + i / 500);
  TBitWriter w;
  w.Bits(0, 1).Bits(0, 2).Align();             // stored, not final
  // NLEN is the one's complement of LEN.
  w.Bits(40000, 16).Bits(40000 ^ 0xFFFF, 16);  // LEN, NLEN
  for (uint8_t b : history) w.Byte(b);
  w.Bits(1, 1).Bits(1, 2);  // BFINAL 1, fixed codes
  FixedLiteral(w, 285);
  w.Bits(297, 16);  // Deflate64: length 3 + 297 = 300
  w.Code(30, 5);    // distance symbol 30
  w.Bits(5, 14);    // distance 32,769 + 5
  FixedLiteral(w, 256);
  const std::vector<uint8_t> stream = w.Bytes();

  TAbDeflateHelper helper;
  helper.SetOptions(helper.Options() | dfoDeflate64);
  const TResult result = InflateBytes(stream, &helper);
  // 40,000 stored bytes plus a 300-byte match.
  ASSERT_EQ(result.output.size(), 40300u);
  for (size_t i = 0; i < 300; ++i)
    ASSERT_EQ(result.output[40000 + i], history[40000 - 32774 + i]) << i;

  // Distance symbol 31 (49,153 + extra) needs Deflate64; plain Deflate refuses it.
  TBitWriter far;
  far.Bits(0, 1).Bits(0, 2).Align();
  far.Bits(40000, 16).Bits(40000 ^ 0xFFFF, 16);
  for (uint8_t b : history) far.Byte(b);
  far.Bits(1, 1).Bits(1, 2);
  FixedLiteral(far, 257);  // length 3
  far.Code(31, 5);         // distance symbol 31
  // 49,153 exceeds the 40,000 bytes decoded, so the Deflate64 run fails on the window rather than
  // on the symbol.
  far.Bits(0, 14);         // distance 49,153: more than was decoded
  FixedLiteral(far, 256);
  const std::vector<uint8_t> farStream = far.Bytes();
  try {
    // A default helper: plain Deflate rejects symbol 31 as soon as it is decoded.
    InflateBytes(farStream);
    ADD_FAILURE();
  } catch (const EAbInflateError& e) {
    EXPECT_STREQ(e.what(),
                 "Corvel inflate error, possibly a corrupted compressed stream. (Internal cause: "
                 "decoded an invalid distance symbol: greater than 29 [DecodeData])");
  }
  try {
    // The helper from above still has Deflate64 set, so the symbol is accepted and the distance is
    // refused instead.
    InflateBytes(farStream, &helper);
    ADD_FAILURE();
  } catch (const EAbInflateError& e) {
    EXPECT_STREQ(e.what(),
                 "Corvel inflate error, possibly a corrupted compressed stream. (Internal cause: "
                 "distance is too far back [TAbDfOutputWindow.PutMatch])");
  }

  TBitWriter plain;
  plain.Bits(1, 1).Bits(1, 2);
  FixedLiteral(plain, 'q');
  // Without Deflate64, symbol 285 reads no extra bits, so the distance code follows directly; 1 +
  // 258 + 10 = 269 bytes.
  FixedLiteral(plain, 285);  // 258
  plain.Code(0, 5);          // distance 1
  FixedLiteral(plain, 264);  // length 10
  plain.Code(0, 5);          // distance 1: repeats the last byte 10 times
  FixedLiteral(plain, 256);
  EXPECT_EQ(InflateBytes(plain.Bytes()).output, std::vector<uint8_t>(269, 'q'));
}

TEST(Inflate, TestRunCountsWithoutWriting) {
  const std::vector<uint8_t> data = TextData(150000);
  std::vector<uint8_t> compressed;
  if (pyzlib::Available()) {
    compressed = pyzlib::Compress(data, 6);
  } else {
    GTEST_SKIP() << "python3 with zlib is not available";
  }
  TAbDeflateHelper helper;
  // In a test run nothing reaches the output, yet the CRC and BytesWritten still cover all 150,000
  // decoded bytes.
  helper.SetOptions(helper.Options() | dfoTestOnly);
  const TResult result = InflateBytes(compressed, &helper);
  EXPECT_TRUE(result.output.empty());
  EXPECT_EQ(result.checksum, Crc32Of(data));
  EXPECT_EQ(helper.BytesWritten, 150000);
}

TEST(Inflate, PartialSizeStopsQuietlyAfterWritingWhatWasDecoded) {
  TBitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  FixedLiteral(w, 'a');
  for (int i = 0; i < 10; ++i) {
    // Symbol 284 has base 227 and 5 extra bits: 227 + 31 = 258. The full stream is 1 + 10 × 258 =
    // 2,581 bytes.
    FixedLiteral(w, 284);  // length 227 + 31 = 258
    w.Bits(31, 5);
    w.Code(0, 5);  // distance 1
  }
  FixedLiteral(w, 256);
  const std::vector<uint8_t> stream = w.Bytes();
  TAbDeflateHelper helper;
  // The literal and the first match reach 259 bytes, crossing 100; decoding stops there and
  // returns checksum 0.
  helper.OutputLimit = 100;
  const TResult result = InflateBytes(stream, &helper);
  EXPECT_EQ(result.checksum, 0u);
  EXPECT_EQ(result.output, std::vector<uint8_t>(259, 'a')) << "the match that crossed 100 is kept";
  EXPECT_EQ(helper.BytesWritten, 259);

  helper.OutputLimit = -5;  // counts as none
  // The same helper again: a negative limit decodes all 2,581 bytes.
  EXPECT_EQ(InflateBytes(stream, &helper).output.size(), 2581u);
}

TEST(Inflate, ProgressAbortEndsQuietly) {
  const std::vector<uint8_t> data = RandomData(100000);
  if (!pyzlib::Available()) GTEST_SKIP() << "python3 with zlib is not available";
  const std::vector<uint8_t> compressed = pyzlib::Compress(data, 1);
  std::vector<int> reports;
  TAbDeflateHelper helper;
  // With SourceSize -1 the hook still runs; it throws at the first report of 30 or more, which
  // must be the second one.
  helper.SourceSize = -1;
  helper.ProgressHook = [&reports](uint8_t percent) {
    reports.push_back(percent);
    if (percent >= 30) throw EAbAbortProgress();
  };
  const TResult result = InflateBytes(compressed, &helper);
  EXPECT_EQ(result.checksum, 0u);
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_LT(result.output.size(), data.size());
  // What was written before the abort is a prefix of the input.
  EXPECT_TRUE(std::equal(result.output.begin(), result.output.end(), data.begin()));

  // Any other exception of the hook passes unchanged.
  helper.ProgressHook = [](uint8_t) { throw EAbUserAbort(); };
  EXPECT_THROW(InflateBytes(compressed, &helper), EAbUserAbort);
}

TEST(Inflate, AdlerChecksumOption) {
  if (!pyzlib::Available()) GTEST_SKIP() << "python3 with zlib is not available";
  const std::vector<uint8_t> data = RepeatingBinary(120000);
  TAbDeflateHelper helper;
  helper.SetOptions(helper.Options() | dfoAdler32);
  const TResult result = InflateBytes(pyzlib::Compress(data, 9), &helper);
  ASSERT_EQ(result.output, data);
  // zlib's own wrapper carries the Adler-32 of the data in its last 4 bytes.
  bool ok = false;
  // zlib.compress adds the zlib wrapper, whose last 4 bytes hold the Adler-32 in big-endian order,
  // assembled here.
  const std::vector<uint8_t> wrapped = pyzlib::Run("zlib.compress(d)", data, ok);
  ASSERT_TRUE(ok);
  const size_t n = wrapped.size();
  const uint32_t adler = uint32_t(wrapped[n - 4]) << 24 | uint32_t(wrapped[n - 3]) << 16 |
                         uint32_t(wrapped[n - 2]) << 8 | wrapped[n - 1];
  EXPECT_EQ(result.checksum, adler);
}

TEST(Inflate, WritesTheLogWhenAsked) {
  TTempDrive drive;
  TAbDeflateHelper helper;
  helper.LogFileName = "C:\\inflate.log";
  // BTYPE 3 is the reserved block type, so the decoder throws at the first block.
  const std::vector<uint8_t> bad = TBitWriter().Bits(1, 1).Bits(3, 2).Bytes();
  EXPECT_THROW(InflateBytes(bad, &helper), EAbInflateError);
  // The log lines end in CRLF.
  EXPECT_EQ(drive.Read("inflate.log"),
            "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n"
            "Internal exception raised: starting new block, but invalid block type [Inflate]\r\n");
}

TEST(Inflate, MissingStreamsAreContractViolations) {
  TMemoryStream stream;
  // Each null stream is refused with its own message, before the null helper matters.
  try {
    Inflate(nullptr, &stream, nullptr);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.FixedMessage(), "Deflate: aSource stream cannot be nil");
  }
  try {
    Inflate(&stream, nullptr, nullptr);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.FixedMessage(), "Deflate: aDest stream cannot be nil");
  }
}
