// Vozidir as a process against real faults: another program holding the run
// lock, a run killed in the middle of its save, a named pipe among the data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/backup/VozidirProcess.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kPassword = "735296482913572";
const std::string kBusy =
    "Başka bir yedekleme ya da geri yükleme çalışıyor; aynı anda yalnızca biri çalışabilir. "
    "O bittikten sonra yeniden deneyin";
// Incompressible and 20 times what the swap stream keeps in memory: the save
// goes through its swap file and the archive is written in many steps. The
// killed runs are stepped one system call at a time, so it need not be big
// enough to take long (and the oracle decrypts at a few MB a second).
constexpr size_t kBigSize = 2u << 20;

std::vector<std::string> Archives(const TTempDrive& drive) {
  return NamesLike(drive, "Zelvora/Yedek", "", ".zip");
}

void WriteSuiteData(const TTempDrive& drive) {
  drive.Write("Zelvora/Data/İlaç Şubesi.mdf", NoiseBytes(kBigSize, 1));
  drive.Write("Zelvora/Data/güncel_ödeme.ldf", WordBytes(70000, 2));
  drive.Write("Zelvora/Data/boş.dat", "");
}

// Runs `Vozidir 7384` (behind `wrapper`, a command that runs it) and checks
// that it made the one archive of the backup folder, whole, holding exactly
// the ordinary files of the data folder.
void ExpectTheOneBackupOfTheDataFolder(const TTempDrive& drive, const std::string& wrapper = "") {
  const TProgramRun run = RunProgram(drive, wrapper + ProgramCommand(ZELVORA_VOZIDIR, "7384"), "");
  EXPECT_EQ(run.Status, 0) << run.Output;
  const std::vector<std::string> archives = Archives(drive);
  ASSERT_EQ(archives.size(), 1u);
  const std::string archive = drive.Host("Zelvora/Yedek/" + archives[0]);
  EXPECT_TRUE(UnzipAccepts(archive, kPassword));
  EXPECT_EQ(CompareArchiveWithFolder(archive, drive.Host("Zelvora/Data"), kPassword), "");
}

}  // namespace

TEST(VozidirFault, GivesWayWhileRestorekeepRunsAndRunsOnceTheHolderIsKilled) {
  if (!HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "needs unzip and python3";
  TTempDrive drive;
  drive.Write("Zelvora/Data/İlaçlar.mdf", NoiseBytes(300000, 3));
  drive.Write("Zelvora/Data/satış.ldf", WordBytes(5000, 4));
  TRecordingNet net(drive);

  TBackgroundProgram restorekeep(drive, ProgramCommand(ZELVORA_RESTOREKEEP), "");
  // Past the lock it makes the backup folder, then waits on page 1.
  ASSERT_TRUE(WaitUntil([&] { return drive.Exists("Zelvora/Yedek"); }));
  ASSERT_TRUE(restorekeep.Running()) << restorekeep.Output();

  const TProgramRun refused = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "");
  EXPECT_EQ(refused.Status, 1);
  // The box, and nothing of the window: it never showed.
  EXPECT_EQ(refused.Output, "message box [Zelvora Yedek] (stop): " + kBusy + ".\n");
  const std::vector<std::string> log = LogLines(drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" start-up duration="), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(" result=FAILED error=\"" + kBusy + "\""), std::string::npos) << log[0];
  // It gave way before touching anything: no settings, no archive.
  EXPECT_FALSE(drive.Exists("Zelvora/Vozidir.zvr"));
  EXPECT_TRUE(Archives(drive).empty());
  EXPECT_TRUE(restorekeep.Running());

  // The system lets go of a killed holder's lock.
  restorekeep.Kill();
  ExpectTheOneBackupOfTheDataFolder(drive);
  // Only the second run ever touched the service.
  EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
}

