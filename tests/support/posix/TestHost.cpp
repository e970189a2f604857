/*
 * The POSIX side of the shared test support: environment variables through setenv and unsetenv,
 * folders made by mkdtemp and removed through the shell, commands run through popen, a recording
 * `net` script put first on PATH, a tmpfs passed to the programs in ZELVORA_DRIVE_D, and a file
 * size limit through RLIMIT_FSIZE. Each scoped class saves what it changes in its constructor and
 * puts it back in its destructor, so two objects changing the same thing must end in the reverse
 * order of their making.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// The variable fs::temp_directory_path reads first on POSIX hosts.
const char* const kTempFolderVariable = "TMPDIR";

void SetVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void RemoveVariable(const std::string& name) {
  ::unsetenv(name.c_str());
}

std::string MakeTempFolder() {
  // mkdtemp replaces the six trailing X's in place and makes the folder, which is why the pattern
  // is a writable string.
  std::string pattern = (fs::temp_directory_path() / "zelvora-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void RemoveTempFolder(const std::string& hostFolder) {
  // Out of process: commands the test started detached may still be writing
  // into the folder, and the library's removal leaks on such races. Tests
  // make read-only files and folders, which only root may remove as they are.
  std::string output;
  // u+rwX adds write to every entry and search only to folders, so read-only files and folders
  // become removable; root skips it since it removes them as they are.
  if (::geteuid() != 0) RunCommand("chmod -R u+rwX " + ShellQuote(hostFolder), output);
  RunCommand("rm -rf " + ShellQuote(hostFolder), output);
}

TRecordingNet::TRecordingNet(const TTempDrive& drive) : FLog(drive.Host("net.log")) {
  const std::string bin = drive.Host("bin");
  fs::create_directories(bin);
  // Each call appends one line, the parent shell's pid and then the arguments.
  std::ofstream(bin + "/net") << "#!/bin/sh\necho \"$PPID $*\" >> '" << FLog << "'\n";
  fs::permissions(bin + "/net", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  // An unset PATH is saved as empty and comes back as an empty PATH.
  FOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + FOldPath).c_str(), 1);
}

TRecordingNet::~TRecordingNet() {
  ::setenv("PATH", FOldPath.c_str(), 1);
}

int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  // The shell joins stderr to the pipe, so `output` holds both streams interleaved as written.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal reports -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
  std::string output;
  // command -v exits 0 only when the name resolves to a command.
  return RunCommand("command -v " + name, output) == 0;
}

TSmallDrive::TSmallDrive(const std::string& size) {
  char pattern[] = "/tmp/zelvora-small-XXXXXX";
  // When mkdtemp fails the folder stays empty, Mounted() is false and the destructor does nothing.
  if (::mkdtemp(pattern) == nullptr) return;
  FFolder = pattern;
  FMounted = std::system(("mount -t tmpfs -o size=" + size + " tmpfs " + ShellQuote(FFolder) +
                          " > /dev/null 2>&1")
                             .c_str()) == 0;
  // The variable is set only once the mount succeeded.
  if (FMounted) ::setenv("ZELVORA_DRIVE_D", FFolder.c_str(), 1);
}

TSmallDrive::~TSmallDrive() {
  if (FMounted) {
    ::unsetenv("ZELVORA_DRIVE_D");
    // Unmounting first, since rmdir cannot remove a folder that is still a mount point.
    std::system(("umount " + ShellQuote(FFolder) + " > /dev/null 2>&1").c_str());
  }
  if (!FFolder.empty()) ::rmdir(FFolder.c_str());
}

TFileSizeLimit::TFileSizeLimit(int64_t bytes) {
  rlimit limit{};
  // A failed read leaves FActive false, so the destructor leaves the limit alone.
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  FOld = int64_t(limit.rlim_cur);
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
  // Only the soft limit changes; setrlimit fails when `bytes` exceeds the hard limit, leaving
  // Active() false.
  limit.rlim_cur = rlim_t(bytes);
  FActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TFileSizeLimit::~TFileSizeLimit() {
  if (!FActive) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Puts back only the soft limit, keeping whatever hard limit is current.
  limit.rlim_cur = rlim_t(FOld);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}
