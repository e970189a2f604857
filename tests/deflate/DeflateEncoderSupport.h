// Test support for the encoder: a small, slow, independent reader of raw
// Deflate streams (also the Deflate64 forms) that keeps what the encoder
// chose — every block's type, header and tokens — besides the output bytes,
// and helpers to run the encoder on memory.
#pragma once


#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/deflate/AbDfBase.h"
#include "archive/deflate/AbDfEnc.h"
#include "platform/Classes.h"

namespace dfenc {

// One decoded token. Length 0 marks a literal whose byte is Literal, and any other Length is a
// back-reference Distance bytes back. Equality compares Literal only for literals, so two matches
// with the same length and distance are equal whatever their Literal fields hold.
struct TToken {
  int32_t Length = 0;  // 0: a literal
  int32_t Distance = 0;
  uint8_t Literal = 0;
  bool operator==(const TToken& other) const {
    return Length == other.Length && Distance == other.Distance &&
           (Length != 0 || Literal == other.Literal);
  }
};

// Builders for expected token lists in tests. Match leaves Literal at 0, and equality never reads
// that field for a match.
inline TToken Lit(uint8_t aByte) {
  return TToken{0, 0, aByte};
}
inline TToken Match(int32_t aLength, int32_t aDistance) {
  return TToken{aLength, aDistance, 0};
}

// What Parse records for one block. Fields that do not fit the block's type keep their defaults: a
// stored block fills StoredLength only, a static block fills Tokens, and a dynamic block also
// fills the header counts and code-length data.
struct TBlock {
  int Type = 0;  // 0 stored, 1 static, 2 dynamic
  bool Final = false;
  // Counted from bit 0 of byte 0, least significant bit first, as TBits counts. EndBit minus
  // FirstBit is the block's size in bits.
  int64_t FirstBit = 0;  // bit offset of the 3 header bits
  int64_t EndBit = 0;    // bit offset after the end-of-block code (stored: after the data)
  int32_t StoredLength = 0;
  int32_t LitCount = 0, DistCount = 0, CodeLenCount = 0;  // dynamic header counts
  // Indexed by code-length symbol 0..18, not by the order the header sends them in. Symbols beyond
  // CodeLenCount in that order stay 0.
  std::array<int, 19> CodeLenCodeLengths{};               // by code-length symbol
  std::vector<int> CodeLengths;                           // literal/length then distance
  // Each decoded symbol with its extra-bit value before expansion. For example, (17, 4) stands for
  // 3 + 4 = 7 zero lengths.
  std::vector<std::pair<int, int>> CodeLenItems;          // code-length symbol, repeat value
  std::vector<TToken> Tokens;
};

// Output is one buffer for the whole stream, because a match may reach back into the bytes of
// earlier blocks.
struct TParsed {
  std::vector<TBlock> Blocks;
  std::vector<uint8_t> Output;
  // Concatenates the tokens block by block in stream order. Stored blocks record no tokens, so
  // their bytes appear only in Output.
  std::vector<TToken> AllTokens() const {
    std::vector<TToken> all;
    for (const TBlock& block : Blocks)
      all.insert(all.end(), block.Tokens.begin(), block.Tokens.end());
    return all;
  }
};

namespace detail {

// Indexed by length symbol minus 257. Symbol 285 gives exactly 258 with no extra bits; Parse reads
// the Deflate64 form of 285 separately.
inline constexpr int kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// 32 entries, where the last two (32769 and 49153) are reachable only in Deflate64. Parse rejects
// symbols 30 and 31 otherwise.
inline constexpr int kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                      17,   25,   33,   49,    65,    97,    129,   193,
                                      257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                      4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr int kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                       7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header sends the 3-bit code-length code lengths. Parse stores the
// i-th value at symbol kOrder[i].
inline constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads bits least significant first within each byte, then moves to the next byte. It keeps a
// reference to the vector, so the vector must outlive the reader.
class TBits {
 public:
  explicit TBits(const std::vector<uint8_t>& aData) : FData(aData) {}
  int Bit() {
    // A truncated stream surfaces here as std::runtime_error instead of a read past the end.
    if (FPos >= int64_t(FData.size()) * 8) throw std::runtime_error("stream ends early");
    const int bit = (FData[size_t(FPos / 8)] >> (FPos % 8)) & 1;
    ++FPos;
    return bit;
  }
  uint32_t Bits(int aCount) {
    uint32_t value = 0;
    // The first bit read becomes bit 0 of the result, which fits Deflate's header and extra-bit
    // fields. Huffman codes are instead assembled most significant first, one Bit() at a time, by
    // THuffman::Decode.
    for (int i = 0; i < aCount; ++i) value |= uint32_t(Bit()) << i;
    return value;
  }
  // Rounds up to the next byte boundary, and does nothing when already aligned. For example, 19
  // becomes 24 and 24 stays 24.
  void Align() { FPos = (FPos + 7) / 8 * 8; }
  int64_t Position() const { return FPos; }

