// The staged restore: the extracted files go into the data folder all
// together or not at all, also when a move fails or the process is killed
// at any point of the commit or of its rollback.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/StagedRestoreUnit.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const char* const kData = "C:\\Zelvora\\Data";
const char* const kStaging = "C:\\Zelvora\\Data\\~Restorekeep";
const std::string kDataHost = "Zelvora/Data";
const std::string kStagingHost = "Zelvora/Data/~Restorekeep";
const std::string kNewHost = "Zelvora/Data/~Restorekeep/new";

enum TChildEnd { ceCommitted = 0, ceKilled = 9, ceRolledBack = 4, ceNotRolledBack = 5, ceOther = 6 };

struct TFileSpec {
  std::string Name;
  std::string Bytes;
  bool ReadOnly = false;
};

// What is compared of a folder: every entry below it by relative path, a
// file with its size, bytes, write permission and last-write time.
using TFolderState = std::map<std::string, std::string>;

std::string DescribeEntry(const fs::directory_entry& entry) {
  if (entry.is_directory()) return "folder";
  const std::string bytes = ReadHostFile(entry.path().string());
  const bool writable = (entry.status().permissions() & fs::perms::owner_write) != fs::perms::none;
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>()(bytes)) +
         (writable ? " rw" : " ro") + " t" +
         std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
}

// `skip`: a top-level name left out (the staging folder while it may exist).
TFolderState Snapshot(const TTempDrive& drive, const std::string& relative,
                      const std::string& skip = "") {
  TFolderState state;
  const fs::path root = drive.Host(relative);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (!skip.empty() && it.depth() == 0 && name == skip) {
      it.disable_recursion_pending();
      continue;
    }
    state[name] = DescribeEntry(*it);
  }
  return state;
}

bool SameAsciiText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The data folder a restore of `extracted` must leave: each extracted file in
// place of the file whose name equals its own without regard to case (under
// that file's name), or added.
TFolderState Restored(TFolderState data, const TFolderState& extracted) {
  for (const auto& [name, description] : extracted) {
    const auto same = std::find_if(data.begin(), data.end(), [&](const auto& entry) {
      return SameAsciiText(entry.first, name);
    });
    if (same != data.end())
      same->second = description;
    else
      data[name] = description;
  }
  return data;
}

// Writes a file of the drive with a last-write time of long ago, so that a
// file rewritten instead of moved shows.
void WriteFile(const TTempDrive& drive, const std::string& folder, const TFileSpec& file,
               int hoursAgo) {
  const std::string relative = folder + "/" + file.Name;
  drive.Write(relative, file.Bytes);
  const fs::path path = drive.Host(relative);
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(hoursAgo));
  if (file.ReadOnly)
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Runs `body` in a child process and tells how it ended.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int end = ceOther;
    try {
      end = body();
    } catch (...) {
    }
    ::_exit(end);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Commits with the process ended at step `killAt` (never when negative).
int CommitInChild(int killAt) {
  return RunInChild([killAt] {
    TStagedRestore restore(kData, kStaging);
    restore.OnStep = [killAt](int step) {
      if (step == killAt) ::_exit(ceKilled);
    };
    try {
      restore.Commit();
      return int(ceCommitted);
    } catch (const ERestoreCommitFailed& e) {
      return int(e.RolledBack() ? ceRolledBack : ceNotRolledBack);
    }
  });
}

// The data folder (files to replace, to keep, read-only ones, a hidden one)
// and the entries of a backup to restore over it.
const std::vector<TFileSpec> kDataFiles = {
    {"a.mdf", WordBytes(5000, 1)},
    {"Stok.MDF", NoiseBytes(3000, 2), true},
    {"ro.ldf", WordBytes(700, 3), true},
    {"keep.txt", WordBytes(900, 4)},
    {".ayar", "gizli ayar"},
};
const std::vector<TFileSpec> kEntries = {
    {"a.mdf", WordBytes(6000, 11)},
    {"stok.mdf", NoiseBytes(2500, 12)},  // another case; written, not read-only
    {"ro.ldf", WordBytes(800, 13), true},
    {"yeni.dat", NoiseBytes(100, 14)},
    {".gizli", "hidden entry"},
};

