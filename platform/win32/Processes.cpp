#include "platform/Processes.h"

#include <utility>

#include "platform/win32/Win32System.h"

namespace {

// What WinExec answers: above 31 when the program started, otherwise the
// system's error when it is one of the small codes, ERROR_BAD_FORMAT for any other.
constexpr uint32_t kWinExecStarted = 33;
constexpr uint32_t kWinExecSmallestSuccess = 32;
constexpr uint32_t kErrorBadFormat = 11;

}  // namespace

TProcessSnapshot::TProcessSnapshot() {
  for (W32Sys::TProcessInfo& process : W32Sys::RunningProcesses()) {
    TProcessEntry32 entry;
    entry.th32ProcessID = process.Id;
    entry.szExeFile = std::move(process.ExeFile);
    FEntries.push_back(std::move(entry));
  }
}

bool TerminateProcess(uint32_t processId) {
  return W32Sys::TerminateProcessById(processId, 0);
}

// CreateProcessW rather than the system's WinExec: that one takes the command
// in the ANSI code page, so a Turkish folder name could not pass.
uint32_t WinExec(const std::string& commandLine) {
  uint32_t error = 0;
  if (W32Sys::StartHidden(commandLine, error)) return kWinExecStarted;
  return error < kWinExecSmallestSuccess ? error : kErrorBadFormat;
}

// Windows hands a program its command line as one wide string; argv is that
// line already converted to the ANSI code page, where other letters are lost.
std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> words = W32Sys::CommandLineWords();
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::string GetModuleFileName() {
  return W32Sys::ProgramFileName();
}

uint32_t GetVersion() {
  return W32Sys::SystemVersion();
}

// Nothing to set: when a Windows heap hands freed pages back is fixed when the
// heap is made, from the program image's load configuration, and no call
// changes it afterwards.
void KeepFreedMemoryForReuse() {}
