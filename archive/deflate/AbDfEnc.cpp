/*
 * Compresses a source stream into Deflate or Deflate64 data and returns a CRC-32 or Adler-32 of
 * the bytes it consumed. Deflate works on a copy of the helper and passes it to DeflateWith, which
 * settles the limits, opens an optional log and an optional encrypting destination, then picks a
 * route from the stored, static and dynamic option bits. The stored route copies the source into
 * raw stored blocks. The LZ77 route lets the input window find matches, holds each one back for
 * one lazy step, and collects the tokens in a block stream. EmitBlock turns each full block, and
 * then the final one, into fixed-code, dynamic or stored output, and Finish flushes the bit
 * writer.
 */
#include "archive/deflate/AbDfEnc.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "archive/deflate/AbDfHufD.h"
#include "archive/deflate/AbDfInW.h"
#include "archive/deflate/AbDfPkMg.h"
#include "archive/inflate/AbDfCryS.h"

namespace {

// The largest length the 16-bit LEN field of a stored block can hold.
constexpr int32_t kMaxStoredBlock = 65535;
// There are 286 literal/length symbols (0–255 literals, 256 end of block, 257–285 lengths), 32
// distance slots and 19 code-length symbols.
constexpr int32_t kLitAlphabet = 286;
constexpr int32_t kDistAlphabet = 32;
constexpr int32_t kCodeLenAlphabet = 19;
constexpr int32_t kEndOfBlock = 256;
// The adaptive step of level "n" looks at the first block once it covers
// exactly this many bytes.
constexpr int32_t kAdaptiveCheckSize = 1024;
// A 3-byte match costs about as much as three literals once its distance
// needs many extra bits.
constexpr int32_t kFarShortMatch = 4096;

// Writes LEN and then its ones' complement NLEN, both little-endian. For example, aLength 5 gives
// 05 00 FA FF.
void WriteStoredHeader(uint8_t* aHeader, int32_t aLength) {
  const uint32_t complement = uint32_t(aLength) ^ 0xFFFF;
  aHeader[0] = uint8_t(aLength);
  aHeader[1] = uint8_t(aLength >> 8);
  aHeader[2] = uint8_t(complement);
  aHeader[3] = uint8_t(complement >> 8);
}

// 1 + the highest index below `aCount` whose length is not 0 (at least 1).
int32_t UsedCount(const int32_t* aLengths, int32_t aCount) {
  int32_t used = aCount;
  while (used > 1 && aLengths[used - 1] == 0) --used;
  return used;
}

// ------------------------------------------------------------ stored road

uint32_t DeflateStoredOnly(TStream& aSource, TStream& aDest, const TAbDeflateHelper& aHelper) {
  // With dfoAdler32 clear the checksum is a CRC-32 that starts at 0xFFFFFFFF and is inverted at
  // the end; otherwise it is an Adler-32 that starts at 1.
  const bool useCRC32 = (aHelper.Options() & dfoAdler32) == 0;
  uint32_t checksum = useCRC32 ? 0xFFFFFFFF : 1;
  // DeflateWith sets SourceSize to 0 when there is no progress hook, so in that case the length
  // comes from the stream itself.
  int64_t remaining =
      aHelper.SourceSize > 0 ? aHelper.SourceSize : aSource.Size() - aSource.Position();
  std::vector<uint8_t> buffer(kMaxStoredBlock);
  int64_t done = 0;
  bool finalWritten = false;
  while (remaining > 0) {
    const int32_t n =
        aSource.Read(buffer.data(), int32_t(std::min<int64_t>(remaining, kMaxStoredBlock)));
    // A source that ends before the size it announced ends the input here.
    if (n <= 0) break;
    // Progress is reported only against a known size above 0, which keeps AbDfPercentDone from
    // dividing by zero.
    if (aHelper.ProgressHook && aHelper.SourceSize > 0) {
      done += n;
      aHelper.ProgressHook(AbDfPercentDone(done, aHelper.SourceSize));
    }
    checksum = useCRC32 ? UpdateCrc32(checksum, buffer.data(), n)
                        : UpdateAdler32(checksum, buffer.data(), n);
    uint8_t header[5];
    // Each block starts on a byte boundary, so its 3 header bits (BFINAL, then BTYPE 00) fill a
    // whole byte. A block is final when it takes all that remains: 70,000 bytes become 65,535
    // bytes with BFINAL 0 and then 4,465 bytes with BFINAL 1.
    header[0] = n == remaining ? 1 : 0;
    WriteStoredHeader(header + 1, n);
    aDest.WriteBuffer(header, sizeof(header));
    aDest.WriteBuffer(buffer.data(), n);
    finalWritten = n == remaining;
    remaining -= n;
  }
  // Every Deflate stream ends with a final block, also an empty one.
  if (!finalWritten) {
    // This is BFINAL 1 with BTYPE 00, followed by LEN 0 and NLEN 0xFFFF.
    uint8_t header[5] = {1};
    WriteStoredHeader(header + 1, 0);
    aDest.WriteBuffer(header, sizeof(header));
  }
  return useCRC32 ? checksum ^ 0xFFFFFFFF : checksum;
}

// ------------------------------------------------------------ LZ77 road

void EmitBlock(bool aFinal, bool aStaticOnly, bool aChoose, bool aUseDeflate64, TAbLogger* aLog,
               TAbDfOutBitStream& aBitStrm, TAbDfLZStream& aStream) {
  // The static-only option always uses the fixed codes. Otherwise EmitChosenBlock builds dynamic
  // codes and, when aChoose is set, may switch to static or stored output if that costs fewer
  // bits.
  if (aStaticOnly)
    EmitStaticBlock(aFinal, aUseDeflate64, aStream, aLog, aBitStrm);
  else
    EmitChosenBlock(aFinal, aUseDeflate64, aChoose, aLog, aBitStrm, aStream);
}

// Level "n" on data without zero bytes (text, mostly) searches harder.
void AdaptLevel(TAbDeflateHelper& aHelper, const TAbDfLZStream& aStream,
                TAbDfInputWindow& aWindow) {
  // Bucket 0 counts the zero bytes sent as literals in the first block; bytes inside matches are
  // not counted. The window keeps its own copy of the chain limit, so the doubled value is pushed
  // into it as well.
  if (aHelper.LevelLetter() != 'n' || aStream.LitBuckets()[0] != 0) return;
  aHelper.SetGoodEnoughLength(aHelper.GoodEnoughLength() * 2);
  aHelper.SetLazyLimit(aHelper.LazyLimit() * 2);
  aHelper.SetChainLimit(aHelper.ChainLimit() * 2);
  aWindow.SetChainLimit(aHelper.ChainLimit());
}

uint32_t DeflateStaticDynamic(bool aStaticOnly, bool aChoose, TStream& aSource, TStream& aDest,
                              TAbDeflateHelper& aHelper, TAbLogger* aLog) {
  const bool useDeflate64 = (aHelper.Options() & dfoDeflate64) != 0;
  const bool useCRC32 = (aHelper.Options() & dfoAdler32) == 0;
  TAbDfInputWindow window(aSource, aHelper.SourceSize, aHelper.HistorySize, aHelper.ChainLimit(),
                          useDeflate64, useCRC32);
  window.SetProgressHook(aHelper.ProgressHook);
  TAbDfOutBitStream bitStrm(&aDest);
  TAbDfLZStream stream(window, useDeflate64, aLog);

  // full is set when PutLiteral or PutMatch reports that the block buffer has reached its limit.
  // It is acted on only at the top of the loop, so every token up to the current position belongs
  // to the block that is emitted.
  bool full = false;
  bool firstCheck = true;
  TAbDfMatch held;
  TAbDfMatch current;
  // Matching needs a 3-byte key. The last 0 to 2 bytes are handled after the loop.
  while (window.KeyLength() == 3) {
    // The test is an exact equality, so it fires only when a token boundary falls on byte 1,024. A
    // match that straddles that point puts the check off to a later block, because Reset sets the
    // covered size back to 0.
    if (firstCheck && stream.CoveredSize() == kAdaptiveCheckSize) {
      AdaptLevel(aHelper, stream, window);
      firstCheck = false;
    }
    if (full) {
      EmitBlock(false, aStaticOnly, aChoose, useDeflate64, aLog, bitStrm, stream);
      stream.Reset();
      full = false;
    }

    // Passing the held match means the search reports a match only when it is longer than the held
    // one.
    bool found = window.SearchMatch(aHelper.GoodEnoughLength(), current, held);
    // Such a match is treated as no match, and the bytes go out as literals.
    if (found && current.Length == 3 && current.Distance > kFarShortMatch) found = false;

    if (found) {
      // Lazy evaluation: a longer match one byte on replaces the held one,
      // whose first byte then goes out as a literal.
      if (held.Length > 0) full = stream.PutLiteral(held.Literal);
      held = current;
      window.AdvanceOne();
      // When dfoLazy is off the lazy limit is 0, so every match is sent at once. The search has
      // entered the match start and AdvanceOne moved past it, so the remaining Length − 1
      // positions are all entered. For a length-5 match at offset 100, Advance(4, 4) enters
      // offsets 101 to 104 and moves to 105.
      if (held.Length >= aHelper.LazyLimit()) {
        full = stream.PutMatch(held.Length, held.Distance);
        window.Advance(held.Length - 1, held.Length - 1);
        held.Length = 0;
      }
    } else if (held.Length > 0) {
      // The search entered the position after the match's start already.
      full = stream.PutMatch(held.Length, held.Distance);
      // For a length-4 match held from offset 100, the current position is 101, so Advance(3, 2)
      // enters offsets 102 and 103 and moves to 104.
      window.Advance(held.Length - 1, held.Length - 2);
      held.Length = 0;
    } else {
      full = stream.PutLiteral(current.Literal);
      window.AdvanceOne();
    }
  }

  // A held match began one position before the current one and ends within the input, so Length −
  // 1 ≤ left ≤ 2. Length is also at least 3, so it is exactly 3 and covers the last two bytes.
  // Otherwise the bytes that remain become literals.
  const int32_t left = window.KeyLength();
  if (left > 0 && held.Length > 0) {
    ZASSERT(held.Length == 3, "DeflateStaticDynamic: previous match should be length 3");
    stream.PutMatch(held.Length, held.Distance);
  } else {
    for (int32_t i = 0; i < left; ++i) stream.PutLiteral(window.TakeByte());
  }
  // The final block is always emitted, even with no tokens. Finish then pads the last byte and
  // writes out the buffered bytes.
  EmitBlock(true, aStaticOnly, aChoose, useDeflate64, aLog, bitStrm, stream);
  bitStrm.Finish();
  return window.Checksum();
}

// −1 means no limit and becomes INT32_MAX; any other value is left unchanged.
void LimitFromUnlimited(int32_t aValue, void (TAbDeflateHelper::*aSetter)(int32_t),
                        TAbDeflateHelper& aHelper) {
  if (aValue == -1) (aHelper.*aSetter)(INT32_MAX);
}

uint32_t DeflateWith(TAbDeflateHelper& aHelper, TStream& aSource, TStream& aDest) {
  // Without a hook, SourceSize becomes 0 so that neither route reports progress. With a hook and a
  // size of −1, the rest of the source is measured instead.
  if (!aHelper.ProgressHook)
    aHelper.SourceSize = 0;
  else if (aHelper.SourceSize == -1)
    aHelper.SourceSize = aSource.Size() - aSource.Position();
  // A lazy limit of 0 makes every found match at least as long as the limit, so none is held back.
  if ((aHelper.Options() & dfoLazy) == 0) aHelper.SetLazyLimit(0);
  LimitFromUnlimited(aHelper.GoodEnoughLength(), &TAbDeflateHelper::SetGoodEnoughLength, aHelper);
  LimitFromUnlimited(aHelper.LazyLimit(), &TAbDeflateHelper::SetLazyLimit, aHelper);
  LimitFromUnlimited(aHelper.ChainLimit(), &TAbDeflateHelper::SetChainLimit, aHelper);

  std::unique_ptr<TAbLogger> log;
  // The logger lives until DeflateWith returns. Callees get a raw pointer to it, or null when no
  // log file is named.
  if (!aHelper.LogFileName.empty()) {
    log = std::make_unique<TAbLogger>(aHelper.LogFileName);
    log->WriteLine("DEFLATING STREAM...");
    log->WriteLine("Need to recompile the app with UseLogging turned on");
  }

  std::unique_ptr<TAbDfEncryptStream> encrypter;
  TStream* dest = &aDest;
  // With a password, the compressed bytes pass through the encrypting stream on their way to
  // aDest.
  if (!aHelper.Password.empty()) {
    encrypter = std::make_unique<TAbDfEncryptStream>(aDest, uint32_t(aHelper.HeaderCheck),
                                                     aHelper.Password);
    dest = encrypter.get();
  }

  // Exactly one set bit picks its route. Two or more set bits fall to the default case, which
  // chooses the cheapest form for each block. Deflate asserts that at least one bit is set.
  switch (aHelper.Options() & (dfoStored | dfoStatic | dfoDynamic)) {
    case dfoStored:
      return DeflateStoredOnly(aSource, *dest, aHelper);
    case dfoStatic:
      return DeflateStaticDynamic(true, false, aSource, *dest, aHelper, log.get());
    case dfoDynamic:
      return DeflateStaticDynamic(false, false, aSource, *dest, aHelper, log.get());
    default:
      return DeflateStaticDynamic(false, true, aSource, *dest, aHelper, log.get());
  }
}

}  // namespace