// A data folder on a drive of its own, and a restore over it.
class TScene {
 public:
  explicit TScene(const std::vector<TFileSpec>& dataFiles, bool folderInTheWay = false) {
    Drive.MakeFolder(kDataHost);
    for (const TFileSpec& file : dataFiles) WriteFile(Drive, kDataHost, file, 24 * 400);
    if (folderInTheWay) Drive.Write(kDataHost + "/m.dat/inside.txt", "a folder's file");
  }
  // Begins a restore and extracts `entries`; returns the extraction folder.
  std::string Extract(const std::vector<TFileSpec>& entries) const {
    TStagedRestore restore(kData, kStaging);
    const std::string folder = restore.Begin();
    for (const TFileSpec& entry : entries) WriteFile(Drive, kNewHost, entry, 24 * 10);
    return folder;
  }
  // The data folder without the staging folder, and with it.
  TFolderState Data() const { return Snapshot(Drive, kDataHost, "~Restorekeep"); }
  TFolderState Everything() const { return Snapshot(Drive, kDataHost); }

  TTempDrive Drive;
};

const std::vector<TFileSpec> kEntriesOverAFolder = {
    {"a.mdf", "A2"}, {"b.dat", "B2"}, {"M.DAT", "M2"}, {"z.dat", "Z2"}};

}  // namespace

TEST(StagedRestore, CommitReplacesAddsAndLeavesTheRestAlone) {
  TScene scene(kDataFiles);
  EXPECT_EQ(scene.Extract(kEntries), "C:\\Zelvora\\Data\\~Restorekeep\\new");
  const TFolderState expected = Restored(scene.Data(), Snapshot(scene.Drive, kNewHost));

  TStagedRestore restore(kData, kStaging);
  EXPECT_EQ(restore.Commit(),
            (std::vector<std::string>{".gizli", "a.mdf", "ro.ldf", "Stok.MDF", "yeni.dat"}));
  // Names, bytes, write permission and times; the untouched files are in it too.
  EXPECT_EQ(scene.Data(), expected);
  EXPECT_EQ(scene.Drive.Read(kDataHost + "/Stok.MDF"), kEntries[1].Bytes);
  EXPECT_EQ(FileGetAttr("C:\\Zelvora\\Data\\Stok.MDF") & faReadOnly, 0);
  EXPECT_EQ(FileGetAttr("C:\\Zelvora\\Data\\ro.ldf") & faReadOnly, faReadOnly);

  // The replaced files, read-only ones among them, go with the staging folder.
  EXPECT_TRUE(restore.Discard());
  EXPECT_FALSE(scene.Drive.Exists(kStagingHost));
  EXPECT_EQ(scene.Everything(), expected);
}

