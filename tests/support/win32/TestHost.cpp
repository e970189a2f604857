#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/win32/Utf16.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// GetTempPath reads TMP first.
const char* const kTempFolderVariable = "TMP";

void SetVariable(const std::string& name, const std::string& value) {
  _wputenv_s(WideOf(name).c_str(), WideOf(value).c_str());
}

// An empty value removes the variable.
void RemoveVariable(const std::string& name) {
  SetVariable(name, std::string());
}

namespace {

// A folder no other run has: the temporary folder and a random name.
fs::path NewTempFolder() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = fs::temp_directory_path() / ("zelvora-" + std::to_string(random()));
    if (fs::create_directory(folder)) return folder;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace

std::string MakeTempFolder() {
  return NewTempFolder().u8string();
}

// Read-only files would stop the removal, as they stop Windows' own.
void RemoveTempFolder(const std::string& hostFolder) {
  const fs::path folder = fs::u8path(hostFolder);
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  fs::remove_all(folder, ignored);
}

// The stand-in net.exe beside the programs logs to the file this names.
TRecordingNet::TRecordingNet(const TTempDrive& drive) : FLog(drive.Host("net.log")) {
  SetVariable("ZELVORA_NET_LOG", FLog);
}

TRecordingNet::~TRecordingNet() {
  RemoveVariable("ZELVORA_NET_LOG");
}

int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = _wpopen(WideOf(command + " 2>&1").c_str(), L"rb");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  return _pclose(pipe);
}

// The oracles (unzip, 7zz, python3) live on the host that runs Wine: the
// archives of the Windows programs are checked from there.
bool HaveTool(const std::string&) {
  return false;
}

// No tmpfs here: the tests that need a full drive say so and skip.
TSmallDrive::TSmallDrive(const std::string&) {}

TSmallDrive::~TSmallDrive() = default;

// Windows has no per-process file size limit.
TFileSizeLimit::TFileSizeLimit(int64_t) {}

TFileSizeLimit::~TFileSizeLimit() = default;
