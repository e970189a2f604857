/*
 * Converts UTF-8 to UTF-16 and back in two system calls each: one without a buffer returns the
 * length, one fills a string of that size.
 */
#include "platform/win32/Utf16.h"

#include <windows.h>

std::wstring WideOf(const std::string& utf8) {
  // Empty input returns early, since the converters fail on a zero length.
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8Of(const wchar_t* wide, size_t length) {
  if (length == 0) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, int(length), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string Utf8Of(const std::wstring& wide) {
  return Utf8Of(wide.data(), wide.size());
}