 private:
  const std::vector<uint8_t>& FData;
  int64_t FPos = 0;
};

// Canonical code read bit by bit, as in RFC 1951 3.2.2.
class THuffman {
 public:
  // Counts the codes of each length. Lengths must lie in 0..15 because FCount has 16 slots; length
  // 0 is counted but never decoded.
  explicit THuffman(const std::vector<int>& aLengths) : FCount(16, 0) {
    for (int length : aLengths) ++FCount[size_t(length)];
    std::vector<int> offsets(16, 0);
    // offsets[len] is where symbols of that length start in FSymbols, so symbols end up sorted by
    // length and then by value. For example, with one code of length 1 and two of length 2,
    // offsets[2] is 1 and offsets[3] is 3.
    for (int len = 1; len < 15; ++len)
      offsets[size_t(len + 1)] = offsets[size_t(len)] + FCount[size_t(len)];
    FSymbols.resize(aLengths.size());
    for (size_t symbol = 0; symbol < aLengths.size(); ++symbol)
      if (aLengths[symbol] != 0)
        FSymbols[size_t(offsets[size_t(aLengths[symbol])]++)] = int(symbol);
  }
  // Appends one bit per step, most significant first. first is the smallest code of the current
  // length, and index counts the symbols of shorter lengths. For lengths A:1, B:2, C:2, bit 0
  // gives A; bits 1 then 0 give code 2, where 2 - 2 < 2, so the result is FSymbols[1 + 0], which
  // is B.
  int Decode(TBits& aBits) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= aBits.Bit();
      const int count = FCount[size_t(len)];
      if (code - count < first) return FSymbols[size_t(index + (code - first))];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    // Reached when 15 bits match no code, for example with an incomplete set of lengths.
    throw std::runtime_error("no code matches");
  }

 private:
  std::vector<int> FCount;
  std::vector<int> FSymbols;
};

}  // namespace detail

