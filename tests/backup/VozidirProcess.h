// Running the built programs as processes: a recording `net` first on the
// PATH, processes named like the suite's, and a program run with its input,
// output and environment.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

// A child process that shows as `exeName` in the process snapshot; killed and
// reaped on destruction.
class TNamedProcess {
 public:
  explicit TNamedProcess(const std::string& exeName) : FExeName(exeName) {
    FPid = ::fork();
    if (FPid == 0) {
      const std::string script = "exec -a '" + exeName + "' sleep 60";
      ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until bash has replaced itself: readiness, not timing.
    for (int i = 0; i < 500 && !Ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TNamedProcess() {
    if (FReaped) return;
    ::kill(FPid, SIGKILL);
    Reap();
  }
  TNamedProcess(const TNamedProcess&) = delete;
  TNamedProcess& operator=(const TNamedProcess&) = delete;

  bool Ready() const {
    std::ifstream file("/proc/" + std::to_string(FPid) + "/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return line.rfind(FExeName + '\0', 0) == 0;
  }
  // Still running (not ended, or ended and not reaped yet).
  bool Running() {
    if (FReaped) return false;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == 0) return true;
    FReaped = true;
    return false;
  }

 private:
  void Reap() {
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FReaped = true;
  }

  std::string FExeName;
  pid_t FPid = -1;
  bool FReaped = false;
};

// Runs `command` (already quoted) through the shell with `input` on its
// standard input; returns its exit status and standard output. The drive,
// PATH and other variables of this process are inherited.
struct TProgramRun {
  int Status = -1;
  std::string Output;
};

inline TProgramRun RunProgram(const TTempDrive& drive, const std::string& command,
                              const std::string& input) {
  const std::string in = drive.Host("program.in");
  const std::string out = drive.Host("program.out");
  std::ofstream(in, std::ios::binary) << input;
  TProgramRun run;
  const int status =
      std::system((command + " < " + ShellQuote(in) + " > " + ShellQuote(out)).c_str());
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(out, std::ios::binary);
  run.Output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return run;
}

// The command line of a built program with the virtual clock: its pauses cost nothing.
inline std::string ProgramCommand(const std::string& program, const std::string& arguments = "") {
  return "ZELVORA_UI=headless ZELVORA_CLOCK=virtual " + ShellQuote(program) +
         (arguments.empty() ? "" : " " + arguments);
}

// Python's zipfile as the oracle: the archive holds exactly the ordinary
// files of `folder` (host path), each byte-identical, stored under their
// path without the drive. Empty on success, else what differs.
inline std::string CompareArchiveWithFolder(const std::string& archive, const std::string& folder,
                                            const std::string& password) {
  const std::string script = R"(
import os, sys, zipfile
archive, folder, password = sys.argv[1], sys.argv[2], sys.argv[3].encode()
wanted = sorted(n for n in os.listdir(folder)
                if not n.startswith('.') and os.path.isfile(os.path.join(folder, n)))
with zipfile.ZipFile(archive) as z:
    stored = {n.split('/')[-1]: n for n in z.namelist()}
    if sorted(stored) != wanted or len(stored) != len(z.namelist()):
        print('names', z.namelist(), 'wanted', wanted); sys.exit(1)
    for n in wanted:
        with open(os.path.join(folder, n), 'rb') as f:
            if z.read(stored[n], pwd=password) != f.read():
                print('content of', n); sys.exit(1)
)";
  const std::string out =
      (std::filesystem::temp_directory_path() / ("zelvora-compare-" + std::to_string(::getpid())))
          .string();
  const int status = std::system(("python3 -c " + ShellQuote(script) + " " + ShellQuote(archive) +
                                  " " + ShellQuote(folder) + " " + ShellQuote(password) + " > " +
                                  ShellQuote(out) + " 2>&1")
                                     .c_str());
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  if (status == 0) return std::string();
  return text.empty() ? "python3 failed" : text;
}

// `unzip -t -P PASSWORD` accepts the archive.
inline bool UnzipAccepts(const std::string& archive, const std::string& password) {
  return std::system(("unzip -t -P " + password + " " + ShellQuote(archive) + " > /dev/null 2>&1")
                         .c_str()) == 0;
}

// Names in a folder of the drive that start with `prefix` and end with
// `suffix` ("ABZ", ".TMP"), sorted.
inline std::vector<std::string> NamesLike(const TTempDrive& drive, const std::string& folder,
                                          const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> names;
  for (const std::string& name : drive.List(folder)) {
    if (name.size() >= prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  return names;
}

// The size of a host file; 0 when it is missing.
inline std::uintmax_t HostFileSize(const std::string& path) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(path, missing);
  return missing ? 0 : size;
}

// Polls `condition` until it holds; false when it still does not after two minutes.
inline bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 12000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A program started in the background, to be killed at a moment the test
// chooses. `command` is as RunProgram takes it (variable assignments, then
// the program and its arguments); `input` waits on its standard input, a pipe
// that stays open until CloseInput(), so a headless window sits waiting for
// commands. Its output goes to a file. Killed and reaped on destruction.
//
// Traced, the program is held at start and runs under RunUntil() one system
// call at a time: a kill then lands at an exact point of its work, not
// wherever a poll happened to see it. Each call costs two stops, so traced
// runs are kept small.
class TBackgroundProgram {
 public:
  enum class TMode { Free, Traced };

  TBackgroundProgram(const TTempDrive& drive, const std::string& command, const std::string& input,
                     TMode mode = TMode::Free)
      : FTraced(mode == TMode::Traced) {
    FOutputPath = drive.Host("background-XXXXXX");
    const int output = ::mkostemp(FOutputPath.data(), O_CLOEXEC);
    int inputPipe[2] = {-1, -1};
    if (output < 0 || ::pipe2(inputPipe, O_CLOEXEC) != 0) {
      if (output >= 0) ::close(output);
      return;
    }
    // `exec`: the process the test kills is the program itself.
    const std::string script = "exec env " + command;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(inputPipe[0], STDIN_FILENO);
      ::dup2(output, STDOUT_FILENO);
      // Where tracing is not permitted the program must not run untraced.
      if (FTraced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kTraceRefused);
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(output);
    ::close(inputPipe[0]);
    FInput = inputPipe[1];
    if (!input.empty() && ::write(FInput, input.data(), input.size()) < 0) CloseInput();
    if (FTraced && FPid > 0) StartTracing();
  }
  ~TBackgroundProgram() {
    Kill();
    CloseInput();
  }
  TBackgroundProgram(const TBackgroundProgram&) = delete;
  TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

  std::string Output() const { return ReadHostFile(FOutputPath); }
  // A traced program that could not be traced here (ptrace not permitted).
  bool TraceRefused() const { return FTraceRefused; }
  // End of input: a headless window then closes.
  void CloseInput() {
    if (FInput >= 0) ::close(FInput);
    FInput = -1;
  }
  // Not ended, or ended and not reaped yet.
  bool Running() {
    if (FReaped || FPid <= 0) return false;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == 0) return true;
    Reaped(status);
    return false;
  }

  // Runs the traced program until `condition` holds before one of its system
  // calls (reads and seeks, which change no file, pass unasked); it stays
  // stopped there. False when it ended first.
  bool RunUntil(const std::function<bool()>& condition) {
    if (!FTraced || FReaped || FPid <= 0) return false;
    int signal = 0;
    for (;;) {
      if (::ptrace(PTRACE_SYSCALL, FPid, nullptr, reinterpret_cast<void*>(intptr_t(signal))) != 0)
        return false;
      int status = 0;
      if (::waitpid(FPid, &status, 0) != FPid) return false;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        Reaped(status);
        return false;
      }
      signal = 0;
      const int stop = WSTOPSIG(status);
      if (stop == (SIGTRAP | 0x80)) {
        if (EntersCallThatMayChangeFiles() && condition()) return true;
      } else if ((status >> 16) == 0) {
        signal = stop;  // its own (a command it started ended): delivered as always
      }
    }
  }

  // SIGKILL, as a power cut or the task manager would end it; then reaped.
  void Kill() {
    if (FReaped || FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    int status = 0;
    if (::waitpid(FPid, &status, 0) == FPid) Reaped(status);
  }

 private:
  void StartTracing() {
    // Stopped at the start of the shell. From here on each exec is an event,
    // not a SIGTRAP that would end the program.
    int status = 0;
    if (::waitpid(FPid, &status, 0) != FPid || !WIFSTOPPED(status)) {
      Reaped(status);
      FTraceRefused = WIFEXITED(status) && WEXITSTATUS(status) == kTraceRefused;
      return;
    }
    ::ptrace(PTRACE_SETOPTIONS, FPid, nullptr,
             reinterpret_cast<void*>(
                 intptr_t(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)));
  }
  bool EntersCallThatMayChangeFiles() const {
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, FPid, reinterpret_cast<void*>(sizeof info), &info) <= 0)
      return true;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
    const uint64_t call = info.entry.nr;
    return call != SYS_read && call != SYS_lseek && call != SYS_pread64;
  }
  void Reaped(int status) {
    FStatus = status;
    FReaped = true;
  }

  static constexpr int kTraceRefused = 126;
  bool FTraced;
  bool FTraceRefused = false;
  std::string FOutputPath;
  pid_t FPid = -1;
  int FInput = -1;
  int FStatus = 0;
  bool FReaped = false;
};
