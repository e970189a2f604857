// Restorekeep as a process against real faults: a backup holding the run
// lock, a restore killed at each stage of its work, and a restore whose
// safety archive finds this minute's name taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "tests/backup/VozidirProcess.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kPassword = "735296482913572";
const std::string kRestoreNewest = "press sButton2\npress sButton2\npress sButton2\n";
const std::string kBusy =
    "Başka bir yedekleme ya da geri yükleme çalışıyor; aynı anda yalnızca biri çalışabilir. "
    "O bittikten sonra yeniden deneyin";
// Incompressible and 20 times what the swap stream keeps in memory: it is
// archived and extracted in many steps. The killed restores are stepped one
// system call at a time, so it need not be big enough to take long (and the
// oracle decrypts at a few MB a second).
constexpr size_t kBigSize = 2u << 20;
const std::string kBigName = "İlaçlar.mdf";
const std::string kStaging = "Zelvora/Data/~Restorekeep";

std::vector<std::string> Archives(const TTempDrive& drive) {
  return NamesLike(drive, "Zelvora/Yedek", "", ".zip");
}

// Every entry of a host folder: a file with its bytes, a folder as "<folder>".
std::map<std::string, std::string> FolderEntries(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : ReadHostFile(entry.path().string());
  }
  return entries;
}

// Data backed up by the first run, then changed so that a restore replaces
// two files, adds one and leaves one alone.
void WriteBackedUpData(const TTempDrive& drive) {
  drive.Write("Zelvora/Data/" + kBigName, NoiseBytes(kBigSize, 1));
  drive.Write("Zelvora/Data/satış.ldf", WordBytes(50000, 2));
  drive.Write("Zelvora/Data/boş.dat", "");
}
void ChangeData(const TTempDrive& drive) {
  drive.Write("Zelvora/Data/" + kBigName, NoiseBytes(kBigSize, 3));
  drive.Write("Zelvora/Data/satış.ldf", WordBytes(20000, 4));
  std::filesystem::remove(drive.Host("Zelvora/Data/boş.dat"));
  drive.Write("Zelvora/Data/yeni.txt", "added");
}

// A copy of the data folder's files, outside the suite.
std::string CopyOfData(const TTempDrive& drive) {
  const std::string copy = drive.Host("before");
  std::filesystem::create_directories(copy);
  std::filesystem::copy(drive.Host("Zelvora/Data"), copy);
  return copy;
}

// The archive name of the last backup line of Vozidir.log; empty when none.
std::string ArchiveOfLastBackup(const TTempDrive& drive) {
  const std::string field = " backup archive=\"C:\\Zelvora\\Yedek\\";
  std::string name;
  for (const std::string& line : LogLines(drive, "Zelvora/Vozidir.log")) {
    const size_t at = line.find(field);
    if (at == std::string::npos) continue;
    const size_t start = at + field.size();
    name = line.substr(start, line.find('"', start) - start);
  }
  return name;
}

// Seconds into the minute of the real clock.
int SecondOfMinute(TDateTime when) {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(when, hour, minute, second, millisecond);
  return second;
}

}  // namespace

TEST(RestorekeepFault, GivesWayWhileVozidirRunsAndRunsOnceTheHolderIsKilled) {
  TTempDrive drive;
  drive.Write("Zelvora/Data/İlaçlar.mdf", NoiseBytes(100000, 5));
  TRecordingNet net(drive);
  ASSERT_EQ(RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "").Status, 0);
  drive.Write("Zelvora/Data/İlaçlar.mdf", "changed");

  // Interactive, it waits on page 1 for someone to press "İleri".
  std::filesystem::remove(drive.Host("Zelvora/Vozidir.zvr"));
  TBackgroundProgram vozidir(drive, ProgramCommand(ZELVORA_VOZIDIR), "");
  // Past the lock it writes its settings anew.
  ASSERT_TRUE(WaitUntil([&] { return drive.Exists("Zelvora/Vozidir.zvr"); }));
  ASSERT_TRUE(vozidir.Running()) << vozidir.Output();

  const TProgramRun refused =
      RunProgram(drive, ProgramCommand(ZELVORA_RESTOREKEEP), kRestoreNewest);
  EXPECT_EQ(refused.Status, 0);
  // The box, and nothing of the window: it never showed.
  EXPECT_EQ(refused.Output, "message box [Restorekeep] (stop): " + kBusy + ".\n");
  EXPECT_EQ(drive.Read("Zelvora/Data/İlaçlar.mdf"), "changed");
  // No safety archive, no restore.
  EXPECT_EQ(Archives(drive).size(), 1u);
  EXPECT_TRUE(LogLines(drive, "Zelvora/Restorekeep.log").empty());

  vozidir.Kill();
  const TProgramRun restore =
      RunProgram(drive, ProgramCommand(ZELVORA_RESTOREKEEP), kRestoreNewest);
  EXPECT_EQ(restore.Status, 0);
  EXPECT_NE(restore.Output.find("AnaForm.sLabel3: Geri yükleme başarıyla tamamlandı."),
            std::string::npos)
      << restore.Output;
  EXPECT_EQ(drive.Read("Zelvora/Data/İlaçlar.mdf"), NoiseBytes(100000, 5));
  // The backup, then the restore; the holder never touched the service.
  EXPECT_EQ(net.Commands(4), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver",
                                                       "stop mssqlserver", "start mssqlserver"}));
}

