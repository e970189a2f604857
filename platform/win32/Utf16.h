// UTF-8 (our strings) to UTF-16 (the wide Windows calls) and back. Includes
// no platform header, so the Win32 wrappers can use it beside <windows.h>.
#pragma once

#include <string>

// Malformed UTF-8 becomes U+FFFD, as the system converts it.
std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
std::string Utf8Of(const wchar_t* wide, size_t length);
