// What lets a backup be trusted when nobody watches: the archive read back
// before the service starts again, the exit status of the unattended mode,
// the run log and the free-space check before anything is stopped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/BinaryTableFormat.h"
#include "desktop/FreeSpaceUnit.h"
#include "platform/MemTable.h"
#include "tests/backup/VozidirProcess.h"
#include "tests/backup/WizardFixture.h"

namespace {

const std::string kArchive = "Zelvora/Yedek/202403070905.zip";
const std::string kArchivePath = "C:\\Zelvora\\Yedek\\202403070905.zip";

// Flips one byte of the first entry's data, past its cipher header.
void FlipFirstEntryByte(const std::string& hostPath) {
  // The stream is closed before FlipHostFileByte opens the same file, so the two handles never
  // overlap.
  std::fstream file(hostPath, std::ios::binary | std::ios::in | std::ios::out);
  unsigned char header[30] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  ASSERT_TRUE(file.good());
  // Reads the ZIP local file header: bytes 26 to 27 hold the name length and 28 to 29 the extra
  // field length, both little-endian.
  const long name = header[26] | header[27] << 8;
  const long extra = header[28] | header[29] << 8;
  // Bytes 18 to 21 hold the compressed size; only the three low bytes are read here.
  const long compressed = header[18] | header[19] << 8 | header[20] << 16;
  // An ASSERT in a void helper only returns from the helper, so the caller goes on with an
  // unchanged file. More than 40 bytes of data keeps the middle well inside the entry.
  ASSERT_GT(compressed, 40);
  // Skips the 30-byte header, the name, the extra field and the 12-byte cipher header, then lands
  // halfway into the entry's data. For example, name 18, extra 0 and compressed 1000 give 30 + 18
  // + 0 + 12 + 500 = 560.
  const long at = 30 + name + extra + 12 + compressed / 2;
  file.close();
  FlipHostFileByte(hostPath, at, 0x5A);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Index of the first record of `operation` with `value` from `from` on, or -1.
long FindRecord(const std::vector<THeadlessRecord>& records, size_t from,
                const std::string& operation, const std::string& value) {
  // Starts at `from`, so a caller can search only the records that came after a known point.
  for (size_t i = from; i < records.size(); ++i) {
    if (records[i].Operation == operation && records[i].Value == value) return long(i);
  }
  return -1;
}

}  // namespace

// The archive is damaged from the OnArchiveClosed hook, after it is written and before it is read
// back, so only the verification can find the damage.
TEST_F(WizardTest, AnArchiveDamagedBeforeItsVerificationFailsTheUnattendedRun) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", WordBytes(60000, 1));
  Drive.Write("Zelvora/Data/b.ldf", NoiseBytes(3000, 2));
  TRecordingNet net(Drive);
  // Starting with "7384" puts the form in the unattended mode, which ends with an exit code
  // instead of waiting at the window.
  Start({"7384"}, "engine");
  Form->OnArchiveClosed = [this](const std::string& path) {
    EXPECT_EQ(path, kArchivePath);
    FlipFirstEntryByte(Drive.Host(kArchive));
  };
  Run();

  const std::vector<std::string> boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 is a starts-with test: the message must begin with the archive path and
  // then the first damaged entry.
  EXPECT_EQ(boxes[0].rfind("Zelvora Yedek|stop|Yedek arşivi doğrulanamadı: " + kArchivePath +
                               "\nZelvora/Data/a.mdf: ",
                           0),
            0u)
      << boxes[0];
  // Only the damaged entry is named, even though b.ldf is also in the archive.
  EXPECT_EQ(boxes[0].find("b.ldf"), std::string::npos) << boxes[0];
  EXPECT_TRUE(Form->Closed());
  EXPECT_EQ(Form->ExitCode(), TAnaForm::kExitBackupFailed);
  EXPECT_EQ(Form->Caption("sButton2"), "Son");
  EXPECT_FALSE(Form->ControlShowing("sLabel3"));
  // The service was started again after the failure.
  EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(log.size(), 1u);
  // bytes=63000 is the sum of the two data files, 60000 + 3000.
  EXPECT_EQ(log[0].rfind("2024-03-07 09:05:30 backup archive=\"" + kArchivePath +
                             "\" files=2 bytes=63000 duration=",
                         0),
            0u)
      << log[0];
  EXPECT_TRUE(Contains(log[0], " result=FAILED error=\"Yedek arşivi doğrulanamadı: " +
                                   kArchivePath + "; Zelvora/Data/a.mdf: "))
      << log[0];
}

