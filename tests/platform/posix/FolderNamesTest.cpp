#include "platform/posix/FolderNames.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/PlatformTestSupport.h"

// A folder read once stays true however its names change afterwards: by this
// process through the platform, by this process behind its back (as another
// program would), within the same clock tick, in a child made by fork.

namespace {

using TNames = std::vector<std::string>;

}  // namespace

TEST(FolderNames, KeptNamesFollowEveryChangeMadeBehindThePlatformsBack) {
  TTempDrive drive;
  drive.MakeFolder("Data");
  const std::string folder = drive.Host("Data");
  EXPECT_EQ(HostNamesWithoutCase(folder, "stok.txt"), TNames{});  // the folder is kept from here

  // Each change is looked at at once, well within one tick of the file
  // system's clock, so a check of the folder's time would miss it.
  drive.Write("Data/STOK.txt", "1");
  EXPECT_EQ(HostNamesWithoutCase(folder, "stok.txt"), TNames{"STOK.txt"});
  drive.Write("Data/stok.TXT", "2");
  EXPECT_EQ(HostNamesWithoutCase(folder, "Stok.Txt"), (TNames{"STOK.txt", "stok.TXT"}));
  ASSERT_EQ(std::rename(drive.Host("Data/STOK.txt").c_str(), drive.Host("Data/x.bin").c_str()), 0);
  EXPECT_EQ(HostNamesWithoutCase(folder, "STOK.TXT"), TNames{"stok.TXT"});
  EXPECT_EQ(HostNamesWithoutCase(folder, "X.BIN"), TNames{"x.bin"});
  ASSERT_EQ(::unlink(drive.Host("Data/stok.TXT").c_str()), 0);
  EXPECT_EQ(HostNamesWithoutCase(folder, "stok.txt"), TNames{});
  drive.MakeFolder("Data/Resimler");
  EXPECT_EQ(HostNamesWithoutCase(folder, "RESIMLER"), TNames{"Resimler"});
  EXPECT_EQ(HostNamesWithoutCase(folder, "."), TNames{});
  EXPECT_EQ(HostNamesWithoutCase(folder, ".."), TNames{});

  // Moved in from another folder, and the platform's own lookups agree.
  drive.Write("Elsewhere/İlaç.TXT", "3");
  ASSERT_EQ(std::rename(drive.Host("Elsewhere/İlaç.TXT").c_str(),
                        drive.Host("Data/İlaç.TXT").c_str()), 0);
  EXPECT_EQ(HostPathOf("C:\\data\\İlaç.txt"), drive.Host("Data/İlaç.TXT"));
  EXPECT_TRUE(FileExists("C:\\DATA\\İlaç.Txt"));
}

TEST(FolderNames, AFolderReplacedUnderTheSamePathIsReadAfresh) {
  TTempDrive drive;
  drive.Write("Data/old.txt", "o");
  const std::string folder = drive.Host("Data");
  EXPECT_EQ(HostNamesWithoutCase(folder, "OLD.TXT"), TNames{"old.txt"});
  ASSERT_EQ(std::rename(folder.c_str(), drive.Host("Gone").c_str()), 0);
  drive.Write("Data/new.txt", "n");
  EXPECT_EQ(HostNamesWithoutCase(folder, "OLD.TXT"), TNames{});
  EXPECT_EQ(HostNamesWithoutCase(folder, "NEW.TXT"), TNames{"new.txt"});
  EXPECT_EQ(HostNamesWithoutCase(drive.Host("Missing"), "x"), TNames{});
  EXPECT_EQ(HostNamesWithoutCase(drive.Host("Data/new.txt"), "x"), TNames{});  // not a folder
}