// ------------------------------------------------------------ entry

uint32_t Deflate(TStream* aSource, TStream* aDest, TAbDeflateHelper* aHelper) {
  ZASSERT(aSource != nullptr, "Deflate: aSource stream cannot be nil");
  ZASSERT(aDest != nullptr, "Deflate: aDest stream cannot be nil");
  if (aHelper != nullptr)
    ZASSERT((aHelper->Options() & (dfoStored | dfoStatic | dfoDynamic)) != 0,
            "Deflate: aHelper.Options must enable some kind of archiving");
  try {
    // The adaptive step and the limits change the options: work on a copy.
    TAbDeflateHelper helper;
    if (aHelper != nullptr) helper.Assign(*aHelper);
    // BytesRead and BytesWritten are the distances the two streams moved. They are set only when
    // compression succeeds.
    const int64_t sourceStart = aSource->Position();
    const int64_t destStart = aDest->Position();
    const uint32_t checksum = DeflateWith(helper, *aSource, *aDest);
    if (aHelper != nullptr) {
      aHelper->BytesRead = aSource->Position() - sourceStart;
      aHelper->BytesWritten = aDest->Position() - destStart;
    }
    return checksum;
  } catch (const EAbInternalDeflateError& error) {
    throw EAbDeflateError(error.Message());
  }
}