// A run with nothing damaged must end with kExitOk, with no message box and with one log line
// appended after the existing one.
TEST_F(WizardTest, AVerifiedUnattendedRunExitsWithZeroAndLogsItsFigures) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", WordBytes(120000, 3));
  Drive.Write("Zelvora/Data/b.ldf", NoiseBytes(5000, 4));
  // An empty file still counts: it raises files to 3 and adds 0 bytes.
  Drive.Write("Zelvora/Data/boş.dat", "");
  Drive.Write("Zelvora/Vozidir.log", "an earlier line\r\n");
  Start({"7384"}, "engine");
  size_t recordsAtClose = 0;
  // Notes how many backend records existed when the archive closed, so the meter search below
  // starts there.
  Form->OnArchiveClosed = [&](const std::string&) { recordsAtClose = Backend->Records().size(); };
  Run();

  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_TRUE(Form->Closed());
  EXPECT_EQ(Form->ExitCode(), TAnaForm::kExitOk);
  // The verification moved AbMeter1 forward to its end between the closed
  // archive and the pause before the service starts.
  const std::vector<THeadlessRecord>& records = Backend->Records();
  ASSERT_GT(recordsAtClose, 0u);
  // The 1000 ms pause marks the end of the window. ASSERT_GT also rules out the -1 that FindRecord
  // returns when no such pause exists.
  const long start = FindRecord(records, recordsAtClose, "sleep", "1000");
  ASSERT_GT(start, 0);
  std::vector<int> meter;
  for (long i = long(recordsAtClose); i < start; ++i) {
    const THeadlessRecord& r = records[size_t(i)];
    if (r.Control == "AbMeter1" && r.Operation == "gauge") meter.push_back(std::stoi(r.Value));
  }
  // From empty, forward, to the end (a full meter draws empty again).
  ASSERT_GE(meter.size(), 4u);
  EXPECT_EQ(meter.front(), 0);
  // The last value is left out because a full meter is drawn back as 0.
  EXPECT_TRUE(std::is_sorted(meter.begin(), meter.end() - 1));
  EXPECT_GT(meter[meter.size() - 2], 50);
  EXPECT_EQ(meter.back(), 0);

  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "an earlier line");
  // The virtual clock ran through the fixed pauses: 2 x 500, 5000, 3 x 10, 1000 ms.
  EXPECT_EQ(log[1], "2024-03-07 09:05:30 backup archive=\"" + kArchivePath +
                        "\" files=3 bytes=125000 duration=7.030s result=OK");
}

// Without "7384" the run is driven by hand: the settings are edited in memory, then sButton2 is
// clicked twice to start the backup.
TEST_F(WizardTest, TheSecondCopyIsVerifiedAndLogged) {
  MakeSuiteFolders();
  Drive.MakeFolder("Kopya");
  Drive.Write("Zelvora/Data/a.mdf", WordBytes(20000, 5));
  Start({}, "engine");
  TMemTable& settings = Form->YedekDB();
  settings.Edit();
  settings.FieldByName("ikinci").SetAsString("True");
  settings.FieldByName("ikinciyol").SetAsString("C:\\Kopya");
  settings.Post();
  Form->Show();
  Form->Click("sButton2");
  Form->Click("sButton2");
  EXPECT_TRUE(MessageBoxes().empty());
  // The second copy must be byte for byte the same as the main archive.
  EXPECT_EQ(Drive.Read("Kopya/202403070905.zip"), Drive.Read(kArchive));
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(Contains(log[0], " backup archive=\"" + kArchivePath + "\" files=1 bytes=20000 "));
  // The second copy has its own line, stamped after the backup line, with a file count but no byte
  // count.
  EXPECT_EQ(log[1],
            "2024-03-07 09:05:37 second copy archive=\"C:\\Kopya\\202403070905.zip\" "
            "files=1 duration=0.050s result=OK");
}