// Reads a whole raw Deflate stream; std::runtime_error when it is damaged.
inline TParsed Parse(const std::vector<uint8_t>& aData, bool aDeflate64 = false) {
  using namespace detail;
  // Reads block after block until one carries the final bit. Bytes go to parsed.Output and tokens
  // go to each block.
  TParsed parsed;
  TBits bits(aData);
  for (;;) {
    TBlock block;
    block.FirstBit = bits.Position();
    block.Final = bits.Bit() != 0;
    block.Type = int(bits.Bits(2));
    // Type 3 is reserved and never valid.
    if (block.Type == 3) throw std::runtime_error("block type 3");
    if (block.Type == 0) {
      // A stored block's LEN and NLEN start at the next byte boundary after the 3 header bits.
      bits.Align();
      const uint32_t len = bits.Bits(16);
      const uint32_t nlen = bits.Bits(16);
      // NLEN must be LEN with every bit inverted.
      if ((len ^ 0xFFFF) != nlen) throw std::runtime_error("stored length check");
      block.StoredLength = int32_t(len);
      // After alignment each Bits(8) is one whole byte. No tokens are recorded for stored data.
      for (uint32_t i = 0; i < len; ++i) parsed.Output.push_back(uint8_t(bits.Bits(8)));
    } else {
      std::vector<int> litLengths, distLengths;
      if (block.Type == 1) {
        // The fixed code: lengths 8 for symbols 0-143 and 280-287, 9 for 144-255 and 7 for
        // 256-279, with 32 distance codes of 5 bits each.
        litLengths.assign(288, 8);
        for (int i = 144; i < 256; ++i) litLengths[size_t(i)] = 9;
        for (int i = 256; i < 280; ++i) litLengths[size_t(i)] = 7;
        distLengths.assign(32, 5);
      } else {
        // The header counts carry offsets of 257, 1 and 4, giving ranges 257-288, 1-32 and 4-19.
        block.LitCount = int32_t(bits.Bits(5)) + 257;
        block.DistCount = int32_t(bits.Bits(5)) + 1;
        block.CodeLenCount = int32_t(bits.Bits(4)) + 4;
        for (int i = 0; i < block.CodeLenCount; ++i)
          block.CodeLenCodeLengths[size_t(kOrder[i])] = int(bits.Bits(3));
        // Code-length symbols the header did not send keep length 0 and get no code.
        const THuffman codeLenCode(
            std::vector<int>(block.CodeLenCodeLengths.begin(), block.CodeLenCodeLengths.end()));
        std::vector<int>& lengths = block.CodeLengths;
        // Literal and distance lengths form one sequence, so a repeat may run from one alphabet
        // into the other.
        while (int(lengths.size()) < block.LitCount + block.DistCount) {
          const int symbol = codeLenCode.Decode(bits);
          // Symbol 16 repeats the previous length 3-6 times using 2 extra bits. Symbol 17 gives
          // 3-10 zeros using 3 bits, and symbol 18 gives 11-138 zeros using 7 bits.
          const int repeat = symbol < 16 ? 0
                                         : int(bits.Bits(symbol == 16   ? 2
                                                         : symbol == 17 ? 3
                                                                        : 7));
          block.CodeLenItems.emplace_back(symbol, repeat);
          if (symbol < 16) {
            lengths.push_back(symbol);
          } else if (symbol == 16) {
            if (lengths.empty()) throw std::runtime_error("repeat without a length");
            lengths.insert(lengths.end(), size_t(3 + repeat), lengths.back());
          } else {
            lengths.insert(lengths.end(), size_t((symbol == 17 ? 3 : 11) + repeat), 0);
          }
        }
        // A repeat that passes the total count declared in the header means the stream is damaged.
        if (int(lengths.size()) != block.LitCount + block.DistCount)
          throw std::runtime_error("code lengths overrun");
        // Built anew, not assigned: GCC 12 at -O3 warns about assign() into
        // an empty vector.
        litLengths = std::vector<int>(lengths.begin(), lengths.begin() + block.LitCount);
        distLengths = std::vector<int>(lengths.begin() + block.LitCount, lengths.end());
      }
      // Tokens follow until end-of-block symbol 256. Symbols 286 and 287 exist only in the static
      // code and are rejected.
      const THuffman litCode(litLengths), distCode(distLengths);
      for (;;) {
        const int symbol = litCode.Decode(bits);
        if (symbol < 256) {
          parsed.Output.push_back(uint8_t(symbol));
          block.Tokens.push_back(Lit(uint8_t(symbol)));
          continue;
        }
        if (symbol == 256) break;
        if (symbol > 285) throw std::runtime_error("length symbol above 285");
        int length;
        // In Deflate64, symbol 285 takes 16 extra bits on a base of 3, so lengths run from 3 to
        // 65538.
        if (symbol == 285 && aDeflate64)
          length = 3 + int(bits.Bits(16));
        else
          length = kLengthBase[symbol - 257] + int(bits.Bits(kLengthExtra[symbol - 257]));
        const int distSymbol = distCode.Decode(bits);
        // Plain Deflate allows 30 distance symbols and Deflate64 allows 32.
        if (distSymbol >= (aDeflate64 ? 32 : 30)) throw std::runtime_error("distance symbol");
        const int distance = kDistBase[distSymbol] + int(bits.Bits(kDistExtra[distSymbol]));
        // A distance may reach into earlier blocks' output but never before the first byte.
        if (distance > int(parsed.Output.size())) throw std::runtime_error("distance too far");
        // The copy goes byte by byte so overlapping matches work. Distance 1 with length 258
        // repeats the last byte 258 times.
        for (int i = 0; i < length; ++i)
          parsed.Output.push_back(parsed.Output[parsed.Output.size() - size_t(distance)]);
        block.Tokens.push_back(Match(length, distance));
      }
    }
    // The next block's header begins at this bit with no padding, except that a stored block
    // aligns itself.
    block.EndBit = bits.Position();
    parsed.Blocks.push_back(std::move(block));
    // The check reads back() because block has been moved from.
    if (parsed.Blocks.back().Final) break;
  }
  return parsed;
}