// Killed with SIGKILL at a point of its work, a restore is undone by the next
// program to start (here the backup) unless it had passed its commit point:
// the data folder is then as before the restore or as restored, never a mix.
TEST(RestorekeepFault, KilledRestoreIsUndoneByTheNextProgram) {
  if (!HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "needs unzip and python3";
  enum class TData { Before, Mixed, Restored };
  struct TKillPoint {
    const char* Name;
    // Holds once the killed restore has got there.
    std::function<bool(const TTempDrive&)> Reached;
    TData AtKill;
    TData AfterNextStart;
  };
  const auto exists = [](const TTempDrive& drive, const std::string& relative) {
    return drive.Exists(kStaging + "/" + relative);
  };
  const auto empty = [](const TTempDrive& drive, const std::string& relative) {
    return drive.List(kStaging + "/" + relative).empty();
  };
  const std::vector<TKillPoint> points = {
      {"writing the safety archive",
       [](const TTempDrive& drive) {
         for (const std::string& name : NamesLike(drive, "Zelvora/Yedek", "ABZ", ".TMP"))
           if (HostFileSize(drive.Host("Zelvora/Yedek/" + name)) > kBigSize / 4) return true;
         return false;
       },
       TData::Before, TData::Before},
      {"extracting the big file into the staging folder",
       [](const TTempDrive& drive) {
         // Each entry is written under a temporary name, then renamed.
         for (const std::string& name : NamesLike(drive, kStaging + "/new", "ABX", ".TMP")) {
           const std::uintmax_t size = HostFileSize(drive.Host(kStaging + "/new/" + name));
           if (size > kBigSize / 4 && size < kBigSize) return true;
         }
         return false;
       },
       TData::Before, TData::Before},
      {"moving the files in, the first replaced file moved aside",
       [&](const TTempDrive& drive) { return exists(drive, "commit.lst") && !empty(drive, "old"); },
       TData::Mixed, TData::Before},
      {"every file moved in, the journal not yet removed",
       [&](const TTempDrive& drive) {
         return exists(drive, "commit.lst") && exists(drive, "new") && empty(drive, "new");
       },
       TData::Restored, TData::Before},
      {"past the commit point, the replaced files not yet removed",
       [&](const TTempDrive& drive) {
         return exists(drive, "old") && !exists(drive, "commit.lst") && !empty(drive, "old");
       },
       TData::Restored, TData::Restored},
  };
  for (const TKillPoint& point : points) {
    SCOPED_TRACE(point.Name);
    TTempDrive drive;
    WriteBackedUpData(drive);
    std::map<std::string, std::string> restored = FolderEntries(drive.Host("Zelvora/Data"));
    TRecordingNet net(drive);
    ASSERT_EQ(RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "").Status, 0);
    ChangeData(drive);
    const std::map<std::string, std::string> before = FolderEntries(drive.Host("Zelvora/Data"));
    // The restore replaces and adds, and leaves the file the backup lacks.
    restored["yeni.txt"] = before.at("yeni.txt");
    const auto holds = [&](TData state) {
      std::map<std::string, std::string> data = FolderEntries(drive.Host("Zelvora/Data"));
      data.erase("~Restorekeep");
      if (state == TData::Mixed) return data != before && data != restored;
      return data == (state == TData::Before ? before : restored);
    };

    TBackgroundProgram killed(drive, ProgramCommand(ZELVORA_RESTOREKEEP), kRestoreNewest,
                              TBackgroundProgram::TMode::Traced);
    if (killed.TraceRefused()) GTEST_SKIP() << "tracing a process is not permitted here";
    killed.CloseInput();
    ASSERT_TRUE(killed.RunUntil([&] { return point.Reached(drive); })) << killed.Output();
    killed.Kill();
    EXPECT_TRUE(point.Reached(drive));
    EXPECT_TRUE(holds(point.AtKill));

    const TProgramRun run = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_FALSE(drive.Exists(kStaging));
    EXPECT_TRUE(holds(point.AfterNextStart));
    const std::string made = ArchiveOfLastBackup(drive);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(CompareArchiveWithFolder(drive.Host("Zelvora/Yedek/" + made),
                                       drive.Host("Zelvora/Data"), kPassword),
              "");
    // Nothing half made is left: every archive is whole, no temporary one stays.
    for (const std::string& archive : Archives(drive))
      EXPECT_TRUE(UnzipAccepts(drive.Host("Zelvora/Yedek/" + archive), kPassword)) << archive;
    EXPECT_TRUE(NamesLike(drive, "Zelvora/Yedek", "ABZ", ".TMP").empty());
    EXPECT_TRUE(NamesLike(drive, "Zelvora/Temp", "VMS", ".TMP").empty());
  }
}

