// Restores that hold up: room is checked before anything stops, a read-only
// data file is replaced like any other, a backup of this very minute stays
// as it is beside a safety archive of its own, the window moves while the
// safety archive is written, and the log counts what was really restored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/KillProcessUnit.h"
#include "tests/backup/VozidirProcess.h"
#include "tests/restore/RestoreFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The same button pressed three times walks the wizard through its pages, the restore and its
// close, as the Qt window test does by clicks.
const char* const kAllPresses = "press sButton2\npress sButton2\npress sButton2\n";
// Used only to open safety archives in CompareArchiveWithFolder.
const std::string kPassword = "735296482913572";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(RestoreTest, TooLittleRoomOnEitherDriveStopsNothing) {
  struct TCase {
    const char* Label;
    int64_t BackupDriveFree;  // D:, where the safety archive goes
    int64_t DataDriveFree;    // C:, where the entries are extracted
    const char* Box;
  };
  // Each case leaves one drive short and the other ample (1 << 40 bytes). D: gets 100 bytes in the
  // first case, and C: gets 50000 in the second, less than the 100000-byte a.mdf to be extracted.
  const TCase cases[] = {
      {"the backup folder's drive", 100, int64_t(1) << 40,
       "Yedek klasörünün sürücüsünde yeterli boş alan yok: D:\\ için "},
      {"the data folder's drive", int64_t(1) << 40, 50000,
       "Veri klasörünün sürücüsünde yeterli boş alan yok: C:\\Zelvora\\Data için "},
  };
  // A 1m tmpfs stands in as D:, and the test is skipped when it cannot be mounted.
  TSmallDrive backupDrive("1m");
  if (!backupDrive.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", NoiseBytes(100000, 1));
  MakeArchive("D:\\202401151230.zip", {"a.mdf"});
  Drive.Write("Zelvora/Data/a.mdf", "now");
  TRecordingNet net(Drive);
  // A process under the restore's first process name; it must still run afterwards, showing
  // nothing was stopped before the space check failed.
  TNamedProcess suite(RestoreProcessNames()[0]);
  ASSERT_TRUE(suite.Ready());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Start();
    Form->Show();
    Form->Click("sButton2");
    Form->SetCaption("sEdit1", "D:\\");
    Form->FillBackupList();
    // Any path starting with "D:" gets the backup drive's free space, and every other path gets
    // the data drive's. The data folder C:\Zelvora\Data thus takes the second value.
    Form->SetFreeSpaceQuery([&c](const std::string& path) {
      return path.rfind("D:", 0) == 0 ? c.BackupDriveFree : c.DataDriveFree;
    });
    ASSERT_TRUE(Form->Click("sButton2"));
    ASSERT_EQ(MessageBoxes().size(), 1u) << Output.str();
    EXPECT_TRUE(Contains(MessageBoxes()[0], c.Box)) << MessageBoxes()[0];
    EXPECT_TRUE(Contains(MessageBoxes()[0], "Hiçbir program ve hizmet durdurulmadı"));
    EXPECT_TRUE(suite.Running());
    EXPECT_FALSE(fs::exists(Drive.Host("net.log")));
    EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), "now");
    EXPECT_EQ(Drive.List("Zelvora/Data"), std::vector<std::string>{"a.mdf"});
    // The small drive still holds the backup alone, so no safety archive was begun there.
    EXPECT_EQ(fs::directory_iterator(backupDrive.Folder())->path().filename(),
              "202401151230.zip");
    EXPECT_EQ(std::distance(fs::directory_iterator(backupDrive.Folder()), {}), 1);
  }
}

