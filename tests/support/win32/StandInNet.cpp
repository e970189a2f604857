// A stand-in for Windows' `net`: appends one line to the file the variable
// ZELVORA_NET_LOG names and ends. The line is the process's creation time
// (which orders the commands as they were started, whatever order they run
// in), a blank, and the arguments joined by blanks, as the programs' own
// CommandLineArguments reads them; then CR LF.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "platform/win32/Utf16.h"
#include "tests/support/win32/StandInNetLog.h"

int main(int argc, char** argv) {
  // The wide variable: the narrow one is in the ANSI code page.
  const wchar_t* log = _wgetenv(L"ZELVORA_NET_LOG");
  if (log == nullptr || *log == L'\0') return 2;
  std::string line = std::to_string(ProcessCreationTime());
  for (const std::string& argument : CommandLineArguments(argc, argv)) line += " " + argument;
  return AppendToFile(Utf8Of(log), line + "\r\n") ? 0 : 1;
}