// Restorekeep lists the backups by name and restores the last: here the one
// Vozidir made this very minute. Its safety archive cannot take that name, so
// it waits for the next minute; the backup is never opened for writing.
TEST(RestorekeepFault, SafetyArchiveOfARestoreThisMinuteTakesALaterMinute) {
  if (!HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "needs unzip and python3";
  TSystemClock clock;
  // Both programs, virtual pauses included, must run within one minute of
  // the real clock; a run that crossed into the next is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(WaitUntil([&] { return SecondOfMinute(clock.Now()) < 40; }));
    const TDateTime start = clock.Now();
    TTempDrive drive;
    drive.Write("Zelvora/Data/İlaçlar.mdf", NoiseBytes(150000, 6));
    drive.Write("Zelvora/Data/satış.ldf", WordBytes(8000, 7));
    TRecordingNet net(drive);
    ASSERT_EQ(RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "").Status, 0);
    const std::vector<std::string> backups = Archives(drive);
    ASSERT_EQ(backups.size(), 1u);
    const std::string backupPath = drive.Host("Zelvora/Yedek/" + backups[0]);
    const std::string backupBytes = ReadHostFile(backupPath);
    drive.Write("Zelvora/Data/satış.ldf", "changed");
    drive.Write("Zelvora/Data/yeni.txt", "added");
    const std::string before = CopyOfData(drive);

    const TProgramRun restore =
        RunProgram(drive, ProgramCommand(ZELVORA_RESTOREKEEP), kRestoreNewest);
    const TDateTime end = clock.Now();
    const auto minuteOf = [](TDateTime when) { return std::floor(when * 24 * 60); };
    if (minuteOf(start) != minuteOf(end + 10.0 / 86400)) continue;

    EXPECT_EQ(restore.Status, 0);
    EXPECT_NE(restore.Output.find("AnaForm.sLabel3: Geri yükleme başarıyla tamamlandı."),
              std::string::npos)
        << restore.Output;
    EXPECT_TRUE(ReadHostFile(backupPath) == backupBytes) << "the restored backup changed";
    const std::vector<std::string> archives = Archives(drive);
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_EQ(archives[0], backups[0]);
    const std::string safety = drive.Host("Zelvora/Yedek/" + archives[1]);
    EXPECT_TRUE(UnzipAccepts(safety, kPassword));
    EXPECT_EQ(CompareArchiveWithFolder(safety, before, kPassword), "");
    // The restore put back what the backup holds; the file it does not hold stays.
    EXPECT_EQ(drive.Read("Zelvora/Data/satış.ldf"), WordBytes(8000, 7));
    EXPECT_EQ(drive.Read("Zelvora/Data/yeni.txt"), "added");

    bool waited = false;
    for (const std::string& line : LogLines(drive, "Zelvora/Restorekeep.log")) {
      waited = waited || (line.find(" wait for next minute archive=\"C:\\Zelvora\\Yedek\\" +
                                    backups[0] + "\"") != std::string::npos &&
                          line.find("result=OK") != std::string::npos);
    }
    EXPECT_TRUE(waited);
    return;
  }
  FAIL() << "every attempt crossed into the next minute";
}