// ------------------------------------------------------------ block writers

void EmitChosenBlock(bool aFinal, bool aUseDeflate64, bool aChoose, TAbLogger* aLog,
                     TAbDfOutBitStream& aBitStrm, TAbDfLZStream& aStream) {
  // The distance lengths are generated at offset litCount, right after the used literal lengths,
  // so the two sets sit end to end as the dynamic header sends them. Both are limited to 15 bits.
  std::array<int32_t, kLitAlphabet + kDistAlphabet> codeLens{};
  GenerateCodeLengths(15, aStream.LitBuckets().data(), kLitAlphabet, codeLens.data(), 0, aLog);
  const int32_t litCount = UsedCount(codeLens.data(), kLitAlphabet);
  GenerateCodeLengths(15, aStream.DistBuckets().data(), kDistAlphabet, codeLens.data(), litCount,
                      aLog);
  // UsedCount never returns less than 1, so at least one distance length is sent even when the
  // block has no matches.
  const int32_t distCount = UsedCount(codeLens.data() + litCount, kDistAlphabet);

  TAbDfCodeLenStream codeLenStream;
  // The run-length coded lengths give the symbol frequencies for the code-length code, whose
  // lengths are limited to 7 bits.
  codeLenStream.Build(codeLens.data(), litCount + distCount);
  std::array<int32_t, kCodeLenAlphabet> codeLenCodeLens{};
  GenerateCodeLengths(7, codeLenStream.Buckets().data(), kCodeLenAlphabet, codeLenCodeLens.data(),
                      0, nullptr);
  int32_t codeLenCount = kCodeLenAlphabet;
  // Zeros at the end of the permuted order are dropped, but never below the 4 entries that the
  // 4-bit HCLEN field requires.
  while (codeLenCount > 4 && codeLenCodeLens[dfc_CodeLengthIndex[size_t(codeLenCount - 1)]] == 0)
    --codeLenCount;

  if (aChoose) {
    const int64_t dynamicBits = CalcDynamicBitCount(
        aUseDeflate64, aStream.LitBuckets(), aStream.DistBuckets(), codeLenStream.Buckets(),
        codeLens.data(), codeLenCodeLens, litCount, distCount, codeLenCount);
    const int64_t staticBits = aStream.StaticBitCount();
    // The stored cost is 8 bits per covered byte plus 4 header bytes; 1,000 bytes cost 8,032 bits.
    // Static or stored output wins only when it is strictly cheaper, so dynamic output wins ties.
    const int64_t storedBits = (int64_t(aStream.CoveredSize()) + 4) * 8;
    if (staticBits < dynamicBits) {
      if (storedBits < staticBits)
        EmitStoredBlocks(aFinal, aStream, aBitStrm, aLog, aStream.CoveredSize());
      else
        EmitStaticBlock(aFinal, aUseDeflate64, aStream, aLog, aBitStrm);
      return;
    }
    if (storedBits < dynamicBits) {
      EmitStoredBlocks(aFinal, aStream, aBitStrm, aLog, aStream.CoveredSize());
      return;
    }
  }

  // The trees are built in encoding mode. The literal tree takes the length extra-bit table from
  // symbol 257 on, and the distance tree takes the distance table from symbol 0. Deflate64 allows
  // 32 distance symbols and Deflate 30.
  TAbDfDecodeHuffmanTree codeLenTree(kCodeLenAlphabet, 7, huEncoding);
  codeLenTree.Build(codeLenCodeLens.data(), 0, kCodeLenAlphabet, nullptr, 65535);
  TAbDfDecodeHuffmanTree litTree(kLitAlphabet, 15, huEncoding);
  litTree.Build(codeLens.data(), 0, litCount, dfc_LengthExtraBits.data(), 257);
  TAbDfDecodeHuffmanTree distTree(aUseDeflate64 ? 32 : 30, 15, huEncoding);
  distTree.Build(codeLens.data(), litCount, distCount, dfc_DistanceExtraBits.data(), 0);

  // Header bits go out least significant first: BFINAL, then BTYPE 10, giving 5 or 4.
  aBitStrm.WriteBits(aFinal ? 5 : 4, 3);
  // HLIT, HDIST and HCLEN (5, 5 and 4 bits) are packed into one write. For example, counts of 270,
  // 20 and 15 give 13 + 19·32 + 11·1024 = 11,885.
  aBitStrm.WriteBits(uint32_t((litCount - 257) + (distCount - 1) * 32 + (codeLenCount - 4) * 1024),
                     14);
  for (int32_t p = 0; p < codeLenCount; ++p)
    aBitStrm.WriteBits(uint32_t(codeLenCodeLens[dfc_CodeLengthIndex[size_t(p)]]), 3);
  codeLenStream.Encode(aBitStrm, codeLenTree);
  aStream.Encode(aBitStrm, litTree, distTree, aUseDeflate64);
  EmitEndOfBlock(aBitStrm, litTree);
}

