#include "tools/CorvelZipPrintable.h"

#include <cstdint>

namespace {

bool InRange(uint8_t byte, uint8_t low, uint8_t high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 character of two or more bytes at `at`,
// or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t MultiByteLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? uint8_t(text[at + i]) : 0; };
  const uint8_t lead = byte(0);
  const auto continued = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (!InRange(byte(i), 0x80, 0xBF)) return false;
    return true;
  };
  if (InRange(lead, 0xC2, 0xDF)) return continued(1, 2) ? 2 : 0;
  // The second byte's range keeps out overlong forms and surrogates.
  uint8_t low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (InRange(lead, 0xE0, 0xEF)) return InRange(byte(1), low, high) && continued(2, 3) ? 3 : 0;
  if (InRange(lead, 0xF0, 0xF4)) return InRange(byte(1), low, high) && continued(2, 4) ? 4 : 0;
  return 0;
}

void AppendEscaped(std::string& out, uint8_t byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string ZipPrintable(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  size_t at = 0;
  while (at < Text.size()) {
    const uint8_t lead = uint8_t(Text[at]);
    if (lead >= 0x20 && lead < 0x7F) {
      out += char(lead);
      ++at;
      continue;
    }
    const size_t length = lead < 0x80 ? 0 : MultiByteLength(Text, at);
    // U+0080-U+009F (C2 80 - C2 9F) are controls as well: CSI is U+009B.
    const bool c1Control = length == 2 && lead == 0xC2 && uint8_t(Text[at + 1]) < 0xA0;
    if (length == 0 || c1Control) {
      const size_t escaped = c1Control ? 2 : 1;
      for (size_t i = 0; i < escaped; ++i) AppendEscaped(out, uint8_t(Text[at + i]));
      at += escaped;
    } else {
      out.append(Text, at, length);
      at += length;
    }
  }
  return out;
}