// ------------------------------------------------------------ running the encoder

inline TMemoryStream StreamOf(const std::vector<uint8_t>& aData) {
  // Rewinds after writing so the encoder reads from the start. Empty data leaves an empty stream.
  TMemoryStream stream;
  if (!aData.empty()) stream.WriteBuffer(aData.data(), int32_t(aData.size()));
  stream.SetPosition(0);
  return stream;
}

inline std::vector<uint8_t> BytesOf(TMemoryStream& aStream) {
  // Reads the whole stream from position 0 whatever the current position was, leaving the position
  // at the end.
  std::vector<uint8_t> bytes(size_t(aStream.Size()));
  aStream.SetPosition(0);
  if (!bytes.empty()) aStream.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// Deflate of `aData` with `aHelper` (null: default options); the checksum in `aChecksum`.
inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& aData, TAbDeflateHelper* aHelper,
                                     uint32_t* aChecksum = nullptr) {
  TMemoryStream source = StreamOf(aData);
  TMemoryStream dest;
  // Deflate's return value is what is passed out as the checksum.
  const uint32_t checksum = Deflate(&source, &dest, aHelper);
  if (aChecksum != nullptr) *aChecksum = checksum;
  return BytesOf(dest);
}

// A helper set up as the per-item procedure does: "0", then the level.
inline std::vector<uint8_t> CompressAtLevel(const std::vector<uint8_t>& aData, char aLevel) {
  TAbDeflateHelper helper;
  helper.SelectLevel('0');
  helper.SelectLevel(aLevel);
  return Compress(aData, &helper);
}

// ------------------------------------------------------------ zlib oracle

// Whether Python's zlib inflates each packed stream (raw, wbits −15) to its
// original: one Python process for all pairs, its files in the empty host
// folder `folder`. Empty when python3 failed.
inline std::vector<bool> ZlibInflatesAll(
    const std::vector<std::pair<std::vector<uint8_t>, const std::vector<uint8_t>*>>& aPairs,
    const std::string& folder) {
  // Writes the bytes unchanged in binary mode.
  auto save = [](const std::string& aName, const std::vector<uint8_t>& aBytes) {
    std::ofstream file(aName, std::ios::binary);
    file.write(reinterpret_cast<const char*>(aBytes.data()), std::streamsize(aBytes.size()));
  };
  // File names carry the pair's index, which the script uses to find each pair.
  for (size_t i = 0; i < aPairs.size(); ++i) {
    save(folder + "/" + std::to_string(i) + ".z", aPairs[i].first);
    save(folder + "/" + std::to_string(i) + ".raw", *aPairs[i].second);
  }
  // For each index, inflates raw Deflate with wbits -15. A pair passes only if the stream reaches
  // its end, leaves no trailing bytes and equals the original; any zlib.error counts as a failure.
  // The result file holds one '1' or '0' per pair.
  const std::string script =
      "import sys, zlib\n"
      "def ok(i):\n"
      "    z = open('%s/%d.z' % (sys.argv[1], i), 'rb').read()\n"
      "    raw = open('%s/%d.raw' % (sys.argv[1], i), 'rb').read()\n"
      "    try:\n"
      "        d = zlib.decompressobj(-15)\n"
      "        out = d.decompress(z) + d.flush()\n"
      "        return d.eof and not d.unused_data and out == raw\n"
      "    except zlib.error:\n"
      "        return False\n"
      "open(sys.argv[1] + '/result', 'w').write(''.join('1' if ok(i) else '0' "
      "for i in range(int(sys.argv[2]))))\n";
  save(folder + "/check.py", std::vector<uint8_t>(script.begin(), script.end()));
  // Python's error output is discarded. A nonzero exit leaves results empty, and callers detect
  // this by comparing sizes.
  const std::string command = "python3 " + folder + "/check.py " + folder + " " +
                              std::to_string(aPairs.size()) + " 2>/dev/null";
  std::vector<bool> results;
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(folder + "/result");
    std::string text;
    std::getline(file, text);
    // The result file has no newline, so one getline reads every flag.
    for (char c : text) results.push_back(c == '1');
  }
  return results;
}