TEST(FolderNames, ManyFoldersAtOnceStayTrue) {
  TTempDrive drive;
  // More folders than are kept at once, each looked at twice around a change.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 80; ++i) {
      const std::string name = "F" + std::to_string(i);
      if (round == 1) drive.Write(name + "/Dosya.txt", "x");
      const TNames expected = round == 1 ? TNames{"Dosya.txt"} : TNames{};
      if (round == 0) drive.MakeFolder(name);
      EXPECT_EQ(HostNamesWithoutCase(drive.Host(name), "DOSYA.TXT"), expected) << name;
    }
  }
}

TEST(FolderNames, MoreChangesThanTheKernelQueuesAreNotLost) {
  TTempDrive drive;
  drive.MakeFolder("Big");
  const std::string folder = drive.Host("Big");
  EXPECT_EQ(HostNamesWithoutCase(folder, "LAST.TXT"), TNames{});
  // Past the usual queue of 16,384 notices: the overflow drops what is kept.
  for (int i = 0; i < 17000; ++i) {
    const std::string path = folder + "/f" + std::to_string(i);
    if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
  }
  drive.Write("Big/last.txt", "l");
  EXPECT_EQ(HostNamesWithoutCase(folder, "LAST.TXT"), TNames{"last.txt"});
  EXPECT_EQ(HostNamesWithoutCase(folder, "F16999"), TNames{"f16999"});
}

TEST(FolderNames, AForkedChildLeavesItsParentsNoticesAlone) {
  TTempDrive drive;
  drive.MakeFolder("Data");
  const std::string folder = drive.Host("Data");
  EXPECT_EQ(HostNamesWithoutCase(folder, "a.txt"), TNames{});
  drive.Write("Data/A.txt", "a");  // a notice waits for the parent

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's answers come from its own reading; its lookups must not
    // take the notice above from the parent.
    const bool seen = HostNamesWithoutCase(folder, "a.txt") == TNames{"A.txt"};
    drive.Write("Data/B.txt", "b");
    const bool seenB = HostNamesWithoutCase(folder, "b.txt") == TNames{"B.txt"};
    ::_exit(seen && seenB ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(HostNamesWithoutCase(folder, "a.TXT"), TNames{"A.txt"});
  EXPECT_EQ(HostNamesWithoutCase(folder, "B.TXT"), TNames{"B.txt"});
}

TEST(FolderNames, FindingOneNameGivesWhatTheWholeFolderSearchGives) {
  TTempDrive drive;
  drive.Write("Data/Rapor.TXT", "12345");
  drive.Write("Data/rapor.txt", "1");
  drive.Write("Data/.rapor", "h");
  drive.MakeFolder("Data/Klasor");
  ASSERT_EQ(::mkfifo(drive.Host("Data/boru").c_str(), 0600), 0);
  struct TCase {
    const char* Mask;
    uint32_t Attributes;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"C:\\Data\\RAPOR.TXT", faArchive, {"Rapor.TXT", "rapor.txt"}},
      {"C:\\Data\\.RAPOR", faArchive, {}},  // hidden, not asked for
      {"C:\\Data\\.RAPOR", faHidden, {".rapor"}},
      {"C:\\Data\\klasor", faArchive, {}},
      {"C:\\Data\\klasor", faDirectory, {"Klasor"}},
      {"C:\\Data\\boru", faAnyFile, {}},
      {"C:\\Data\\rapor", faAnyFile, {}},
      {"C:\\Data\\rapor.*", faAnyFile, {"Rapor.TXT", "rapor.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask);
    EXPECT_EQ(FindAll(c.Mask, c.Attributes), c.Expected);
  }
  TSearchRec rec;
  EXPECT_EQ(FindFirst("C:\\Data\\yok.txt", faAnyFile, rec), 2);
  EXPECT_EQ(FindFirst("C:\\Yok\\yok.txt", faAnyFile, rec), 3);
  EXPECT_EQ(FindFirst("C:\\Data\\Rapor.TXT\\x", faAnyFile, rec), 3);
  ASSERT_EQ(FindFirst("C:\\Data\\RAPOR.TXT", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Size, 5);
  FindClose(rec);
}
