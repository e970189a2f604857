#include "platform/NameOrder.h"

#include <algorithm>
#include <cstdint>

#include "platform/CodePages.h"

// Our own table rather than the host's collation: the C library's locales and
// Windows' CompareString differ from host to host, and the order decides the
// order of the files inside an archive. Unlike Windows' word sort, hyphens and
// apostrophes weigh like any other sign rather than only breaking ties.

namespace {

// A character's place at three levels. As in Windows' sorting, a whole name is
// compared by letters first, then by marks, then by case.
struct TCharWeight {
  uint32_t Letter = 0;
  uint32_t Mark = 0;  // 0 for a character of the alphabet as it is
  uint32_t Case = 0;  // 0 capital, 1 small
};

// Symbols weigh their code point (all below U+0100), so they come before
// the digits, the digits before the letters, the letters before the rest.
constexpr uint32_t kDigits = 0x100;
constexpr uint32_t kLetters = 0x200;
constexpr uint32_t kOthers = 0x300;

// q, w and x, which Turkish words lack, stand where Latin puts them.
constexpr char32_t kAlphabet[] = U"abcçdefgğhıijklmnoöpqrsştuüvwxyz";

// The base letter of each Latin letter from U+00C0 to U+017F; '-' for the
// signs × and ÷.
constexpr char kLatinBase[] =
    "aaaaaaaceeeeiiii"   // U+00C0
    "dnooooo-ouuuuyts"   // U+00D0
    "aaaaaaaceeeeiiii"   // U+00E0
    "dnooooo-ouuuuyty"   // U+00F0
    "aaaaaaccccccccdd"   // U+0100
    "ddeeeeeeeeeegggg"   // U+0110
    "gggghhhhiiiiiiii"   // U+0120
    "iiiijjkkklllllll"   // U+0130
    "lllnnnnnnnnnoooo"   // U+0140
    "oooorrrrrrssssss"   // U+0150
    "ssttttttuuuuuuuu"   // U+0160
    "uuuuwwyyyzzzzzzs";  // U+0170
constexpr char32_t kLatinFirst = 0xC0;
constexpr char32_t kLatinLast = 0x17F;
static_assert(sizeof(kLatinBase) == kLatinLast - kLatinFirst + 2, "one base per code point");

// The small letter of a Latin capital, the Turkish way: I is the capital of ı,
// İ the capital of i.
char32_t SmallLetter(char32_t c) {
  if (c == 'I') return 0x131;
  if (c == 0x130) return 'i';
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;  // Ÿ
  if (c < 0x100 || c > kLatinLast) return c;
  // Latin Extended-A: ı, ĸ, ŉ and ſ stand alone; the others come in pairs,
  // capital first, on even code points except from U+0139 to U+0148 and from
  // U+0179 on.
  if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
  const bool oddCapitals = (c >= 0x139 && c <= 0x148) || c >= 0x179;
  return (c % 2 == 1) == oddCapitals ? c + 1 : c;
}

// Where a small letter stands in the alphabet, or -1.
int AlphabetIndex(char32_t small) {
  for (int i = 0; kAlphabet[i] != 0; ++i) {
    if (kAlphabet[i] == small) return i;
  }
  return -1;
}

// The base of a small Latin letter with a mark the alphabet lacks, or 0.
char32_t BaseLetter(char32_t small) {
  if (small < kLatinFirst || small > kLatinLast) return 0;
  const char base = kLatinBase[small - kLatinFirst];
  return base == '-' ? 0 : char32_t(base);
}

TCharWeight WeightOf(char32_t c) {
  const char32_t small = SmallLetter(c);
  const uint32_t caseRank = small != c ? 0 : 1;
  if (c >= '0' && c <= '9') return {kDigits + (c - '0'), 0, 0};
  if (const int index = AlphabetIndex(small); index >= 0)
    return {kLetters + uint32_t(index), 0, caseRank};
  if (const char32_t base = BaseLetter(small))
    return {kLetters + uint32_t(AlphabetIndex(base)), small, caseRank};
  if (c < 0x100) return {c, 0, 0};
  return {kOthers + c, 0, 0};
}

// Compares the names at one level, decoding as it goes: most names differ
// early, at the first level.
int CompareLevel(const std::string& a, const std::string& b, uint32_t TCharWeight::*level) {
  // Equal characters weigh alike, so the bytes both names share need no
  // decoding. It resumes where a character starts in both names: at a byte
  // that continues none (at a name's end, operator[] gives the 0 byte).
  const auto continues = [](char c) { return (uint8_t(c) & 0xC0) == 0x80; };
  const size_t shorter = std::min(a.size(), b.size());
  size_t i = size_t(std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin());
  while (i > 0 && (continues(a[i]) || continues(b[i]))) --i;
  size_t j = i;
  while (i < a.size() && j < b.size()) {
    const uint32_t x = WeightOf(NextCodePoint(a, i)).*level;
    const uint32_t y = WeightOf(NextCodePoint(b, j)).*level;
    if (x != y) return x < y ? -1 : 1;
  }
  return int(i < a.size()) - int(j < b.size());
}

}  // namespace

int CompareNamesInTurkishOrder(const std::string& a, const std::string& b) {
  for (uint32_t TCharWeight::*level :
       {&TCharWeight::Letter, &TCharWeight::Mark, &TCharWeight::Case}) {
    if (const int order = CompareLevel(a, b, level)) return order;
  }
  const int bytes = a.compare(b);
  return bytes == 0 ? 0 : (bytes < 0 ? -1 : 1);
}

bool ComesBeforeInTurkishOrder(const std::string& a, const std::string& b) {
  return CompareNamesInTurkishOrder(a, b) < 0;
}
