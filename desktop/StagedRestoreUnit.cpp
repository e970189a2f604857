#include "desktop/StagedRestoreUnit.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/Classes.h"
#include "platform/FileSystem.h"

namespace {

std::string InFolder(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// Where a commit keeps what.
struct TStagingPaths {
  TStagingPaths(const std::string& dataFolder, const std::string& stagingFolder)
      : Data(dataFolder),
        Staging(stagingFolder),
        New(InFolder(stagingFolder, "new")),
        Old(InFolder(stagingFolder, "old")),
        Journal(InFolder(stagingFolder, "commit.lst")),
        JournalDraft(InFolder(stagingFolder, "commit.tmp")) {}

  std::string Data;
  std::string Staging;
  std::string New;
  std::string Old;
  std::string Journal;
  // Written and flushed before it is renamed to the journal, so a journal is
  // always complete.
  std::string JournalDraft;
};

// Numbers the changes of a commit for the test hook.
class TCommitSteps {
 public:
  explicit TCommitSteps(std::function<void(int)> hook) : FHook(std::move(hook)) {}
  void Next() {
    if (FHook) FHook(FNext);
    ++FNext;
  }

 private:
  std::function<void(int)> FHook;
  int FNext = 0;
};

struct TMoveFailure {
  std::string Path;
  int Error = 0;
};

std::string Describe(const TMoveFailure& failure) {
  return failure.Path + " (" + SysErrorMessage(failure.Error) + ")";
}

std::string JoinList(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The entry of `folder` that `name` finds, as the file system looks names up:
// the exact name first, else the first in byte order that equals it without
// regard to case. Empty when there is none. The name is its own mask: the
// search then looks at its case forms only, not at the whole folder.
std::string NameOnDisk(const std::string& folder, const std::string& name) {
  std::string found;
  TSearchRec rec;
  for (int result = FindFirst(InFolder(folder, name), faAnyFile, rec); result == 0;
       result = FindNext(rec)) {
    if (rec.Name == name) {
      found = name;
      break;
    }
    if (SameText(rec.Name, name) && (found.empty() || rec.Name < found)) found = rec.Name;
  }
  FindClose(rec);
  return found;
}

// Deletes a file even when it is read-only.
bool RemoveFile(const std::string& path) {
  const int32_t attributes = FileGetAttr(path);
  if (attributes >= 0 && (attributes & faReadOnly)) FileSetAttr(path, attributes & ~faReadOnly);
  return DeleteFile(path);
}

// Removes `folder` with everything in it; false when anything stayed.
bool RemoveTree(const std::string& folder) {
  bool removed = true;
  TSearchRec rec;
  for (int result = FindFirst(InFolder(folder, "*.*"), faAnyFile, rec); result == 0;
       result = FindNext(rec)) {
    const std::string path = InFolder(folder, rec.Name);
    const bool gone = (rec.Attr & faDirectory) ? RemoveTree(path) : RemoveFile(path);
    removed = gone && removed;
  }
  FindClose(rec);
  return RemoveDir(folder) && removed;
}

// The files (hidden ones too, no folders) of the extraction folder in name order.
std::vector<std::string> ExtractedFiles(const TStagingPaths& paths) {
  std::vector<std::string> names;
  TSearchRec rec;
  int result = FindFirst(InFolder(paths.New, "*.*"), faAnyFile, rec);
  if (result != 0 && result != ERROR_FILE_NOT_FOUND)
    throw ERestoreCommitFailed(paths.New, SysErrorMessage(result), {}, paths.Old);
  for (; result == 0; result = FindNext(rec))
    if ((rec.Attr & faDirectory) == 0) names.push_back(rec.Name);
  FindClose(rec);
  return names;
}

void WriteJournal(const TStagingPaths& paths, const std::vector<std::string>& names,
                  TCommitSteps& steps) {
  std::string text;
  for (const std::string& name : names) {
    text += name;
    text += '\0';
  }
  std::string failure;
  try {
    TFileStream journal(paths.JournalDraft, fmCreate);
    if (journal.Write(text.data(), int32_t(text.size())) != int32_t(text.size()))
      failure = SysErrorMessage(journal.LastError());
    else if (!FlushFileBuffers(journal.Handle()))
      failure = SysErrorMessage(GetLastError());
  } catch (const Exception& e) {
    failure = e.Message();
  }
  if (failure.empty()) {
    steps.Next();
    if (MoveFileExA(paths.JournalDraft, paths.Journal, 0)) return;
    failure = SysErrorMessage(GetLastError());
  }
  RemoveFile(paths.JournalDraft);
  throw ERestoreCommitFailed(paths.Journal, failure, {}, paths.Old);
}

// The names of a journal; ERestoreRecoveryFailed when it cannot be read.
std::vector<std::string> ReadJournal(const TStagingPaths& paths) {
  std::string text;
  try {
    TFileStream journal(paths.Journal, fmOpenRead | fmShareDenyWrite);
    text.resize(size_t(journal.Size()));
    journal.ReadBuffer(text.data(), int32_t(text.size()));
  } catch (const Exception& e) {
    throw ERestoreRecoveryFailed({paths.Journal + " (" + e.Message() + ")"}, paths.Old);
  }
  std::vector<std::string> names;
  for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
       start = end + 1)
    names.push_back(text.substr(start, end - start));
  return names;
}

// Moves one extracted file in: the data folder's file of that name (if any)
// to old\ under the name it has on disk, then the new file in under that
// same name. `nameInData` gets the name the file now has in the data folder.
std::optional<TMoveFailure> MoveIn(const TStagingPaths& paths, const std::string& name,
                                   TCommitSteps& steps, std::string& nameInData) {
  const std::string existing = NameOnDisk(paths.Data, name);
  nameInData = existing.empty() ? name : existing;
  const std::string target = InFolder(paths.Data, nameInData);
  if (!existing.empty()) {
    // A file never takes a folder's place.
    if (FileGetAttr(target) & faDirectory) return TMoveFailure{target, ERROR_ACCESS_DENIED};
    steps.Next();
    if (!MoveFileExA(target, InFolder(paths.Old, existing), 0))
      return TMoveFailure{target, GetLastError()};
  }
  steps.Next();
  if (!MoveFileExA(InFolder(paths.New, name), target, 0))
    return TMoveFailure{target, GetLastError()};
  return std::nullopt;
}

// Puts one journalled name back as it was before the commit. How far its
// moves went shows in where its files are: a copy in old\ was replaced (the
// restored file, if in, goes back to new\ first); no copy there and none left
// in new\ means it was added. Every move here undoes one of the commit's, so
// an undo cut short leaves a state the commit passes through itself, and
// running it again finishes the job.
void UndoName(const TStagingPaths& paths, const std::string& name, TCommitSteps& steps,
              std::vector<std::string>& notPutBack) {
  const std::string oldName = NameOnDisk(paths.Old, name);
  if (!oldName.empty()) {
    const std::string target = InFolder(paths.Data, oldName);
    if (FileExists(target)) {
      steps.Next();
      if (!MoveFileExA(target, InFolder(paths.New, name), 0)) {
        notPutBack.push_back(Describe({target, GetLastError()}));
        return;
      }
    }
    steps.Next();
    if (!MoveFileExA(InFolder(paths.Old, oldName), target, 0))
      notPutBack.push_back(Describe({target, GetLastError()}));
    return;
  }
  if (FileExists(InFolder(paths.New, name))) return;  // never moved
  const std::string added = InFolder(paths.Data, name);
  if (!FileExists(added)) return;
  steps.Next();
  if (!MoveFileExA(added, InFolder(paths.New, name), 0))
    notPutBack.push_back(Describe({added, GetLastError()}));
}

// Undoes the first `count` names, last first, and raises the failure. The
// journal goes only when everything is back.
[[noreturn]] void RollBack(const TStagingPaths& paths, const std::vector<std::string>& names,
                           size_t count, TCommitSteps& steps, const TMoveFailure& failure) {
  std::vector<std::string> notPutBack;
  for (size_t i = count; i-- > 0;) UndoName(paths, names[i], steps, notPutBack);
  if (notPutBack.empty()) DeleteFile(paths.Journal);
  throw ERestoreCommitFailed(failure.Path, SysErrorMessage(failure.Error), notPutBack, paths.Old);
}

}  // namespace

ERestoreCommitFailed::ERestoreCommitFailed(const std::string& fileName, const std::string& reason,
                                           const std::vector<std::string>& notPutBack,
                                           const std::string& oldCopiesFolder)
    : Exception("Geri yüklenen dosya yerine konamadı: " + fileName + ": " + reason +
                (notPutBack.empty()
                     ? std::string()
                     : ". Veri klasörü eski hâline döndürülemedi, eksik olabilir: " +
                           JoinList(notPutBack) +
                           "; eski dosyaların kopyaları: " + oldCopiesFolder)),
      FFileName(fileName),
      FRolledBack(notPutBack.empty()) {}

ERestoreRecoveryFailed::ERestoreRecoveryFailed(const std::vector<std::string>& notPutBack,
                                               const std::string& oldCopiesFolder)
    : Exception("Yarım kalan geri yükleme geri alınamadı, veri klasörü eksik olabilir: " +
                JoinList(notPutBack) + "; eski dosyaların kopyaları: " + oldCopiesFolder) {}

TStagedRestore::TStagedRestore(std::string dataFolder, std::string stagingFolder)
    : FDataFolder(std::move(dataFolder)), FStagingFolder(std::move(stagingFolder)) {}

std::string TStagedRestore::Begin() {
  RecoverStagedRestore(FDataFolder, FStagingFolder);
  const TStagingPaths paths(FDataFolder, FStagingFolder);
  for (const std::string& folder : {paths.Staging, paths.New}) {
    if (CreateDir(folder)) continue;
    const int error = GetLastError();
    throw EInOutError(error, "Geri yükleme klasörü hazırlanamadı: " + folder + ": " +
                                 SysErrorMessage(error));
  }
  return paths.New;
}

std::vector<std::string> TStagedRestore::Commit() {
  const TStagingPaths paths(FDataFolder, FStagingFolder);
  TCommitSteps steps(OnStep);
  const std::vector<std::string> names = ExtractedFiles(paths);
  if (!CreateDir(paths.Old) && !DirectoryExists(paths.Old))
    throw ERestoreCommitFailed(paths.Old, SysErrorMessage(GetLastError()), {}, paths.Old);
  WriteJournal(paths, names, steps);

  std::vector<std::string> movedIn;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string nameInData;
    if (const auto failure = MoveIn(paths, names[i], steps, nameInData))
      RollBack(paths, names, i + 1, steps, *failure);
    movedIn.push_back(nameInData);
  }
  steps.Next();
  if (!DeleteFile(paths.Journal))
    RollBack(paths, names, names.size(), steps, {paths.Journal, GetLastError()});
  return movedIn;
}

bool TStagedRestore::Discard() {
  const TStagingPaths paths(FDataFolder, FStagingFolder);
  if (!DirectoryExists(paths.Staging)) return true;
  if (FileExists(paths.Journal)) return false;
  return RemoveTree(paths.Staging);
}

bool RecoverStagedRestore(const std::string& dataFolder, const std::string& stagingFolder) {
  const TStagingPaths paths(dataFolder, stagingFolder);
  if (!DirectoryExists(paths.Staging)) return false;
  if (FileExists(paths.Journal)) {
    const std::vector<std::string> names = ReadJournal(paths);
    TCommitSteps steps(nullptr);
    std::vector<std::string> notPutBack;
    for (size_t i = names.size(); i-- > 0;) UndoName(paths, names[i], steps, notPutBack);
    if (!notPutBack.empty()) throw ERestoreRecoveryFailed(notPutBack, paths.Old);
  }
  RemoveTree(paths.Staging);
  return true;
}