void EmitStaticBlock(bool aFinal, bool aUseDeflate64, TAbDfLZStream& aStream, TAbLogger*,
                     TAbDfOutBitStream& aBitStrm) {
  // BFINAL followed by BTYPE 01 gives 3 or 2.
  aBitStrm.WriteBits(aFinal ? 3 : 2, 3);
  aStream.Encode(aBitStrm, AbDfFixedLiteralTree(), AbDfFixedDistanceTree(), aUseDeflate64);
  EmitEndOfBlock(aBitStrm, AbDfFixedLiteralTree());
}

void EmitStoredBlocks(bool aFinal, TAbDfLZStream& aStream, TAbDfOutBitStream& aBitStrm, TAbLogger*,
                      int32_t aSize) {
  // The tokens do not keep the raw bytes, so each piece is read back from the source into this
  // buffer.
  std::vector<uint8_t> buffer(size_t(kMaxStoredBlock) + 1);
  int32_t remaining = aSize;
  while (remaining != 0) {
    const int32_t n = std::min(remaining, kMaxStoredBlock);
    remaining -= n;
    // Only the last piece of a final block gets BFINAL, and each header is padded to a byte
    // boundary before LEN and NLEN.
    aBitStrm.WriteBits(aFinal && remaining == 0 ? 1 : 0, 3);
    aBitStrm.AlignToByte();
    uint8_t header[4];
    WriteStoredHeader(header, n);
    aBitStrm.WriteBuffer(header, sizeof(header));
    aStream.ReadRawBlock(buffer.data(), n);
    aBitStrm.WriteBuffer(buffer.data(), n);
  }
  // This drops the block's tokens. A second Reset by the caller adds nothing, because the covered
  // size is already 0.
  aStream.Reset();
}

