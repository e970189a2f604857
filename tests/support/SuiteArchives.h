// Backups as the backup program writes them, for the restore tests.
#pragma once

#include <string>
#include <vector>

#include "desktop/SuiteArchiveUnit.h"
#include "tests/support/TestSupport.h"

// An archive at `windowsPath` of the data folder's `files`, with `password`.
inline void MakeSuiteArchive(const std::string& windowsPath, const std::vector<std::string>& files,
                             const std::string& password = kSuiteArchivePassword) {
  TAbSuiteZipper zip;
  zip.SetFileName(windowsPath);
  zip.SetPassword(password);
  for (const std::string& file : files) zip.AddMatching(SuiteDataPath(file), 0);
  zip.Save();
  zip.CloseFile();
}

// A backup `name` in the backup folder of the data file a.db holding
// `content` (which the data folder keeps).
inline void MakeDataBackup(const TTempDrive& drive, const std::string& name,
                           const std::string& content) {
  drive.Write("Zelvora/Data/a.db", content);
  MakeSuiteArchive(std::string(kSuiteBackupFolder) + "\\" + name, {"a.db"});
}
