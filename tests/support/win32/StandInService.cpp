// A stand-in for the database service: a Windows service that runs until it
// is asked to stop, and writes "running" and "stopped" to the file named by
// its first argument (part of the command line it was registered with), each
// on a line of its own. Registered under the name MSSQLSERVER it answers
// "net start mssqlserver" and "net stop mssqlserver":
//   sc create MSSQLSERVER binPath= "C:\...\StandInService.exe C:\...\service.log"
#include <windows.h>

#include <string>

namespace {

// The service's state, as the system's control calls share it with main.
struct TService {
  SERVICE_STATUS_HANDLE Status = nullptr;
  HANDLE Stop = nullptr;
  std::wstring LogFile;
};

TService& Service() {
  static TService service;
  return service;
}

void Log(const char* text) {
  const HANDLE file =
      CreateFileW(Service().LogFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(text) + "\r\n";
  DWORD written = 0;
  WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
  CloseHandle(file);
}

void Report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(Service().Status, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(Service().Stop);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  Service().Status = RegisterServiceCtrlHandlerExW(L"MSSQLSERVER", Control, nullptr);
  if (Service().Status == nullptr) return;
  Service().Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING);
  Log("running");
  WaitForSingleObject(Service().Stop, INFINITE);
  Log("stopped");
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr || count < 2) return 2;
  Service().LogFile = words[1];
  LocalFree(words);
  wchar_t name[] = L"MSSQLSERVER";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
