// Processes and commands of the host, in the shape of the Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One process of the snapshot: its id and executable name (UTF-8). On Linux
// the name is the last component of its first command-line argument, split
// at '/' and '\', so a Windows program under Wine shows as on Windows.
struct TProcessEntry32 {
  uint32_t th32ProcessID = 0;
  std::string szExeFile;
};

// CreateToolhelp32Snapshot / Process32First / Process32Next over a list.
class TProcessSnapshot {
 public:
  // Every process of the host at the time of creation.
  TProcessSnapshot();
  bool Process32First(TProcessEntry32& entry);
  bool Process32Next(TProcessEntry32& entry);

 private:
  std::vector<TProcessEntry32> FEntries;
  size_t FNext = 0;
};

// OpenProcess + TerminateProcess (SIGKILL on Linux); true when the process
// was told to end.
bool TerminateProcess(uint32_t processId);

// WinExec with the window hidden: runs `commandLine` detached, passing no
// handles on, output discarded, not waited for (on Linux through /bin/sh -c;
// on Windows the program is looked for in the program's folder first, then
// the system's, then the PATH). Returns a value above 31 on success, as
// WinExec does.
uint32_t WinExec(const std::string& commandLine);

// The program's arguments after its own name, in UTF-8: on Windows read
// from the wide command line, so that any file name passes whatever the code
// page; here `argv` itself.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// GetModuleFileName of the program itself: its file as a Windows path; empty
// when the system cannot tell.
std::string GetModuleFileName();

// GetVersion: the operating-system version word (major in the low byte, minor
// in the next, build in the upper 16 bits, whose top bit is clear on NT).
uint32_t GetVersion();

// Keeps the memory the process frees in its heap instead of handing it back to
// the system: the engine takes its window and tables afresh for every file it
// packs, and memory handed back comes again as new zeroed pages, one fault per
// page. Called first thing by the programs.
void KeepFreedMemoryForReuse();
