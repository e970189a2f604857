#include "desktop/SuiteRunUnit.h"

#include <string>

#include "desktop/StagedRestoreUnit.h"
#include "desktop/SuiteArchiveUnit.h"
#include "platform/FileSystem.h"

namespace {

std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Deletes the files of `folder` that match `mask` (hidden ones too); what
// cannot be deleted stays, since it may belong to someone still at work.
void DeleteMatching(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  TSearchRec rec;
  for (int found = FindFirst(folder + "\\" + mask, faAnyFile & ~faDirectory, rec); found == 0;
       found = FindNext(rec)) {
    names.push_back(rec.Name);
  }
  FindClose(rec);
  for (const std::string& name : names) DeleteFile(folder + "\\" + name);
}

}  // namespace

ESuiteBusy::ESuiteBusy()
    : Exception(
          "Başka bir yedekleme ya da geri yükleme çalışıyor; aynı anda yalnızca biri "
          "çalışabilir. O bittikten sonra yeniden deneyin") {}

TSuiteRunLock::TSuiteRunLock() {
  if (!FileExists(kSuiteLockFile)) {
    // Made empty once; from then on only ever opened, so no holder's list is lost.
    TFileStream created(kSuiteLockFile, fmCreate);
  }
  try {
    FLock = std::make_unique<TFileStream>(kSuiteLockFile, fmOpenReadWrite | fmShareExclusive);
  } catch (const EFOpenError& e) {
    if (e.WindowsError == ERROR_SHARING_VIOLATION) throw ESuiteBusy();
    throw;
  }
  RemoveLeftovers(ReadJournal());
  WriteJournal();
}

TSuiteRunLock::~TSuiteRunLock() = default;

void TSuiteRunLock::Started(const std::string& path) {
  FUnfinished.push_back(path);
  WriteJournal();
}

void TSuiteRunLock::Finished(const std::string& path) {
  for (size_t i = 0; i < FUnfinished.size(); ++i) {
    if (FUnfinished[i] != path) continue;
    FUnfinished.erase(FUnfinished.begin() + std::ptrdiff_t(i));
    WriteJournal();
    return;
  }
}

void TSuiteRunLock::Discard(const std::string& path) {
  if (DeleteFile(path) || !FileExists(path)) Finished(path);
}

// One path a line, each ended by CR LF.
void TSuiteRunLock::WriteJournal() {
  std::string text;
  for (const std::string& path : FUnfinished) text += path + "\r\n";
  FLock->SetSize(0);
  FLock->SetPosition(0);
  FLock->WriteBuffer(text.data(), int32_t(text.size()));
}

std::vector<std::string> TSuiteRunLock::ReadJournal() {
  std::string text(size_t(FLock->Size()), '\0');
  FLock->SetPosition(0);
  FLock->ReadBuffer(text.data(), int32_t(text.size()));
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(line);
    start = end + 1;
  }
  return paths;
}

void TSuiteRunLock::RemoveLeftovers(const std::vector<std::string>& unfinished) {
  for (const std::string& path : unfinished) {
    DeleteFile(path);
    // The save cycle writes the whole archive beside it first.
    DeleteMatching(FolderPart(path), "ABZ*.TMP");
  }
  if (!DirectoryExists(kSuiteTempFolder)) CreateDir(kSuiteTempFolder);
  DeleteMatching(kSuiteTempFolder, "VMS*.TMP");
  // The settings file is replaced by a complete copy made beside it.
  DeleteMatching(kSuiteRoot, "zvr*.TMP");
  RecoverStagedRestore(kSuiteDataFolder, kRestoreStagingFolder);
}

void DiscardSuiteArchive(TSuiteZipper& zip, TSuiteRunLock& lock, const std::string& path) {
  try {
    zip.CloseFile();
  } catch (...) {
  }
  lock.Discard(path);
}
