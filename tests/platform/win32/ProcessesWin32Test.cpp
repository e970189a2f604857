// The processes of Windows itself: the build puts the stand-ins beside this
// program, net.exe (tests/support/win32/StandInNet.cpp) and
// StandInSleeper.exe, which is copied under the names of the suite's programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Processes.h"
#include "platform/win32/Utf16.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder() {
  return fs::u8path(GetModuleFileName()).parent_path();
}

std::string Quoted(fs::path path) {
  return "\"" + path.make_preferred().u8string() + "\"";
}

// Waits up to 10 s (in steps of 20 ms) for `done`.
template <typename Condition>
bool WaitFor(Condition done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::vector<uint32_t> IdsNamed(const std::string& exeName) {
  std::vector<uint32_t> ids;
  TProcessSnapshot snapshot;
  TProcessEntry32 entry;
  for (bool more = snapshot.Process32First(entry); more; more = snapshot.Process32Next(entry)) {
    if (entry.szExeFile == exeName) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

// The sleeper copied as `folder`\`name`.
fs::path SleeperNamed(const fs::path& folder, const std::string& name) {
  const fs::path sleeper = ProgramFolder() / "StandInSleeper.exe";
  EXPECT_TRUE(fs::exists(sleeper)) << sleeper.u8string() << " is built beside the tests";
  const fs::path copy = folder / fs::u8path(name);
  fs::create_directories(folder);
  fs::copy_file(sleeper, copy);
  return copy;
}

// Terminates what is left of a test's sleeper and waits until it is gone, so
// that its file can be removed.
void StopAll(const std::string& exeName) {
  for (const uint32_t id : IdsNamed(exeName)) TerminateProcess(id);
  EXPECT_TRUE(WaitFor([&] { return IdsNamed(exeName).empty(); }));
}

// The lines of the stand-in net's log, each "CREATION-TIME ARGUMENTS", as
// the arguments in the order the commands were started; waits (boundedly)
// for `count` of them.
std::vector<std::string> NetCommands(const fs::path& log, size_t count) {
  std::vector<std::pair<int64_t, std::string>> lines;
  WaitFor([&] {
    lines.clear();
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
      const size_t blank = line.find(' ');
      lines.emplace_back(std::stoll(line.substr(0, blank)), line.substr(blank + 1));
    }
    return lines.size() >= count;
  });
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> commands;
  for (const auto& line : lines) commands.push_back(line.second);
  return commands;
}

}  // namespace

TEST(ProcessesWin32, SnapshotShowsAProgramByItsFileNameUntilItIsTerminated) {
  TTempDrive drive;
  const char* const names[] = {"Plimctl.exe", "Zelvora.WQ1", u8"İlaç.exe"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(IdsNamed(name).size(), 0u) << "left over from another run";
    const fs::path program = SleeperNamed(fs::u8path(drive.Host("programs")), name);
    EXPECT_GT(WinExec(Quoted(program) + " 30"), 31u);
    ASSERT_TRUE(WaitFor([&] { return IdsNamed(name).size() == 1; }));

    EXPECT_TRUE(TerminateProcess(IdsNamed(name).front()));
    EXPECT_TRUE(WaitFor([&] { return IdsNamed(name).empty(); }));
  }
}

TEST(ProcessesWin32, WinExecRunsTheNetBesideTheProgramWithItsArguments) {
  ASSERT_TRUE(fs::exists(ProgramFolder() / "net.exe")) << "the stand-in is built beside the tests";
  TTempDrive drive;
  const std::string log = drive.Host(u8"net günlüğü.log");
  TScopedVariable logVariable("ZELVORA_NET_LOG", log);
  // Before the system's net: the program's folder is searched first.
  EXPECT_GT(WinExec("net stop mssqlserver"), 31u);
  EXPECT_GT(WinExec(u8"net start \"İlaç Stok.txt\" ŞUBE"), 31u);
  EXPECT_EQ(NetCommands(fs::u8path(log), 2),
            (std::vector<std::string>{"stop mssqlserver", u8"start İlaç Stok.txt ŞUBE"}));
}

TEST(ProcessesWin32, WinExecNeitherWaitsNorPassesHandlesOn) {
  TTempDrive drive;
  // An exclusive handle the runtime makes inheritable.
  const std::wstring held = WideOf(drive.Host("held.txt"));
  int file = -1;
  ASSERT_EQ(_wsopen_s(&file, held.c_str(), _O_CREAT | _O_RDWR, _SH_DENYRW, _S_IREAD | _S_IWRITE),
            0);
  const fs::path program = SleeperNamed(fs::u8path(drive.Host("programs")), "Plimtor.exe");
  EXPECT_GT(WinExec(Quoted(program) + " 30"), 31u);
  // Back before the program ends (it would wait its 30 s).
  EXPECT_EQ(IdsNamed("Plimtor.exe").size(), 1u);
  _close(file);
  // Had the program got our handle, the file would still be held.
  int again = -1;
  EXPECT_EQ(_wsopen_s(&again, held.c_str(), _O_RDWR, _SH_DENYRW, 0), 0);
  if (again >= 0) _close(again);
  StopAll("Plimtor.exe");
}

TEST(ProcessesWin32, WinExecAnswersWhyAProgramCannotStart) {
  TTempDrive drive;
  drive.Write("notes.txt", "not a program");
  const struct {
    std::string CommandLine;
    uint32_t Expected;
  } cases[] = {
      {Quoted(fs::u8path(drive.Host("missing.exe"))), 2},  // ERROR_FILE_NOT_FOUND
      {Quoted(fs::u8path(drive.Host("notes.txt"))), 11},   // ERROR_BAD_FORMAT
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine);
    EXPECT_EQ(WinExec(c.CommandLine), c.Expected);
  }
}

TEST(ProcessesWin32, ModuleFileNameIsThisProgramsFile) {
  const std::string name = GetModuleFileName();
  ASSERT_GE(name.size(), 3u);
  EXPECT_EQ(name.substr(1, 2), ":\\");
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(name)));
  EXPECT_EQ(fs::u8path(name).extension(), ".exe");
}

TEST(ProcessesWin32, VersionWordIsAnNtVersion) {
  const uint32_t version = GetVersion();
  EXPECT_GE(version & 0xFF, 6u);         // Vista or later
  EXPECT_EQ(version & 0x80000000u, 0u);  // NT
}
