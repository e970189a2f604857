/*
 * Drives the restore program through the fixture's scripted presses, simulated drive and clock. It
 * checks that the program first archives the data folder as it stands, then puts back the selected
 * backup's files all or nothing. The cases cover a plain restore, the safety archive's content, a
 * damaged entry, a backup with another password, an archive name the program does not pick up, a
 * backup named for the current minute, and an archive made by Info-ZIP zip. Cases needing unzip,
 * python3 or zip skip when that tool is missing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Random.h"
#include "tests/backup/VozidirProcess.h"
#include "tests/restore/RestoreFixture.h"

namespace {

// Password handed to the archive checkers and to zip; the archives in these tests are expected to
// open with it.
const std::string kPassword = "735296482913572";

// Letters 'a' to 'w' stepping by 7 mod 23, offset by seed, while size only sets the length. For
// example, Text(3, 1) gives 1, 8, 15, that is "bip". The 23-letter period makes it compress well,
// unlike Noise.
std::string Text(size_t size, char seed) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += char('a' + (i * 7 + size_t(seed)) % 23);
  return text;
}

// Bytes that hardly compress.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = char(seed >> 23);
  }
  return bytes;
}

const char* const kAllPresses = "press sButton2\npress sButton2\npress sButton2\n";

}  // namespace

TEST_F(RestoreTest, RestoresTheSelectedBackupAfterASafetyArchive) {
  if (!HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "needs unzip and python3";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", Text(30000, 1));
  Drive.Write("Zelvora/Data/b.ldf", Text(100, 2));
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf", "b.ldf"});
  // The data now differs three ways: a.mdf changed, b.ldf gone and c.txt new. The restore must
  // bring back the first two and leave c.txt alone.
  Drive.Write("Zelvora/Data/a.mdf", "changed");
  std::filesystem::remove(Drive.Host("Zelvora/Data/b.ldf"));
  Drive.Write("Zelvora/Data/c.txt", "added");
  TRecordingNet net(Drive);

  Start(std::string(kAllPresses) + kAllPresses);
  Run();
  // The streamed message is built only when the expectation fails, that is when a box exists, so
  // [0] is in range.
  EXPECT_TRUE(MessageBoxes().empty()) << MessageBoxes()[0];
  EXPECT_TRUE(Form->Closed());
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), Text(30000, 1));
  EXPECT_EQ(Drive.Read("Zelvora/Data/b.ldf"), Text(100, 2));
  EXPECT_EQ(Drive.Read("Zelvora/Data/c.txt"), "added");
  // The safety archive holds the data folder as it was before the restore.
  const std::string safety = Drive.Host("Zelvora/Yedek/202403070905.zip");
  EXPECT_TRUE(UnzipAccepts(safety, kPassword));
  EXPECT_EQ(Form->Caption("sButton2"), "Son");
  EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
  // List (1 archive), the suite's processes, the service, the safety archive's two files.
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{10, 500, 5000, 10, 10}));
  const std::string out = Output.str();
  EXPECT_NE(out.find("AnaForm.sLabel3: Geri yükleme başarıyla tamamlandı.\\nİyi çalışmalar."),
            std::string::npos);
}

TEST_F(RestoreTest, TheSafetyArchiveHoldsTheStateBeforeTheRestore) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "old");
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf"});
  Drive.Write("Zelvora/Data/a.mdf", "new");
  Drive.Write("Zelvora/Data/d.dat", "d");
  const std::string before = Drive.Host("before");
  std::filesystem::create_directories(before);
  // Copied before Run, so it holds a.mdf "new" plus d.dat for comparison with the safety archive.
  std::filesystem::copy(Drive.Host("Zelvora/Data"), before);
  Start(kAllPresses);
  Run();
  EXPECT_EQ(
      CompareArchiveWithFolder(Drive.Host("Zelvora/Yedek/202403070905.zip"), before, kPassword),
      "");
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), "old");
}

TEST_F(RestoreTest, ADamagedEntryIsNamedAndNothingIsRestored) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", Noise(20000, 3));
  Drive.Write("Zelvora/Data/b.ldf", Text(50, 4));
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf", "b.ldf"});
  // A byte in the middle of a.mdf's data.
  FlipHostFileByte(Drive.Host("Zelvora/Yedek/202401151230.zip"), 200, 0x55);
  // b.ldf now differs from its archived copy, so it shows whether the intact entry was written
  // despite a.mdf's failure.
  Drive.Write("Zelvora/Data/b.ldf", "changed");
  TRecordingNet net(Drive);
  Start(kAllPresses);
  Run();
  ASSERT_EQ(MessageBoxes().size(), 1u);
  const std::string box = MessageBoxes()[0];
  EXPECT_EQ(box.rfind("Restorekeep|stop|Zelvora/Data/a.mdf: ", 0), 0u) << box;
  EXPECT_EQ(box.find("b.ldf"), std::string::npos) << box;
  // All or nothing: the entry that came out whole waits with the others.
  EXPECT_EQ(Drive.Read("Zelvora/Data/b.ldf"), "changed");
  // a.mdf's current bytes equal the archived ones, so this only shows that nothing damaged was
  // written over it.
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), Noise(20000, 3));
  EXPECT_FALSE(Form->ControlShowing("sLabel3"));
  EXPECT_TRUE(Form->ControlShowing("sButton2"));
  EXPECT_EQ(Form->Caption("sButton2"), "Son");
  EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
  EXPECT_TRUE(Form->Closed());  // the third press ended the program
}

TEST_F(RestoreTest, AnArchiveOfAnotherPasswordEndsInTheErrorBoxWithSon) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", Text(20000, 5));
  Drive.Write("Zelvora/Data/b.ldf", Text(20000, 6));
  // A wrong password passes the check byte of one header in 256: a fixed
  // seed gives headers that refuse ours every run.
  SetRandSeed(20241211);
  // The entries are encrypted under a different password, so the program's own password fails on
  // them.
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf", "b.ldf"}, "başka parola");
  Drive.Write("Zelvora/Data/a.mdf", "now");
  TRecordingNet net(Drive);
  Start(kAllPresses);
  Run();
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].rfind("Restorekeep|stop|Zelvora/Data/a.mdf: ", 0), 0u)
      << MessageBoxes()[0];
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), "now");  // nothing restored
  EXPECT_EQ(Drive.Read("Zelvora/Data/b.ldf"), Text(20000, 6));
  EXPECT_EQ(Form->Caption("sButton2"), "Son");
  EXPECT_TRUE(Form->Closed());  // "Son" let the user leave
  EXPECT_FALSE(Form->ControlShowing("sLabel3"));
  // Nothing changed, so the database runs again, and no safety archive of
  // an unchanged folder stands first in the list.
  EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
  EXPECT_EQ(Drive.List("Zelvora/Yedek"), std::vector<std::string>{"202401151230.zip"});
  // The log counts what was restored: nothing.
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Restorekeep.log");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find(" restore archive=\"C:\\Zelvora\\Yedek\\202401151230.zip\" files=0 "),
            std::string::npos)
      << log[1];
}

TEST_F(RestoreTest, ACutNameCannotBeRestored) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "a");
  // A name not made of minute digits: the program ends with a blank file name and stops with a box
  // saying so.
  MakeArchive("C:\\Zelvora\\Yedek\\zelvora_haftalik_yedek_arsivi.zip", {"a.mdf"});
  Start(kAllPresses);
  Run();
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{
                                "Restorekeep|stop|Archive does not exist - FileName is blank."});
  EXPECT_EQ(Form->Caption("sButton2"), "Son");
}

TEST_F(RestoreTest, ASameMinuteBackupRestoresUnchanged) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", Text(5000, 7));
  // Named for the fixture clock's current minute, the name the safety archive would take; its
  // bytes are saved to show the safety step leaves it untouched.
  MakeArchive("C:\\Zelvora\\Yedek\\202403070905.zip", {"a.mdf"});
  const std::string archive = Drive.Read("Zelvora/Yedek/202403070905.zip");
  Drive.Write("Zelvora/Data/a.mdf", "changed");
  Start(kAllPresses);
  Run();
  EXPECT_TRUE(MessageBoxes().empty());
  // The safety archive is the selected one: a.mdf was already in it.
  EXPECT_EQ(Drive.Read("Zelvora/Yedek/202403070905.zip"), archive);
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), Text(5000, 7));
}

TEST_F(RestoreTest, AnInfoZipArchiveRestoresAsWellAsOurOwn) {
  if (!HaveTool("zip")) GTEST_SKIP() << "needs zip";
  MakeSuiteFolders();
  Drive.MakeFolder("src");
  Drive.Write("src/a.mdf", Text(40000, 8));
  Drive.Write("src/b.ldf", "");
  Drive.Write("src/c.dat", Text(10, 9));
  // zip -e encrypts under kPassword, and the empty b.ldf adds an entry with no data. ShellQuote
  // keeps each temporary path one argument.
  ASSERT_EQ(
      std::system(("cd " + ShellQuote(Drive.Host("src")) + " && zip -q -e -P " + kPassword + " " +
                   ShellQuote(Drive.Host("Zelvora/Yedek/202401151230.zip")) + " a.mdf b.ldf c.dat")
                      .c_str()),
      0);
  Start(kAllPresses);
  Run();
  EXPECT_TRUE(MessageBoxes().empty()) << MessageBoxes()[0];
  for (const char* name : {"a.mdf", "b.ldf", "c.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Drive.Read(std::string("Zelvora/Data/") + name),
              Drive.Read(std::string("src/") + name));
  }
}