TEST_F(WizardTest, AFailedSecondCopyIsLoggedAndFailsTheUnattendedRun) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "a");
  // The first start is only used to change the settings and save them to kSettingsFile. The second
  // start, unattended, reads them back.
  Start({});
  TMemTable& settings = Form->YedekDB();
  settings.Edit();
  settings.FieldByName("ikinci").SetAsString("True");
  // C:\Yok is never created, so copying into it fails with the system's path error.
  settings.FieldByName("ikinciyol").SetAsString("C:\\Yok");
  settings.Post();
  Form->YedekFormat().SaveToFile(settings, TAnaForm::kSettingsFile);
  Start({"7384"});
  Run();
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{
                                "Zelvora Yedek|stop|The system cannot find the path specified."});
  EXPECT_EQ(Form->ExitCode(), TAnaForm::kExitBackupFailed);
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(log.size(), 2u);
  // The main backup itself succeeded. Only the copy's failure turns the exit code into
  // kExitBackupFailed.
  EXPECT_TRUE(Contains(log[0], " result=OK"));
  EXPECT_TRUE(Contains(log[1], " second copy archive=\"C:\\Yok\\202403070905.zip\" duration="));
  EXPECT_TRUE(Contains(log[1], " result=FAILED error=\"The system cannot find the path specified"));
}

// The check's logic on every machine: the free space comes from the test.
TEST_F(WizardTest, TheFreeSpaceCheckRefusesARunBeforeStoppingAnything) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", NoiseBytes(70000, 6));
  Drive.Write("Zelvora/Data/b.ldf", WordBytes(1000, 7));
  // The needed space is derived from the suite's data file sizes. The cases sit just below, at and
  // around this figure.
  const int64_t bound = SuiteArchiveSizeBound(SuiteDataFileSizes());
  ASSERT_GT(bound, 71000);
  const struct {
    const char* name;
    int64_t free;
    bool refused;
  } cases[] = {
      {"one byte short", bound - 1, true},
      {"nothing free", 0, true},
      {"exactly enough", bound, false},
      {"unknown", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Archive, run log and net log are removed each round, so every case starts with empty files
    // and expects exactly one log line.
    std::filesystem::remove(Drive.Host(kArchive));
    std::filesystem::remove(Drive.Host("Zelvora/Vozidir.log"));
    std::filesystem::remove(Drive.Host("net.log"));
    TRecordingNet net(Drive);
    // A live process with the suite's name lets the test see whether the run stopped it.
    TNamedProcess suite("Plimctl.exe");
    ASSERT_TRUE(suite.Ready());
    Start({"7384"}, "engine");
    std::vector<std::string> asked;
    // The query replaces the real free-space lookup. It must be asked exactly once, for the backup
    // folder.
    Form->SetFreeSpaceQuery([&](const std::string& path) {
      asked.push_back(path);
      return c.free;
    });
    const size_t sleepsBefore = Clock.Sleeps().size();
    Run();
    EXPECT_EQ(asked, std::vector<std::string>{"C:\\Zelvora\\Yedek"});
    // "exactly enough" passes, so a run is refused only when the free space is strictly less than
    // the bound.
    EXPECT_EQ(Form->ExitCode(), c.refused ? TAnaForm::kExitBackupFailed : TAnaForm::kExitOk);
    EXPECT_EQ(Drive.Exists(kArchive), !c.refused);
    const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
    ASSERT_EQ(log.size(), 1u);
    if (!c.refused) {
      EXPECT_TRUE(Contains(log[0], " result=OK"));
      continue;
    }
    const std::string text = Format(
        "Yedek klasörünün sürücüsünde yeterli boş alan yok: C:\\Zelvora\\Yedek için %lld bayt "
        "gerekli, %lld bayt boş. Hiçbir program ve hizmet durdurulmadı",
        static_cast<long long>(bound), static_cast<long long>(c.free));
    EXPECT_EQ(MessageBoxes(), std::vector<std::string>{"Zelvora Yedek|stop|" + text + "."});
    // Nothing was stopped: no process, no service, no pause.
    EXPECT_TRUE(suite.Running());
    EXPECT_TRUE(net.Commands(0).empty());
    // Only the pauses taken after Run began are compared. A refused run takes just the 500 and 50
    // ms pauses and none of those that follow a stop.
    EXPECT_EQ(
        std::vector<uint32_t>(Clock.Sleeps().begin() + long(sleepsBefore), Clock.Sleeps().end()),
        (std::vector<uint32_t>{500, 50}));
    EXPECT_EQ(Form->Caption("sButton2"), "Son");
    // The clock went on from case to case: the line after its date and time.
    EXPECT_EQ(log[0].substr(20),
              "backup archive=\"" + kArchivePath +
                  "\" files=2 bytes=71000 duration=0.000s result=FAILED error=\"" + text + "\"");
  }
}


