#include "tests/support/win32/StandInNetLog.h"

#include <windows.h>

#include "platform/win32/Utf16.h"

int64_t ProcessCreationTime() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  return int64_t(uint64_t(created.dwHighDateTime) << 32 | created.dwLowDateTime);
}

bool AppendToFile(const std::string& path, const std::string& text) {
  // Append rights alone: the system puts every write at the end of the file,
  // whoever else writes there meanwhile.
  const HANDLE file = CreateFileW(WideOf(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return whole;
}
