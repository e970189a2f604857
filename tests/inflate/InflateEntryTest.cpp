// InflateEntry: a Deflate or Deflate64 stream must yield exactly the declared
// size. The byte past it fails at once and never reaches the destination,
// wherever it falls: in a stored block, a literal, a match (also a Deflate64
// match longer than a window slide), or just after a slide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/AbExcept.h"
#include "archive/deflate/AbDfBase.h"
#include "archive/inflate/AbDfDec.h"
#include "tests/deflate/DeflateEncoderSupport.h"

using namespace dfenc;

namespace {

enum class TOutcome { Exact, TooLong, TooShort };

struct TStreamOf {
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Packed;
  bool Deflate64 = false;
};

TStreamOf Packed(const std::vector<uint8_t>& data, char level, bool deflate64) {
  TAbDeflateHelper helper;
  helper.SelectLevel(level);
  if (deflate64) {
    helper.SetOptions(helper.Options() | dfoDeflate64);
    helper.HistorySize = 65536;
  }
  uint32_t checksum = 0;
  return {data, Compress(data, &helper, &checksum), deflate64};
}

// Text, a run of 70,000 bytes (Deflate64 takes it in matches of up to
// 65,538), and noise that stays literal.
std::vector<uint8_t> Mixed() {
  std::vector<uint8_t> data = WordText(30000, 5);
  data.insert(data.end(), 70000, 'q');
  const std::vector<uint8_t> noise = NoiseBytes(230000, 6);
  data.insert(data.end(), noise.begin(), noise.end());
  return data;
}

struct TRun {
  TOutcome Outcome = TOutcome::Exact;
  uint32_t Checksum = 0;
  std::vector<uint8_t> Written;
};

TRun InflateAs(const TStreamOf& stream, int64_t declared, bool testOnly) {
  TAbDeflateHelper helper;
  uint32_t options = helper.Options();
  if (stream.Deflate64) options |= dfoDeflate64;
  if (testOnly) options |= dfoTestOnly;
  helper.SetOptions(options);
  TMemoryStream source = StreamOf(stream.Packed);
  TMemoryStream dest;
  TRun run;
  try {
    run.Checksum = InflateEntry(&source, &dest, &helper, declared);
  } catch (const EAbZipEntryTooLong& e) {
    EXPECT_STREQ(e.what(), "Entry data longer than its declared size");
    run.Outcome = TOutcome::TooLong;
  } catch (const EAbZipEntryTooShort& e) {
    EXPECT_STREQ(e.what(), "Entry data shorter than its declared size");
    run.Outcome = TOutcome::TooShort;
  }
  run.Written = BytesOf(dest);
  return run;
}

uint32_t CrcOf(const std::vector<uint8_t>& data) {
  return UpdateCrc32(0xFFFFFFFF, data.data(), int32_t(data.size())) ^ 0xFFFFFFFF;
}

}  // namespace

TEST(InflateEntry, YieldsExactlyTheDeclaredSize) {
  const std::vector<uint8_t> mixed = Mixed();
  const int64_t n = int64_t(mixed.size());
  const TStreamOf stored = Packed(mixed, '0', false);
  const TStreamOf deflated = Packed(mixed, 'n', false);
  const TStreamOf deflate64 = Packed(mixed, 'x', true);
  const TStreamOf empty = Packed({}, 'n', false);
  // The first bytes the window passes on: 32 KiB of history short of its end.
  const int64_t firstSlide = 262144;
  const struct {
    const char* Name;
    const TStreamOf& Stream;
    int64_t Declared;
    TOutcome Outcome;
  } cases[] = {
      {"stored blocks, exact", stored, n, TOutcome::Exact},
      {"stored blocks, one byte less", stored, n - 1, TOutcome::TooLong},
      {"stored blocks, in the first block", stored, 1000, TOutcome::TooLong},
      {"stored blocks, one byte more", stored, n + 1, TOutcome::TooShort},
      {"deflated, exact", deflated, n, TOutcome::Exact},
      {"deflated, one byte less", deflated, n - 1, TOutcome::TooLong},
      {"deflated, in the run", deflated, 50000, TOutcome::TooLong},
      {"deflated, at the first slide", deflated, firstSlide, TOutcome::TooLong},
      {"deflated, one after the first slide", deflated, firstSlide + 1, TOutcome::TooLong},
      {"deflated, nothing declared", deflated, 0, TOutcome::TooLong},
      {"deflated, one byte more", deflated, n + 1, TOutcome::TooShort},
      {"Deflate64, exact", deflate64, n, TOutcome::Exact},
      {"Deflate64, inside a long match", deflate64, 60001, TOutcome::TooLong},
      {"Deflate64, one byte less", deflate64, n - 1, TOutcome::TooLong},
      {"Deflate64, one byte more", deflate64, n + 1, TOutcome::TooShort},
      {"empty, exact", empty, 0, TOutcome::Exact},
      {"empty, one byte declared", empty, 1, TOutcome::TooShort},
  };
  for (const auto& c : cases) {
    for (bool testOnly : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (testOnly ? ", test run" : ""));
      const TRun run = InflateAs(c.Stream, c.Declared, testOnly);
      EXPECT_EQ(run.Outcome, c.Outcome);
      if (c.Outcome == TOutcome::Exact) {
        EXPECT_EQ(run.Checksum, CrcOf(c.Stream.Data));
      }
      const std::vector<uint8_t>& data = c.Stream.Data;
      const std::vector<uint8_t> upToDeclared(
          data.begin(), data.begin() + std::min<int64_t>(c.Declared, int64_t(data.size())));
      // Whatever was decoded reaches the destination, up to the declared size.
      const std::vector<uint8_t> expected = testOnly ? std::vector<uint8_t>() : upToDeclared;
      EXPECT_TRUE(run.Written == expected) << run.Written.size() << " bytes written";
    }
  }
}