// The real query on a nearly full drive.
TEST_F(WizardTest, ANearlyFullDriveRefusesTheRun) {
  // Mounts a 64k tmpfs. The 200000 bytes of data cannot fit there, so the real free-space query
  // must refuse the run.
  TSmallDrive small("64k");
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", NoiseBytes(200000, 8));
  TRecordingNet net(Drive);
  TNamedProcess suite("Plimctl.exe");
  ASSERT_TRUE(suite.Ready());
  Start({}, "engine");
  Form->Show();
  Form->Click("sButton2");
  Form->SetCaption("sEdit1", "D:\\");
  Form->Click("sButton2");
  const std::vector<std::string> boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Contains(boxes[0], "yeterli boş alan yok: D:\\ için ")) << boxes[0];
  EXPECT_TRUE(suite.Running());
  EXPECT_TRUE(net.Commands(0).empty());
  // The small drive stays empty: the refusal comes before any archive file is created.
  EXPECT_TRUE(std::filesystem::is_empty(small.Folder()));
  EXPECT_EQ(Form->Caption("sButton2"), "Son");
}

// The statuses the scheduler sees, from the built program.
TEST(VozidirExitStatus, ZeroOneAndTwoAsTheNightWent) {
  // Runs the built program as a child process. The status is 0 for success, 1 for a failed backup
  // and 2 for a failed start-up, and it is 0 whenever the run is not unattended.
  TTempDrive drive;
  drive.Write("Zelvora/Data/a.mdf", WordBytes(30000, 9));
  drive.Write("Zelvora/Data/b.ldf", "bb");
  TRecordingNet net(drive);

  const TProgramRun ok = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "");
  EXPECT_EQ(ok.Status, 0) << ok.Output;
  const std::vector<std::string> first = LogLines(drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(Contains(first[0], " backup archive=\"C:\\Zelvora\\Yedek\\")) << first[0];
  // bytes=30002 is 30000 + 2 from the two data files.
  EXPECT_TRUE(Contains(first[0], ".zip\" files=2 bytes=30002 duration=")) << first[0];
  EXPECT_TRUE(Contains(first[0], " result=OK")) << first[0];

  // A second folder that does not exist: the copy fails, the backup with it.
  TMemTable settings;
  TBinaryTableFormat format;
  // The program's saved settings are loaded, edited and saved back, so the next run picks up the
  // failing second folder.
  format.LoadFromFile(settings, "C:\\Zelvora\\Vozidir.zvr");
  settings.Edit();
  settings.FieldByName("ikinci").SetAsBoolean(true);
  settings.FieldByName("ikinciyol").SetAsString("C:\\Yok");
  settings.Post();
  format.SaveToFile(settings, "C:\\Zelvora\\Vozidir.zvr");
  const TProgramRun failed = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "");
  EXPECT_EQ(failed.Status, 1) << failed.Output;
  EXPECT_TRUE(Contains(failed.Output,
                       "message box [Zelvora Yedek] (stop): The system cannot "
                       "find the path specified."))
      << failed.Output;
  // The last 15 characters must be exactly "AnaForm closed\n": the form closes itself after the
  // failure.
  EXPECT_EQ(failed.Output.substr(failed.Output.size() - 15), "AnaForm closed\n");
  // The same failure with someone at the window ends with 0.
  const TProgramRun seen = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR),
                                      "press sButton2\npress sButton2\npress sButton2\n");
  EXPECT_EQ(seen.Status, 0) << seen.Output;
  EXPECT_TRUE(Contains(seen.Output, "The system cannot find the path specified.")) << seen.Output;

  // A backup folder that cannot be made: start-up failed.
  std::filesystem::remove_all(drive.Host("Zelvora/Yedek"));
  // A plain file where the backup folder should be makes the folder impossible to create, so
  // start-up fails and is logged as its own line.
  drive.Write("Zelvora/Yedek", "a file in the way");
  const TProgramRun broken = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR, "7384"), "");
  EXPECT_EQ(broken.Status, 2) << broken.Output;
  EXPECT_TRUE(Contains(broken.Output, "I/O error 183.")) << broken.Output;
  EXPECT_TRUE(Contains(LogLines(drive, "Zelvora/Vozidir.log").back(),
                       " start-up duration=0.000s result=FAILED"));
  // The same start-up failure without "7384" still ends with status 0.
  const TProgramRun brokenSeen = RunProgram(drive, ProgramCommand(ZELVORA_VOZIDIR), "");
  EXPECT_EQ(brokenSeen.Status, 0) << brokenSeen.Output;
}