TEST(StagedRestore, AFailedMoveNamesTheFileAndPutsEverythingBack) {
  const struct {
    const char* name;
    std::vector<TFileSpec> entries;
    int removeOldFolderAt;  // step at which the folder of the replaced files vanishes
    const char* message;
  } cases[] = {
      {"a folder of that name, not the first entry", kEntriesOverAFolder, -1,
       "Geri yüklenen dosya yerine konamadı: C:\\Zelvora\\Data\\m.dat: Access is denied"},
      {"the staging folder's own name",
       {{"a.mdf", "A2"}, {"~restorekeep", "R2"}},
       -1,
       "Geri yüklenen dosya yerine konamadı: C:\\Zelvora\\Data\\~Restorekeep: Access is denied"},
      // Steps: 0 the journal, 1 b.dat in, 2 Stok.MDF out.
      {"the replaced file cannot be kept",
       {{"b.dat", "B2"}, {"stok.mdf", "S2"}},
       2,
       "Geri yüklenen dosya yerine konamadı: C:\\Zelvora\\Data\\Stok.MDF: The system cannot "
       "find the path specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScene scene(kDataFiles, true);
    const TFolderState before = scene.Everything();
    scene.Extract(c.entries);

    TStagedRestore restore(kData, kStaging);
    restore.OnStep = [&](int step) {
      if (step == c.removeOldFolderAt) fs::remove(scene.Drive.Host(kStagingHost + "/old"));
    };
    try {
      restore.Commit();
      ADD_FAILURE() << "committed";
    } catch (const ERestoreCommitFailed& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_TRUE(e.RolledBack());
    }
    EXPECT_EQ(scene.Data(), before);
    EXPECT_TRUE(restore.Discard());
    EXPECT_EQ(scene.Everything(), before);
  }
}

TEST(StagedRestore, ARollbackThatFailsKeepsTheCopiesForRecovery) {
  TScene scene(kDataFiles, true);
  const TFolderState before = scene.Everything();
  scene.Extract(kEntriesOverAFolder);
  const std::string intruder = scene.Drive.Host(kDataHost + "/A.MDF");

  TStagedRestore restore(kData, kStaging);
  // Steps: 0 the journal, 1 a.mdf out, 2 in, 3 b.dat in; M.DAT fails; the
  // rollback: 4 b.dat back, 5 a.mdf back to new\, 6 the old a.mdf back, where
  // a folder of that name has appeared.
  restore.OnStep = [&](int step) {
    if (step == 6) fs::create_directory(intruder);
  };
  const char* const notPutBack =
      "Veri klasörü eski hâline döndürülemedi, eksik olabilir: C:\\Zelvora\\Data\\a.mdf "
      "(Cannot create a file when that file already exists); eski dosyaların kopyaları: "
      "C:\\Zelvora\\Data\\~Restorekeep\\old";
  try {
    restore.Commit();
    ADD_FAILURE() << "committed";
  } catch (const ERestoreCommitFailed& e) {
    EXPECT_EQ(e.Message(), std::string("Geri yüklenen dosya yerine konamadı: "
                                       "C:\\Zelvora\\Data\\m.dat: Access is denied. ") +
                               notPutBack);
    EXPECT_FALSE(e.RolledBack());
  }
  // The only copy of the old a.mdf is in the staging folder: it stays.
  EXPECT_FALSE(restore.Discard());
  EXPECT_EQ(scene.Drive.Read(kStagingHost + "/old/a.mdf"), kDataFiles[0].Bytes);
  try {
    RecoverStagedRestore(kData, kStaging);
    ADD_FAILURE() << "recovered";
  } catch (const ERestoreRecoveryFailed& e) {
    EXPECT_EQ(e.Message(),
              "Yarım kalan geri yükleme geri alınamadı, veri klasörü eksik olabilir: "
              "C:\\Zelvora\\Data\\a.mdf (Cannot create a file when that file already exists); "
              "eski dosyaların kopyaları: C:\\Zelvora\\Data\\~Restorekeep\\old");
  }
  EXPECT_TRUE(scene.Drive.Exists(kStagingHost + "/commit.lst"));

  fs::remove(intruder);
  EXPECT_TRUE(RecoverStagedRestore(kData, kStaging));
  EXPECT_EQ(scene.Everything(), before);
}

// A child process commits and ends itself before step k, for every k until it
// runs to its end; recovery must then leave the data folder exactly as before
// (or, once the journal is gone, as restored) and no staging folder.
TEST(StagedRestore, AKillAtEveryStepIsRecoveredExactly) {
  const struct {
    const char* name;
    bool folderInTheWay;
    std::vector<TFileSpec> entries;
    int steps;  // of the commit and its rollback
    int end;    // how the child ends when it is not killed
  } cases[] = {
      // The journal, 3 replaced files out and in, 2 added in, the commit point.
      {"every file moves in", false, kEntries, 10, ceCommitted},
      // The journal, a.mdf out and in, b.dat in; back: b.dat, a.mdf in and out.
      {"a folder in the way: killed in the rollback too", true, kEntriesOverAFolder, 7,
       ceRolledBack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int kills = 0;
    for (int killAt = 0; killAt < 50; ++killAt) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt));
      TScene scene(kDataFiles, c.folderInTheWay);
      const TFolderState before = scene.Everything();
      scene.Extract(c.entries);
      const TFolderState restored = Restored(before, Snapshot(scene.Drive, kNewHost));

      const int end = CommitInChild(killAt);
      EXPECT_TRUE(RecoverStagedRestore(kData, kStaging));
      EXPECT_FALSE(scene.Drive.Exists(kStagingHost));
      if (end != ceKilled) {
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(scene.Everything(), end == ceCommitted ? restored : before);
        break;
      }
      ++kills;
      EXPECT_EQ(scene.Everything(), before);
    }
    EXPECT_EQ(kills, c.steps);
  }
}

