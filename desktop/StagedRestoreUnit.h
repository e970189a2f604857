// An all-or-nothing restore: the entries are extracted into a staging folder
// beside the data files, and only a complete extraction is moved into the data
// folder. Each replaced file is kept until every move succeeded, so a failed
// or killed restore leaves the data folder as it was before.
//
// Layout of the staging folder:
//   new\         the extracted entries, to be moved in
//   old\         the replaced data files, kept until the commit point
//   commit.lst   the journal: the names being moved in, each ending with a
//                zero byte (no file name holds one). It is in place before the
//                first move and removed after the last; its removal is the
//                commit point.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"

// A sub-folder of the data folder, so the moves stay on one drive; backups take
// only the ordinary files directly in the data folder, never this folder.
constexpr const char* kRestoreStagingFolder = "C:\\Zelvora\\Data\\~Restorekeep";

// A file could not be moved into the data folder. The text names it and the
// system's reason: "Geri yüklenen dosya yerine konamadı: C:\Zelvora\Data\a.mdf:
// Access is denied". When the rollback could not put some files back either,
// it goes on with ". Veri klasörü eski hâline döndürülemedi, eksik olabilir:
// PATH (REASON), ...; eski dosyaların kopyaları: STAGING\old", RolledBack() is
// false, and the staging folder with its journal is left for RecoverStagedRestore.
class ERestoreCommitFailed : public Exception {
 public:
  // `notPutBack`: "PATH (REASON)" of each file the rollback could not put back.
  ERestoreCommitFailed(const std::string& fileName, const std::string& reason,
                       const std::vector<std::string>& notPutBack,
                       const std::string& oldCopiesFolder);
  // True when the data folder is as it was before the commit.
  bool RolledBack() const { return FRolledBack; }
  // The data folder path of the file that could not be moved in.
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  bool FRolledBack;
};

// Files of an unfinished commit could not be put back: "Yarım kalan geri
// yükleme geri alınamadı, veri klasörü eksik olabilir: PATH (REASON), ...; eski
// dosyaların kopyaları: STAGING\old". The staging folder and its journal stay
// for a later try.
class ERestoreRecoveryFailed : public Exception {
 public:
  ERestoreRecoveryFailed(const std::vector<std::string>& notPutBack,
                         const std::string& oldCopiesFolder);
};

class TStagedRestore {
 public:
  // Full Windows paths; the staging folder must be on the data folder's drive.
  TStagedRestore(std::string dataFolder, std::string stagingFolder);

  // Makes the staging folder anew and empty and returns the folder the entries
  // are to be extracted into (STAGING\new). What an earlier run left there is
  // cleaned as RecoverStagedRestore does: an unfinished commit is undone first
  // (and raises as it does). EInOutError when the folder cannot be made.
  std::string Begin();

  // Moves every file of the extraction folder (hidden ones too; folders are not
  // entries and stay) into the data folder, each replacing the file of the same
  // name looked up without regard to case: an existing file keeps the name it
  // has on disk, read-only files are replaced like any other, and the restored
  // file keeps the attributes the extraction gave it. Each replaced file is
  // moved (not copied) into STAGING\old until every move succeeded. When one
  // fails (a folder of that name in the data folder is one such failure),
  // everything is put back as it was and ERestoreCommitFailed is raised.
  // Returns the names moved in, as they are now in the data folder, in order.
  std::vector<std::string> Commit();

  // Removes the staging folder with everything in it (read-only files too).
  // Quiet: false when something stayed. A folder whose journal says a commit
  // is unfinished (its rollback failed) is kept: it holds the only copies of
  // the replaced files, which RecoverStagedRestore puts back.
  bool Discard();

  // Test hook, called with a step number from 0 before each change of the
  // commit and of its rollback: putting the journal in place, every move of a
  // file, and removing the journal (the commit point). A test may end the
  // process there.
  std::function<void(int step)> OnStep;

 private:
  std::string FDataFolder;
  std::string FStagingFolder;
};

// What a killed restore left behind. When it died while moving files into the
// data folder (the journal says so), every file is put back as it was before
// the restore: the replaced files return and the files it added go. Then the
// staging folder is removed (quietly, like Discard). Returns true when there
// was a staging folder. Raises ERestoreRecoveryFailed only when a file could
// not be put back; the staging folder then stays for a later try.
bool RecoverStagedRestore(const std::string& dataFolder, const std::string& stagingFolder);