// ------------------------------------------------------------ test data

// Bytes of a 32-bit linear congruential generator.
inline std::vector<uint8_t> NoiseBytes(size_t aSize, uint32_t aSeed) {
  std::vector<uint8_t> bytes(aSize);
  for (uint8_t& b : bytes) {
    // A full-period 32-bit generator. The top byte is taken because the low bits of such a
    // generator have short periods.
    aSeed = aSeed * 1664525u + 1013904223u;
    b = uint8_t(aSeed >> 24);
  }
  return bytes;
}

// Bytes in which no 3-byte sequence occurs twice, none is zero, and none of
// the 3-byte sequences of `aAvoid` occurs: input that gives only literals.
inline std::vector<uint8_t> UniqueTriples(size_t aSize, uint32_t aSeed,
                                          const std::vector<uint8_t>& aAvoid = {}) {
  // One flag for each of the 2^24 possible 3-byte values.
  std::vector<bool> seen(1 << 24, false);
  auto key = [](const uint8_t* p) { return size_t(p[0]) << 16 | size_t(p[1]) << 8 | p[2]; };
  // The triples of aAvoid are marked first, so the output cannot repeat any of them.
  for (size_t i = 0; i + 2 < aAvoid.size(); ++i) seen[key(&aAvoid[i])] = true;
  std::vector<uint8_t> bytes;
  while (bytes.size() < aSize) {
    aSeed = aSeed * 1664525u + 1013904223u;
    const uint8_t b = uint8_t(aSeed >> 24);
    // Zero bytes are skipped before they can be placed.
    if (b == 0) continue;
    bytes.push_back(b);
    const size_t n = bytes.size();
    if (n >= 3) {
      const size_t k = key(&bytes[n - 3]);
      // A byte that would complete a triple already seen is removed, and the loop tries the
      // generator's next byte.
      if (seen[k]) {
        bytes.pop_back();
        continue;
      }
      seen[k] = true;
    }
  }
  return bytes;
}

// Text of words from a small vocabulary: many candidates per hash chain.
inline std::vector<uint8_t> WordText(size_t aSize, uint32_t aSeed) {
  static const char* const kWords[] = {"eczane", "ilac",  "recete", "hasta", "doktor", "stok",
                                       "fatura", "kutu",  "tablet", "surup", "krem",   "damla",
                                       "merhem", "iğne",  "kapsul", "doz",   "gunde",  "iki",
                                       "kez",    "sabah", "aksam",  "tok",   "ac",     "karna"};
  std::vector<uint8_t> text;
  while (text.size() < aSize) {
    aSeed = aSeed * 1664525u + 1013904223u;
    // The word is chosen from bits 16 and up of the seed. The separator is a newline when (seed >>
    // 8) % 7 is 0 and a space otherwise.
    const std::string word = kWords[(aSeed >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    text.insert(text.end(), word.begin(), word.end());
    text.push_back((aSeed >> 8) % 7 == 0 ? '\n' : ' ');
  }
  // Trims the last word or separator so the size is exactly aSize.
  text.resize(aSize);
  return text;
}

}  // namespace dfenc