// Killed with SIGKILL at a point of its save, a run leaves its reserved
// archive, the swap file and perhaps the engine's temporary archive behind;
// the next run clears them and makes the one archive of its minute.
TEST(VozidirFault, KilledBackupIsClearedByTheNextRun) {
  if (!HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "needs unzip and python3";
  struct TKillPoint {
    const char* Name;
    // Holds once the killed run has got there.
    std::function<bool(const TTempDrive&)> Reached;
  };
  const auto swapFiles = [](const TTempDrive& drive) {
    return NamesLike(drive, "Zelvora/Temp", "VMS", ".TMP");
  };
  const auto tempArchives = [](const TTempDrive& drive) {
    return NamesLike(drive, "Zelvora/Yedek", "ABZ", ".TMP");
  };
  const std::vector<TKillPoint> points = {
      {"compressing into the swap file",
       [&](const TTempDrive& drive) {
         const std::vector<std::string> swap = swapFiles(drive);
         return !swap.empty() && HostFileSize(drive.Host("Zelvora/Temp/" + swap[0])) > kBigSize / 4;
       }},
      {"writing the temporary archive",
       [&](const TTempDrive& drive) {
         const std::vector<std::string> temp = tempArchives(drive);
         return !temp.empty() &&
                HostFileSize(drive.Host("Zelvora/Yedek/" + temp[0])) > kBigSize / 4;
       }},
  };
  for (const TKillPoint& point : points) {
    SCOPED_TRACE(point.Name);
    TTempDrive drive;
    WriteSuiteData(drive);
    TRecordingNet net(drive);

    TBackgroundProgram killed(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "",
                              TBackgroundProgram::TMode::Traced);
    if (killed.TraceRefused()) GTEST_SKIP() << "tracing a process is not permitted here";
    ASSERT_TRUE(killed.RunUntil([&] { return point.Reached(drive); })) << killed.Output();
    killed.Kill();

    // What it left: the files of the save as they were at that point, and the
    // reserved archive, listed in the lock for the next holder.
    EXPECT_TRUE(point.Reached(drive));
    const std::vector<std::string> reserved = Archives(drive);
    ASSERT_EQ(reserved.size(), 1u);
    EXPECT_EQ(HostFileSize(drive.Host("Zelvora/Yedek/" + reserved[0])), 0u);
    EXPECT_EQ(drive.Read("Zelvora/Zelvora.lock"), "C:\\Zelvora\\Yedek\\" + reserved[0] + "\r\n");
    EXPECT_FALSE(swapFiles(drive).empty());
    // A killed run cannot start the service again: it was stopped and stays
    // so until the next run (or someone) starts it.
    EXPECT_EQ(net.Commands(1), std::vector<std::string>{"stop mssqlserver"});

    ExpectTheOneBackupOfTheDataFolder(drive);
    EXPECT_TRUE(tempArchives(drive).empty());
    EXPECT_TRUE(swapFiles(drive).empty());
    EXPECT_EQ(drive.Read("Zelvora/Zelvora.lock"), "");
    EXPECT_EQ(net.Commands(3), (std::vector<std::string>{"stop mssqlserver", "stop mssqlserver",
                                                         "start mssqlserver"}));
  }
}

// A named pipe is no data file: opening it would wait for a writer forever.
TEST(VozidirFault, NamedPipeInTheDataFolderIsLeftOut) {
  if (!HaveTool("unzip") || !HaveTool("python3") || !HaveTool("timeout"))
    GTEST_SKIP() << "needs unzip, python3 and timeout";
  TTempDrive drive;
  drive.Write("Zelvora/Data/İlaçlar.mdf", NoiseBytes(200000, 5));
  drive.Write("Zelvora/Data/satış.ldf", WordBytes(9000, 6));
  ASSERT_EQ(::mkfifo(drive.Host("Zelvora/Data/kuyruk.ldf").c_str(), 0644), 0);
  TRecordingNet net(drive);

  // The oracle wants exactly the ordinary files.
  ExpectTheOneBackupOfTheDataFolder(drive, "timeout 120 env ");
}
