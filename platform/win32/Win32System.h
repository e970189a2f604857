// The process, thread, time and error calls of Windows the platform's win32
// side needs, behind names of our own: this header includes no <windows.h>, so
// the files that implement the platform headers can use it. Strings are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace W32Sys {

struct TProcessInfo {
  uint32_t Id = 0;
  std::string ExeFile;  // the executable's file name, without its folder
};

// The processes of a Toolhelp snapshot, in its order; none when no snapshot
// can be taken.
std::vector<TProcessInfo> RunningProcesses();

// OpenProcess with the terminate right, then TerminateProcess.
bool TerminateProcessById(uint32_t processId, uint32_t exitCode);

// CreateProcessW of `commandLine` with its window hidden, no console of ours,
// and no handle inherited; the new process is not waited for. False with the
// system's error code in `error` when it cannot start.
bool StartHidden(const std::string& commandLine, uint32_t& error);

// The program's whole command line split as CommandLineToArgvW splits it,
// its own name first.
std::vector<std::string> CommandLineWords();

// GetModuleFileNameW of the program, of any length; empty on failure.
std::string ProgramFileName();

// The system's GetVersion.
uint32_t SystemVersion();

// True when the calling thread is not the only thread of the process, and
// when that cannot be told.
bool OtherThreadsRun();

// Whether `path` names an existing folder.
bool IsFolder(const std::string& path);

// A wall-clock time split into its fields, as SYSTEMTIME holds it.
struct TCivilTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// A FILETIME (100-ns ticks since 1601, UTC) in the system's time zone, with
// the daylight rules of that year; false outside what the system converts.
bool LocalTimeOfFileTime(int64_t fileTime, TCivilTime& local);
// And back: a local time to its FILETIME.
bool FileTimeOfLocalTime(const TCivilTime& local, int64_t& fileTime);

}  // namespace W32Sys