TEST(StagedRestore, AKillDuringTheExtractionLeavesOnlyTheStagingToRemove) {
  TScene scene(kDataFiles);
  const TFolderState before = scene.Everything();
  scene.Extract(kEntries);
  scene.Drive.Write(kStagingHost + "/commit.tmp", std::string("a.mdf\0", 6));

  EXPECT_TRUE(RecoverStagedRestore(kData, kStaging));
  EXPECT_EQ(scene.Everything(), before);
  EXPECT_FALSE(RecoverStagedRestore(kData, kStaging));
}

TEST(StagedRestore, BeginCleansWhatAnEarlierRunLeft) {
  TScene scene(kDataFiles);
  const TFolderState before = scene.Everything();
  WriteFile(scene.Drive, kNewHost, {"x.mdf", "x", true}, 1);
  WriteFile(scene.Drive, kNewHost + "/sub", {"y.mdf", "y", true}, 1);
  WriteFile(scene.Drive, kStagingHost + "/old", {"a.mdf", "an old copy", true}, 1);
  scene.Drive.Write(kStagingHost + "/commit.tmp", "x.mdf");

  TStagedRestore restore(kData, kStaging);
  EXPECT_EQ(restore.Begin(), "C:\\Zelvora\\Data\\~Restorekeep\\new");
  EXPECT_EQ(scene.Drive.List(kStagingHost), std::vector<std::string>{"new"});
  EXPECT_TRUE(scene.Drive.List(kNewHost).empty());
  EXPECT_EQ(scene.Data(), before);
}

TEST(StagedRestore, BeginUndoesAKilledCommitFirst) {
  TScene scene(kDataFiles);
  const TFolderState before = scene.Everything();
  scene.Extract(kEntries);
  ASSERT_EQ(CommitInChild(5), ceKilled);  // .gizli and a.mdf are in, ro.ldf is out

  TStagedRestore restore(kData, kStaging);
  restore.Begin();
  EXPECT_EQ(scene.Data(), before);
  EXPECT_EQ(scene.Drive.List(kStagingHost), std::vector<std::string>{"new"});
  EXPECT_TRUE(scene.Drive.List(kNewHost).empty());
}

TEST(StagedRestore, AFileNamedLikeTheStagingFolderIsNeverRemoved) {
  TScene scene(std::vector<TFileSpec>{{"~restorekeep", "a data file"}});
  TStagedRestore restore(kData, kStaging);
  try {
    restore.Begin();
    ADD_FAILURE() << "begun";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(),
              "Geri yükleme klasörü hazırlanamadı: C:\\Zelvora\\Data\\~Restorekeep: Cannot "
              "create a file when that file already exists");
  }
  EXPECT_FALSE(RecoverStagedRestore(kData, kStaging));
  EXPECT_TRUE(restore.Discard());
  EXPECT_EQ(scene.Drive.Read(kDataHost + "/~restorekeep"), "a data file");
}
