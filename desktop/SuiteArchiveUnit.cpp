/*
 * Holds what the backup and restore runs share: a check that the suite folders exist, creation of
 * the backup folder, minute-stamped archive names that are claimed as new files, the data folder's
 * listing and paths, and the zipper wrapper. CreateNewSuiteArchive builds on SuiteArchiveName and
 * retries until a minute's name is free. AddSuiteDataFile goes through the TSuiteZipper interface,
 * and TAbSuiteZipper forwards each call to one engine component set up in its constructor.
 */
#include "desktop/SuiteArchiveUnit.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

bool SuiteFoldersExist() {
  return DirectoryExists(kSuiteRoot) && DirectoryExists(kSuiteDataFolder);
}

void CreateBackupFolderIfMissing() {
  if (DirectoryExists(kSuiteBackupFolder)) return;
  // The relative name below is created in the current directory, so it lands under the root only
  // because of this change of directory.
  ChDir(kSuiteRoot);
  if (!CreateDir("Yedek")) throw EInOutError(GetLastError());
}

std::string SuiteArchiveName() {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeDate(Clock().Date(), year, month, day);
  DecodeTime(Clock().Time(), hour, minute, second, millisecond);
  // Seconds and milliseconds are decoded but left out, so every call within one minute gives the
  // same name; hour 9 and minute 5 give "0905".
  return Format("%d%02d%02d%02d%02d.zip", year, month, day, hour, minute);
}

std::string CreateNewSuiteArchive(const std::string& folder, const TArchiveNameWait& wait) {
  for (;;) {
    const std::string path = folder + "\\" + SuiteArchiveName();
    // Creating the file claims the name; an existing archive makes this fail with
    // ERROR_FILE_EXISTS instead of being opened.
    if (FileCreateNew(path)) return path;
    if (GetLastError() != ERROR_FILE_EXISTS) throw EFCreateError(path, GetLastError());
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeTime(Clock().Time(), hour, minute, second, millisecond);
    // Waits to the start of the next minute: second 37 and millisecond 250 give (60-37)*1000-250 =
    // 22750 ms, after which the loop tries the new minute's name.
    wait(path, uint32_t((60 - second) * 1000 - millisecond));
  }
}

std::vector<std::string> SuiteDataFiles() {
  return ListFiles(kSuiteDataFolder, "*.*");
}

std::string SuiteDataPath(const std::string& name) {
  return std::string(kSuiteDataFolder) + "\\" + name;
}

void AddSuiteDataFile(TSuiteZipper& zip, const std::string& name) {
  const std::string path = SuiteDataPath(name);
  zip.AddMatching(path, 0);
  // AddMatching only records a mask, and a file that is gone matches nothing, so existence is
  // checked here to raise rather than silently drop it.
  if (!FileExists(path)) throw EFOpenError(path, ERROR_FILE_NOT_FOUND);
}

TAbSuiteZipper::TAbSuiteZipper() {
  FZip.SetAutoSave(false);
  FZip.SetDOSMode(false);
  FZip.SetTempDirectory(kSuiteTempFolder);
  // Passes only the percentage on to the interface's callback; the component and the flag argument
  // are not forwarded.
  FZip.OnArchiveSaveProgress = [this](TAbBaseComponent&, uint8_t progress, bool&) {
    if (OnArchiveSaveProgress) OnArchiveSaveProgress(progress);
  };
}

void TAbSuiteZipper::SetFileName(const std::string& fileName) {
  FZip.SetFileName(fileName);
}

void TAbSuiteZipper::SetPassword(const std::string& password) {
  FZip.SetPassword(password);
}

void TAbSuiteZipper::AddMatching(const std::string& mask, uint32_t attributes) {
  FZip.AddMatching(mask, attributes);
}

void TAbSuiteZipper::Save() {
  FZip.Save();
}

void TAbSuiteZipper::CloseFile() {
  FZip.CloseFile();
}

// One link receives all three kinds of progress.
void TAbSuiteZipper::SetProgressMeter(TAbMeterLink* link) {
  FZip.SetArchiveProgressMeter(link);
  FZip.SetItemProgressMeter(link);
  FZip.SetArchiveSaveProgressMeter(link);
}