TEST_F(RestoreTest, AReadOnlyDataFileIsReplacedLikeAnyOther) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "backed up");
  Drive.Write("Zelvora/Data/b.ldf", "b backed up");
  // a.mdf loses its owner write bit before archiving, so the archive records it read-only.
  fs::permissions(Drive.Host("Zelvora/Data/a.mdf"), fs::perms::owner_write, fs::perm_options::remove);
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf", "b.ldf"});
  // Twice: the attribute the first restore brings back must not stop the second.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Drive.Write("Zelvora/Data/b.ldf", "b now");
    // The write bit is put back only long enough to change the file, so each round restores over a
    // read-only file.
    fs::permissions(Drive.Host("Zelvora/Data/a.mdf"), fs::perms::owner_write, fs::perm_options::add);
    Drive.Write("Zelvora/Data/a.mdf", "now");
    fs::permissions(Drive.Host("Zelvora/Data/a.mdf"), fs::perms::owner_write, fs::perm_options::remove);
    // Moves the virtual clock on between rounds, so the second round's safety archive does not
    // take the first's name.
    Clock.Advance(60000);
    Start(std::string("press sButton2\nselect 1\npress sButton2\npress sButton2\n"));
    Run();
    EXPECT_TRUE(MessageBoxes().empty()) << MessageBoxes()[0];
    EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), "backed up");
    EXPECT_EQ(Drive.Read("Zelvora/Data/b.ldf"), "b backed up");
    // The restored a.mdf is read-only again, as archived, which is what the second round must cope
    // with.
    EXPECT_EQ(fs::status(Drive.Host("Zelvora/Data/a.mdf")).permissions() & fs::perms::owner_write,
              fs::perms::none);
  }
}

TEST_F(RestoreTest, TheBackupOfThisMinuteStaysAsItIsBesideItsOwnSafetyArchive) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  MakeSuiteFolders();
  // The clock reads 09:05:30, so this backup is named for the current minute. The restore must
  // wait and name its safety archive 202403070906.zip instead of overwriting it.
  Drive.Write("Zelvora/Data/a.mdf", WordBytes(20000, 1));
  Drive.Write("Zelvora/Data/b.ldf", "b");
  MakeArchive("C:\\Zelvora\\Yedek\\202403070905.zip", {"a.mdf", "b.ldf"});
  const std::string backup = Drive.Read("Zelvora/Yedek/202403070905.zip");
  Drive.Write("Zelvora/Data/a.mdf", "as it was before the restore");
  Drive.Write("Zelvora/Data/c.txt", "not in the backup");
  const std::string before = Drive.Host("before");
  fs::create_directories(before);
  fs::copy(Drive.Host("Zelvora/Data"), before);
  Start(kAllPresses);
  Run();
  EXPECT_TRUE(MessageBoxes().empty()) << MessageBoxes()[0];
  EXPECT_EQ(Drive.Read("Zelvora/Yedek/202403070905.zip"), backup);
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), WordBytes(20000, 1));
  EXPECT_EQ(CompareArchiveWithFolder(Drive.Host("Zelvora/Yedek/202403070906.zip"), before,
                                     kPassword),
            "");
  // Three lines in order: the wait for the next minute, the safety archive, then the restore
  // itself.
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Restorekeep.log");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(Contains(log[0], " wait for next minute "
                               "archive=\"C:\\Zelvora\\Yedek\\202403070905.zip\" "))
      << log[0];
  EXPECT_TRUE(Contains(log[1], " safety archive archive=\"C:\\Zelvora\\Yedek\\202403070906.zip\""))
      << log[1];
  // files=2 bytes=20001 counts the restored entries: 20000 bytes of a.mdf plus the one byte of
  // b.ldf; c.txt is not in the backup.
  EXPECT_TRUE(Contains(log[2], " restore archive=\"C:\\Zelvora\\Yedek\\202403070905.zip\" "
                               "files=2 bytes=20001 "))
      << log[2];
}

TEST_F(RestoreTest, TheWindowMovesWhileTheSafetyArchiveIsWritten) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/tiny.txt", "t");
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"tiny.txt"});
  // Data that take a while to pack; the backup holds one tiny entry only, so
  // whatever moves the meter between its ends is the safety archive.
  Drive.Write("Zelvora/Data/big.mdf", WordBytes(2 << 20, 2));
  Start(kAllPresses);
  Run();
  EXPECT_TRUE(MessageBoxes().empty()) << MessageBoxes()[0];
  // Counts gauge updates of sGauge1 strictly between 0 and 100; big.mdf is 2 << 20 = 2097152
  // bytes. More than five such positions show the meter moved during the safety archive rather
  // than jumping from end to end.
  int between = 0;
  for (const THeadlessRecord& r : Backend->Records("gauge")) {
    const int position = std::stoi(r.Value);
    between += r.Control == "sGauge1" && position > 0 && position < 100;
  }
  EXPECT_GT(between, 5);
}