int64_t CalcDynamicBitCount(bool aUseDeflate64, const std::array<int32_t, 286>& aLitBuckets,
                            const std::array<int32_t, 32>& aDistBuckets,
                            const std::array<int32_t, 19>& aCodeLenBuckets,
                            const int32_t* aCodeLengths,
                            const std::array<int32_t, 19>& aCodeLenCodeLengths, int32_t aLitCount,
                            int32_t aDistCount, int32_t aCodeLenCount) {
  // The count is 14 bits for HLIT, HDIST and HCLEN plus 3 bits per code-length code length. Repeat
  // symbols 16, 17 and 18 cost their code plus 2, 3 and 7 extra bits.
  int64_t bits = 14 + 3 * int64_t(aCodeLenCount);
  bits += int64_t(aCodeLenBuckets[16]) * (aCodeLenCodeLengths[16] + 2) +
          int64_t(aCodeLenBuckets[17]) * (aCodeLenCodeLengths[17] + 3) +
          int64_t(aCodeLenBuckets[18]) * (aCodeLenCodeLengths[18] + 7);
  // The loop starts at 3 because the first three entries of Deflate's permuted order are 16, 17
  // and 18, which are already counted above.
  for (int32_t p = 3; p < aCodeLenCount; ++p) {
    const size_t symbol = dfc_CodeLengthIndex[size_t(p)];
    ZASSERT(symbol <= 15, "CalcDynamicBitCount: the index array of codelengths is corrupted");
    bits += int64_t(aCodeLenBuckets[symbol]) * aCodeLenCodeLengths[symbol];
  }
  // Symbol 285 is counted separately below: it has no extra bits in Deflate and 16 in Deflate64.
  for (int32_t i = 0; i < std::min(aLitCount, 285); ++i) {
    const int32_t extra = i >= 257 ? dfc_LengthExtraBits[size_t(i - 257)] : 0;
    bits += int64_t(aLitBuckets[size_t(i)]) * (aCodeLengths[i] + extra);
  }
  if (aLitCount == 286)
    bits += int64_t(aLitBuckets[285]) * (aCodeLengths[285] + (aUseDeflate64 ? 16 : 0));
  for (int32_t i = 0; i < aDistCount; ++i)
    bits += int64_t(aDistBuckets[size_t(i)]) *
            (aCodeLengths[aLitCount + i] + dfc_DistanceExtraBits[size_t(i)]);
  return bits;
}

void EmitEndOfBlock(TAbDfOutBitStream& aBitStrm, const TAbDfDecodeHuffmanTree& aTree) {
  // An entry holds the code in its low 16 bits and the code's length in bits 16 to 23.
  const uint32_t entry = aTree.Encode(kEndOfBlock);
  aBitStrm.WriteBits(entry & 0xFFFF, int32_t((entry >> 16) & 0xFF));
}
