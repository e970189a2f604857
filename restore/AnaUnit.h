// The restore program's main window: a two-page wizard ("İleri", "Başlat",
// "Son" on sButton2 is its state), the list of the backups in the backup
// folder, and the restore run with its safety archive and its log
// (C:\Zelvora\Restorekeep.log).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/AbMeter.h"
#include "archive/AbUnzper.h"
#include "desktop/FormMeterUnit.h"
#include "desktop/KlasoreGozatFormUnit.h"
#include "desktop/FreeSpaceUnit.h"
#include "desktop/RunLogUnit.h"
#include "desktop/StagedRestoreUnit.h"
#include "desktop/SuiteArchiveUnit.h"
#include "desktop/SuiteRunUnit.h"
#include "platform/Forms.h"
#include "platform/MemTable.h"

class TAnaForm : public TForm {
 public:
  static constexpr const char* kRoot = kSuiteRoot;
  static constexpr const char* kDataFolder = kSuiteDataFolder;
  static constexpr const char* kBackupFolder = kSuiteBackupFolder;
  static constexpr const char* kPassword = kSuiteArchivePassword;
  static constexpr TColor kOddRowColor = 0xFFFFFF;
  static constexpr TColor kEvenRowColor = 14342878;

  // Creates the window and runs FormCreate. `picker` is the program's folder
  // picker reference: its "Tamam" refreshes the backup list.
  TAnaForm(TApplication& application, TKlasoreGozatRef& picker);
  ~TAnaForm() override;

  // Start-up: places the labels, ends the program (closes the window before
  // it is shown) when the root or the data folder is missing, takes the
  // suite's run lock (another backup or restore running: the error box, then
  // the window closes), creates the backup folder.
  void FormCreate();
  void sButton1Click();
  // One wizard step per press: "Son" closes, "Başlat" restores the selected
  // backup (nothing without one), "İleri" shows page 2 and fills the list.
  void sButton2Click();
  void sButton3Click();
  // Background of the row of record `recNo` (from 1): striped, white first.
  static TColor yedek_gridGetCellParams(int recNo);

  // Rebuilds the list `kl` from the *.zip files of the folder in sEdit1 (the
  // date from the name's characters by position) and selects the last row.
  // EInOutError when the folder does not exist.
  void FillBackupList();
  // The restore run ("Başlat"), all or nothing. Before anything is stopped
  // the selected archive is opened and the drives checked for room
  // (EBackupSpace, ERestoreSpace). Then it stops the suite and the database
  // service, writes the safety archive, extracts every entry into the
  // staging folder and, only when all of them came out whole, moves them
  // into the data folder, starts the service, ends on "Son". A failure goes
  // to the caller after the service was started again and "Son" was shown,
  // with the data folder as it was (entries that could not be extracted are
  // named together in ERestoreFailed) and without the safety archive, which
  // would only repeat it. The outcome of the safety archive and of the
  // restore are appended to the run log.
  void RunRestore();
  // The current data folder into a new archive in `backupFolder`, written
  // as a backup is. Its path, file count and bytes go to SafetyFigures().
  void MakeSafetyArchive(const std::string& backupFolder);
  // Where the free space of a drive comes from (unset: DiskFree).
  void SetFreeSpaceQuery(TFreeSpaceQuery query) { FFreeSpace = std::move(query); }
  const TRunLogEntry& SafetyFigures() const { return FSafety; }

  TMemTable& kl() { return Fkl; }
  TAbUnZipper& UnZip() { return FUnZip; }

 protected:
  TColor GetCellColor(const std::string& grid, int row) const override;

 private:
  void ShowPage2();
  void ShowSonButton();
  void ShowFinalPage();
  // Opens the selected archive with the unzipper; its load errors, or
  // EAbNoArchive when it is gone.
  void OpenSelected(const std::string& archivePath);
  void CloseSelected();
  // The uncompressed sizes of the selected archive's entries.
  std::vector<int64_t> SelectedSizes() const;
  // Every entry into the staging folder; ERestoreFailed naming the entries
  // that failed.
  void ExtractSelected();
  // Closes and deletes the safety archive of a run that changed nothing.
  void DiscardSafetyArchive();
  int64_t RestoredBytes() const;
  void RecordFailure(const TAbArchiveItem& item, TAbErrorClass errorClass, int32_t errorCode);

  TKlasoreGozatRef& FPicker;
  TMemTable Fkl;
  TFormMeter FsGauge1;
  TAbVCLMeterLink FAbVCLMeterLink1;
  TAbSuiteZipper FZip;
  TAbUnZipper FUnZip;
  // "NAME: MESSAGE" of each entry that failed in the running extraction.
  std::vector<std::string> FFailures;
  // The names the running restore moved into the data folder.
  std::vector<std::string> FRestored;
  TRunLogEntry FSafety;
  // The safety archive of the running restore, from its creation.
  std::string FSafetyPath;
  TStagedRestore FStaging;
  TFreeSpaceQuery FFreeSpace;
  // Held from start-up to the end: one run at a time.
  std::unique_ptr<TSuiteRunLock> FRunLock;
};

// Entries of the restored archive could not be extracted: one line
// "NAME: MESSAGE" per entry.
class ERestoreFailed : public Exception {
 public:
  explicit ERestoreFailed(const std::vector<std::string>& failures);
};
