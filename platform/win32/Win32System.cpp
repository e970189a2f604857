#include "platform/win32/Win32System.h"

#include <windows.h>
// After <windows.h>, which they need.
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cwchar>
#include <memory>

#include "platform/win32/Utf16.h"

namespace W32Sys {

namespace {

struct THandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using TOwnedHandle = std::unique_ptr<void, THandleCloser>;

// Calls that fail answer INVALID_HANDLE_VALUE or NULL, as the call has it.
TOwnedHandle Own(HANDLE handle) {
  return TOwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct TLocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

using TQueryThread = NTSTATUS(NTAPI*)(HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);

// Looked up by name: ntdll is not among the libraries a program links by
// default. The cast through void (*)() is how one says "any function".
TQueryThread QueryInformationThread() {
  static const TQueryThread query = reinterpret_cast<TQueryThread>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  return query;
}

TCivilTime CivilOf(const SYSTEMTIME& time) {
  TCivilTime civil;
  civil.Year = time.wYear;
  civil.Month = time.wMonth;
  civil.Day = time.wDay;
  civil.Hour = time.wHour;
  civil.Minute = time.wMinute;
  civil.Second = time.wSecond;
  return civil;
}

bool SystemTimeOf(const TCivilTime& civil, SYSTEMTIME& time) {
  if (civil.Year < 1601 || civil.Year > 30827) return false;
  time = SYSTEMTIME{};
  time.wYear = WORD(civil.Year);
  time.wMonth = WORD(civil.Month);
  time.wDay = WORD(civil.Day);
  time.wHour = WORD(civil.Hour);
  time.wMinute = WORD(civil.Minute);
  time.wSecond = WORD(civil.Second);
  return true;
}

}  // namespace

std::vector<TProcessInfo> RunningProcesses() {
  std::vector<TProcessInfo> processes;
  const TOwnedHandle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const size_t length = wcsnlen(entry.szExeFile, MAX_PATH);
    processes.push_back(TProcessInfo{entry.th32ProcessID, Utf8Of(entry.szExeFile, length)});
  }
  return processes;
}

bool TerminateProcessById(uint32_t processId, uint32_t exitCode) {
  const TOwnedHandle process = Own(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  return process && ::TerminateProcess(process.get(), exitCode);
}

bool StartHidden(const std::string& commandLine, uint32_t& error) {
  std::wstring line = WideOf(commandLine);  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  // A console program gets a console of its own that nobody sees, so it
  // neither writes into ours nor stops with it.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &started)) {
    error = GetLastError();
    return false;
  }
  CloseHandle(started.hThread);  // not waited for: nothing more to ask of them
  CloseHandle(started.hProcess);
  return true;
}

std::vector<std::string> CommandLineWords() {
  int count = 0;
  const std::unique_ptr<LPWSTR, TLocalFreer> words(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> utf8;
  if (!words) return utf8;
  for (int i = 0; i < count; ++i) utf8.push_back(Utf8Of(words.get()[i], wcslen(words.get()[i])));
  return utf8;
}

std::string ProgramFileName() {
  // The longest path the wide calls take.
  constexpr size_t kLongestPath = 32768;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return Utf8Of(buffer.data(), length);
    if (buffer.size() >= kLongestPath) return std::string();
    buffer.resize(buffer.size() * 2);  // the name was cut: a larger buffer
  }
}

uint32_t SystemVersion() {
  return ::GetVersion();
}

bool OtherThreadsRun() {
  // One system call, where a Toolhelp thread snapshot would list every
  // thread of the system. It counts the threads the system starts for us too
  // (the loader's workers, for their first seconds): a needless lock then,
  // never a missing one.
  const TQueryThread query = QueryInformationThread();
  ULONG last = 0;
  if (query == nullptr ||
      query(GetCurrentThread(), ThreadAmILastThread, &last, sizeof(last), nullptr) != 0)
    return true;
  return last == 0;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The zone's rules of the year converted, as the system keeps them per year;
// FileTimeToLocalFileTime would apply today's offset to any date. (The Ex
// calls that take the dynamic zone do the same, but Wine lacks them.)
bool LocalTimeOfFileTime(int64_t fileTime, TCivilTime& local) {
  if (fileTime < 0) return false;
  const FILETIME utcFileTime{DWORD(uint64_t(fileTime)), DWORD(uint64_t(fileTime) >> 32)};
  SYSTEMTIME utc, zoned;
  TIME_ZONE_INFORMATION zone;
  if (!FileTimeToSystemTime(&utcFileTime, &utc) ||
      !GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ||
      !SystemTimeToTzSpecificLocalTime(&zone, &utc, &zoned))
    return false;
  local = CivilOf(zoned);
  return true;
}

bool FileTimeOfLocalTime(const TCivilTime& local, int64_t& fileTime) {
  SYSTEMTIME zoned, utc;
  TIME_ZONE_INFORMATION zone;
  FILETIME utcFileTime;
  if (!SystemTimeOf(local, zoned) || !GetTimeZoneInformationForYear(zoned.wYear, nullptr, &zone) ||
      !TzSpecificLocalTimeToSystemTime(&zone, &zoned, &utc) ||
      !SystemTimeToFileTime(&utc, &utcFileTime))
    return false;
  fileTime = int64_t(uint64_t(utcFileTime.dwHighDateTime) << 32 | utcFileTime.dwLowDateTime);
  return true;
}

}  // namespace W32Sys
