#include "tools/CorvelZipProgress.h"

#include <algorithm>
#include <cstdint>

#include "tools/CorvelZipPrintable.h"

namespace {

constexpr int kBarWidth = 30;
// Long names are cut so that the line never wraps on an 80-column terminal.
constexpr size_t kNameWidth = 40;

// The text from byte `at` on, moved forward past UTF-8 continuation bytes so
// that it starts with a whole character.
std::string TailFrom(const std::string& text, size_t at) {
  while (at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80) ++at;
  return text.substr(at);
}

}  // namespace

void TZipProgress::Show(int Percent, const std::string& Name) {
  if (!FEnabled) return;
  Percent = std::clamp(Percent, 0, 100);
  if (FShown && Percent == FPercent && Name == FName) return;
  FPercent = Percent;
  FName = Name;
  const int filled = Percent * kBarWidth / 100;
  const std::string printable = ZipPrintable(Name);
  std::string shownName = printable.size() > kNameWidth
                              ? "..." + TailFrom(printable, printable.size() - kNameWidth + 3)
                              : printable;
  FOut << '\r' << '[' << std::string(size_t(filled), '#')
       << std::string(size_t(kBarWidth - filled), ' ') << "] "
       << (Percent < 10    ? "  "
           : Percent < 100 ? " "
                           : "")
       << Percent << "% " << shownName << "\x1b[K" << std::flush;
  FShown = true;
}

void TZipProgress::Clear() {
  if (!FShown) return;
  FOut << "\r\x1b[K" << std::flush;
  FShown = false;
}
