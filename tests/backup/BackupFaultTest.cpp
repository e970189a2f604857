// Backups that go wrong lose nothing: a drive that fills during the save,
// a data file cut short while it is compressed or gone when its turn comes
// fail the run (status 1, the file named in the log) and leave no archive
// behind, with the database service started again; a settings file that did
// not load is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/BinaryTableFormat.h"
#include "platform/MemTable.h"
#include "tests/backup/WizardFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BackupFaultTest : public WizardTest {
 protected:
  // Runs the unattended backup with the engine and checks what every failed
  // run must leave: status 1, the box, a FAILED backup line naming `error`,
  // the service started again and nothing new in `backupFolder` (host path).
  void RunAndExpectNothingLeft(const std::string& error, const std::string& backupFolder) {
    fs::remove(Drive.Host("net.log"));
    TRecordingNet net(Drive);
    Run();
    EXPECT_EQ(Form->ExitCode(), TAnaForm::kExitBackupFailed);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_TRUE(Contains(MessageBoxes()[0], error)) << MessageBoxes()[0];
    const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(Contains(log.back(), " backup archive=")) << log.back();
    EXPECT_TRUE(Contains(log.back(), "result=FAILED error=\"")) << log.back();
    EXPECT_TRUE(Contains(log.back(), error)) << log.back();
    EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
    EXPECT_TRUE(fs::is_empty(backupFolder)) << "the failed run left something behind";
    EXPECT_TRUE(fs::is_empty(Drive.Host("Zelvora/Temp")));
  }
};

}  // namespace

TEST_F(BackupFaultTest, ADriveThatFillsDuringTheSaveFailsTheRunAndLeavesNothing) {
  TSmallDrive small("256k");
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", NoiseBytes(400000, 1));
  Drive.Write("Zelvora/Data/b.ldf", WordBytes(5000, 2));
  Start({"7384"}, "engine");
  Form->SetCaption("sEdit1", "D:\\");
  // Room at the check, filled by someone else before the save.
  Form->SetFreeSpaceQuery([](const std::string&) { return int64_t(1) << 40; });
  // The save's stream reports the short write.
  RunAndExpectNothingLeft("Stream write error", small.Folder());
}

TEST_F(BackupFaultTest, AFileCutShortWhileItIsCompressedFailsTheRun) {
  for (const char* method : {"deflated", "stored"}) {
    SCOPED_TRACE(method);
    MakeSuiteFolders();
    const bool stored = std::string(method) == "stored";
    Drive.Write("Zelvora/Data/a.mdf", stored ? NoiseBytes(3 << 20, 3) : WordBytes(3 << 20, 3));
    Drive.Write("Zelvora/Data/b.ldf", "b");
    Start({"7384"}, "engine");
    bool cut = false;
    EngineZip->Zip().OnArchiveItemProgress = [&](TAbBaseComponent&, TAbArchiveItem* item,
                                                 uint8_t progress, bool&) {
      if (cut || progress == 0 || !item || !Contains(item->FileName(), "a.mdf")) return;
      fs::resize_file(Drive.Host("Zelvora/Data/a.mdf"), 1 << 20);
      cut = true;
    };
    RunAndExpectNothingLeft("File changed while it was read: C:\\Zelvora\\Data\\a.mdf",
                            Drive.Host("Zelvora/Yedek"));
    EXPECT_TRUE(cut);
    Form.reset();
    fs::remove_all(Drive.Host("Zelvora"));
  }
}

TEST_F(BackupFaultTest, AFileGoneWhenItsTurnComesFailsTheRun) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "a");
  Drive.Write("Zelvora/Data/b.ldf", "b");
  // Listed before the service stops, gone when it is added.
  Clock.OnSleep = [this](uint32_t milliseconds) {
    if (milliseconds == 5000) fs::remove(Drive.Host("Zelvora/Data/b.ldf"));
  };
  Start({"7384"}, "engine");
  RunAndExpectNothingLeft(
      "Cannot open file \"C:\\Zelvora\\Data\\b.ldf\". The system cannot find the file specified",
      Drive.Host("Zelvora/Yedek"));
  Clock.OnSleep = nullptr;
}

TEST_F(BackupFaultTest, ASettingsFileThatDidNotLoadIsNeverWritten) {
  // A table of the suite's other program, saved, then a field type spelled
  // in lower case: the loader knows no such type.
  MakeSuiteFolders();
  Start({});
  TMemTable& settings = Form->YedekDB();
  settings.Edit();
  settings.FieldByName("ikinci").SetAsBoolean(true);
  settings.FieldByName("ikinciyol").SetAsString("E:\\Yedek");
  settings.Post();
  Form->YedekFormat().SaveToFile(settings, TAnaForm::kSettingsFile);
  std::string stored = Drive.Read("Zelvora/Vozidir.zvr");
  const size_t type = stored.find("Boolean");
  ASSERT_NE(type, std::string::npos);
  stored[type] = 'b';
  Drive.Write("Zelvora/Vozidir.zvr", stored);

  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "interactive");
    Start(unattended ? std::vector<std::string>{"7384"} : std::vector<std::string>{}, "engine",
          unattended ? "" : "press sButton2\npress sButton2\n");
    EXPECT_FALSE(Form->YedekDB().Active());
    Run();
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes()[0], "Zelvora Yedek|stop|Unknown field type (boolean).");
    if (!unattended) {
      // The backup itself went through; only the date could not be kept.
      EXPECT_EQ(MessageBoxes().back(),
                "Zelvora Yedek|stop|Cannot perform this operation on a closed dataset.");
      EXPECT_EQ(Drive.List("Zelvora/Yedek").size(), 1u);
    }
    EXPECT_EQ(Drive.Read("Zelvora/Vozidir.zvr"), stored);
  }
}
