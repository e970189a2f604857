/*
 * Text helpers for Windows paths: ASCII letter tests, a drive-prefix check, a splitter that keeps
 * empty pieces, and a normaliser that rebuilds a backslash-joined tail from the parts left after
 * dropping empty and "." parts and undoing "..".
 */
#include "platform/PathText.h"

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool HasDrive(const std::string& path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    // With no separator left, end is npos and substr takes the rest; "a\\\\b" gives "a", "", "b",
    // and "" gives one empty part.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string NormaliseTail(const std::string& tail) {
  std::vector<std::string> kept;
  for (const std::string& part : SplitAt(tail, '\\')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string result;
  for (size_t i = 0; i < kept.size(); ++i) result += (i ? "\\" : "") + kept[i];
  return result;
}

