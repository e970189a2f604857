/*
 * Builds the restore wizard's window and runs it. Page 1 shows two labels. Page 2 shows the backup
 * folder, the list of its *.zip backups and a gauge. The last page shows a success label. The
 * caption of sButton2 holds the wizard's state, and each press acts on it. A restore run opens the
 * chosen archive, checks drive space, stops the suite's processes and the database service, writes
 * a safety archive of the data folder through FZip, extracts the backup through FUnZip into the
 * staging folder, commits it and starts the service again. During extraction the unzipper's
 * per-entry failure callback fills FFailures, and both zip components report to the one meter link
 * bound to sGauge1.
 */
#include "restore/AnaUnit.h"

#include <exception>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "desktop/FreeSpaceUnit.h"
#include "desktop/KillProcessUnit.h"
#include "desktop/StagedRestoreUnit.h"
#include "desktop/SuiteRunUnit.h"
#include "desktop/WizardWindowUnit.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/SysUtils.h"

namespace {

constexpr TColor kGaugeBack = 15658734;
// The pause after the service's stop command, before its data files are read into the safety
// archive.
constexpr uint32_t kServiceStopPause = 5000;
// The pause after each backup name listed and each data file archived; messages are processed
// around it, so the window stays responsive.
constexpr uint32_t kFilePause = 10;
constexpr int kErrorPathNotFound = 3;

const char* const kLabel2 =
    "Geri yükleme işlemi bilgisayarınızın hızına ve Zelvora veritabanındaki bilgilerin "
    "çokluğuna göre değişmekle beraber ortalama 1-5 dk arasında sürebilir. Geri yükleme işlemi "
    "sırasında Zelvora programı tüm bilgisayarlarda kapalı olmalı ve Zelvora programı ile ilgili "
    "işlem yapılmamalıdır.";

TWindowDef AnaWindow() {
  using K = TControlKind;
  TWindowDef def = WizardWindow("Yedek Geri Yükleme", "Yedekten Geri Yükleme İşlemleri", kLabel2);
  std::vector<TControlDef>& c = def.Controls;
  // The controls of pages 2 and 3 lie on sPanel3 and are made visible later, by ShowPage2 and at
  // the end of RunRestore.
  c.push_back(WizardControl("dosyalar2", K::FileList, "sPanel2", "", 110, 8, 97, 25, false));
  TControlDef edit =
      WizardControl("sEdit1", K::Edit, "sPanel3", TAnaForm::kBackupFolder, 18, 60, 300, 21, false);
  // The folder changes only through the picker opened by sButton3, whose choice also refills the
  // list.
  edit.ReadOnly = true;
  c.push_back(edit);
  c.push_back(WizardControl("sButton3", K::Button, "sPanel3", "Seç", 324, 58, 50, 25, false));
  c.push_back(WizardControl("yedek_grid", K::Grid, "sPanel3", "", 18, 90, 375, 190, false));
  TControlDef gauge = WizardControl("sGauge1", K::Meter, "sPanel3", "", 18, 290, 375, 20, false);
  gauge.ForeColor = clLime;
  gauge.BackColor = kGaugeBack;
  c.push_back(gauge);
  TControlDef done =
      WizardControl("sLabel3", K::Label, "sPanel3",
                    "Geri yükleme başarıyla tamamlandı.\nİyi çalışmalar.", 18, 100, 375, 90, false);
  done.FontName = "Times New Roman";
  done.FontSize = 18;  // at 20 points its first line is wider than the panel
  done.FontColor = kWizardDarkBlue;
  done.Centered = true;
  c.push_back(done);
  return def;
}

// Delphi's Copy: `count` characters from position `index` (from 1); nothing
// from a position past the end.
std::string Copy(const std::string& text, size_t index, size_t count) {
  // index - 1 is unsigned, so index 0 wraps to the largest size_t and yields an empty string, like
  // any index past the end. substr clips the count at the end, so Copy("ab", 2, 5) is "b".
  return index - 1 < text.size() ? text.substr(index - 1, count) : std::string();
}

// DD/MM/YYYY HH:mm of a name YYYYMMDDHHmm.zip, by character position.
std::string DateOfName(const std::string& name) {
  // For "202401311245.zip" the pieces are "31", "01", "2024", "12" and "45", giving "31/01/2024
  // 12:45". A name shorter than 12 characters gives empty pieces, but the separators stay.
  return Copy(name, 7, 2) + "/" + Copy(name, 5, 2) + "/" + Copy(name, 1, 4) + " " +
         Copy(name, 9, 2) + ":" + Copy(name, 11, 2);
}

// The text of an entry's failure: the exception being handled when the
// archive reports it, else what its class and code tell.
std::string FailureText(TAbErrorClass errorClass, int32_t errorCode) {
  // The unzipper's failure callback runs this. When it is invoked inside a handler,
  // current_exception holds the error being handled, and that error's text wins over the class and
  // code.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrown only to reach its type; a non-std exception is swallowed here, and the class and
      // code decide the text.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
    }
  }
  if (errorClass == ecCorvel) return AbMessageOf(errorCode);
  if (errorClass == ecInOutError) return EInOutError(errorCode).what();
  // Any other class yields only its number, e.g. "error class 4".
  return Format("error class %d", int(errorClass));
}

// Copies only the archive path, file count and bytes; the entry's other fields are left as they
// are.
void TakeFigures(TRunLogEntry& entry, const TRunLogEntry& figures) {
  entry.Archive = figures.Archive;
  entry.Files = figures.Files;
  entry.Bytes = figures.Bytes;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  // The newline goes only between lines: {"a", "b"} gives "a\nb", and an empty list gives "".
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

// The message is the failure lines joined, one entry per line.
ERestoreFailed::ERestoreFailed(const std::vector<std::string>& failures)
    : Exception(JoinLines(failures)) {}

TAnaForm::TAnaForm(TApplication& application, TKlasoreGozatRef& picker)
    : TForm(application, AnaWindow()),
      FPicker(picker),
      FsGauge1(*this, "sGauge1"),
      FStaging(kDataFolder, kRestoreStagingFolder) {
  // Twenty characters hold a date like "31/01/2024 12:45" (16). Twenty-five hold a name like
  // "202401311245.zip" (16).
  Fkl.AddField("tarih", ftString, 20);
  Fkl.AddField("dosya", ftString, 25);
  BindGrid("yedek_grid", Fkl, {{"tarih", "Yedek Tarihi", 145}, {"dosya", "Dosya Adı", 188}});
  // One meter link serves the unzipper's archive and item progress and the zipper's progress, so
  // every phase of a run moves the same gauge.
  FAbVCLMeterLink1.SetMeter(&FsGauge1);
  FUnZip.SetExtractOptions({});
  FUnZip.SetPasswordRetries(0);
  FUnZip.SetArchiveProgressMeter(&FAbVCLMeterLink1);
  FUnZip.SetItemProgressMeter(&FAbVCLMeterLink1);
  FUnZip.SetTempDirectory(kSuiteTempFolder);
  // Minutes go by while the safety archive is written: the window must show it.
  FZip.SetProgressMeter(&FAbVCLMeterLink1);
  // Each save progress report pumps messages, so the window repaints and stays responsive while
  // the archive is written.
  FZip.OnArchiveSaveProgress = [this](uint8_t) { Application().ProcessMessages(); };
  // Each failed entry becomes a line in FFailures; ExtractSelected turns those lines into
  // ERestoreFailed.
  FUnZip.OnProcessItemFailure = [this](TAbBaseComponent&, TAbArchiveItem& item, TAbProcessType,
                                       TAbErrorClass errorClass, int32_t errorCode) {
    RecordFailure(item, errorClass, errorCode);
  };
  // The picker's choice refills the list. FillBackupList throws EInOutError if the chosen folder
  // does not exist.
  FPicker.OnFolderChosen = [this] { FillBackupList(); };
  OnClick("sButton1", [this] { sButton1Click(); });
  OnClick("sButton2", [this] { sButton2Click(); });
  OnClick("sButton3", [this] { sButton3Click(); });
  // FormCreate is handed to the application's event handling rather than called from the
  // constructor.
  Application().HandleEvent([this] { FormCreate(); });
}

TAnaForm::~TAnaForm() {
  // The picker outlives this form, and its callback captures this; without the reset, a later
  // choice would call into a destroyed form.
  FPicker.OnFolderChosen = nullptr;
}

// ------------------------------------------------------------------ start-up

void TAnaForm::FormCreate() {
  SetPosition("Label1", 18, 63);
  SetPosition("Label2", 18, 160);
  // The form closes here if SuiteFoldersExist reports either folder missing.
  if (!SuiteFoldersExist()) {
    Close();  // before the window is first shown: nothing appears
    return;
  }
  try {
    // The lock lives in FRunLock until the form is destroyed, so it covers every run made from
    // this window.
    FRunLock = std::make_unique<TSuiteRunLock>();
  } catch (const std::exception& e) {
    // Two runs at once would stop each other's service and write over each
    // other's data: this one gives way.
    Application().ShowException(e);
    Close();
    return;
  }
  CreateBackupFolderIfMissing();
}

// ------------------------------------------------------------------ handlers

void TAnaForm::sButton1Click() {
  // sButton1 acts only while its caption is "İptal"; ShowFinalPage hides it.
  if (Caption("sButton1") == "İptal") Close();
}

void TAnaForm::sButton2Click() {
  // The checks run in the order Son, Başlat, İleri. A caption set by one step is therefore never
  // acted on in the same press: ShowPage2 sets "Başlat" only in the last check, and a run ends on
  // "Son" only after "Son" was tested.
  if (Caption("sButton2") == "Son") Close();
  if (Caption("sButton2") == "Başlat") {
    // The press does nothing without an open table, a current record and a date in it, e.g. when
    // the folder holds no backups.
    if (!Fkl.Active() || Fkl.RecNo() == 0 || Fkl.FieldByName("tarih").AsString().empty()) return;
    // A failure of the run leaves through this handler to the caller, after RunRestore has
    // restored the service and shown "Son".
    RunRestore();
  }
  if (Caption("sButton2") == "İleri") ShowPage2();
}

// The caption becomes "Başlat" before FillBackupList. If the folder in sEdit1 is missing, the list
// stays empty and the EInOutError leaves through the click handler.
void TAnaForm::ShowPage2() {
  SetVisible("Label1", false);
  SetVisible("Label2", false);
  SetVisible("sEdit1", true);
  SetVisible("yedek_grid", true);
  SetVisible("sButton3", true);
  SetVisible("sGauge1", true);
  SetCaption("sButton2", "Başlat");
  FillBackupList();
}

void TAnaForm::sButton3Click() {
  // The picker is given the edit's name; its choice then comes back through OnFolderChosen.
  FPicker.Open("sEdit1");
}

TColor TAnaForm::yedek_gridGetCellParams(int recNo) {
  // Record 1 is odd and gets kOddRowColor; records 2, 4 and so on get kEvenRowColor.
  return recNo % 2 == 1 ? kOddRowColor : kEvenRowColor;
}

TColor TAnaForm::GetCellColor(const std::string& grid, int row) const {
  // Other grids keep the base class's colors.
  if (grid != "yedek_grid") return TForm::GetCellColor(grid, row);
  return yedek_gridGetCellParams(row);
}

// ------------------------------------------------------------- backup list

void TAnaForm::FillBackupList() {
  const std::string folder = Caption("sEdit1");
  // The file list refuses a folder it cannot change to.
  if (!DirectoryExists(folder)) throw EInOutError(kErrorPathNotFound);
  // The names are taken before the table is touched, so a listing failure leaves the old rows in
  // place.
  const std::vector<std::string> names = ListFiles(folder, "*.zip");
  // The table is closed and reopened before any row is appended, and the grid is told twice: once
  // with the table just reopened and once after the last row.
  Fkl.Close();
  Fkl.Open();
  GridChanged("yedek_grid");
  // Lets the grid repaint after it is reopened, before the rows come in one by one.
  Application().ProcessMessages();
  for (const std::string& name : names) {
    // Each name gets one posted row. Its date comes from the name's character positions, so a file
    // not named YYYYMMDDHHmm.zip shows a malformed date.
    Fkl.Append();
    Fkl.FieldByName("tarih").SetAsString(DateOfName(name));
    Fkl.FieldByName("dosya").SetAsString(name);
    Fkl.Post();
    Application().Sleep(kFilePause);
  }
  GridChanged("yedek_grid");
}

// ------------------------------------------------------------------- the run

void TAnaForm::RunRestore() {
  // The archive path is the edit's folder, a backslash and the selected row's name, e.g.
  // "C:\Y\202401311245.zip".
  const std::string backupFolder = Caption("sEdit1");
  const std::string archivePath = backupFolder + "\\" + Fkl.FieldByName("dosya").AsString();
  // Cleared on each run, so a second run from the same window starts without the figures, failures
  // or restored names of the first.
  FSafety = TRunLogEntry();
  FFailures.clear();
  FRestored.clear();
  // Two log steps for one run. The safety step records the archive made before anything is
  // replaced; the restore step records the extraction and commit.
  TRunLogStep safety(kRestoreLogFile, "safety archive");
  TRunLogStep restore(kRestoreLogFile, "restore");
  restore.Entry().Archive = archivePath;
  // safetyLogged chooses which step gets a failure. serviceStopped decides whether the service is
  // started again. dataUntouched stays true unless a commit reports that it could not roll back.
  bool safetyLogged = false;
  bool serviceStopped = false;
  bool dataUntouched = true;
  try {
    // Everything that can be known before anything is stopped is checked first.
    OpenSelected(archivePath);
    CheckRestoreSpace(backupFolder, SuiteDataFileSizes(), kDataFolder, SelectedSizes(), FFreeSpace);
    KillProcessList(RestoreProcessNames());
    // The buttons are hidden before messages are pumped, so no press can start a second action
    // during the run.
    SetVisible("sButton1", false);
    SetVisible("sButton2", false);
    SetVisible("sButton3", false);
    Application().ProcessMessages();
    // The flag is set right after the stop command, so any later failure starts the service again.
    WinExec("net stop mssqlserver");
    serviceStopped = true;
    Application().Sleep(kServiceStopPause);
    MakeSafetyArchive(backupFolder);
    TakeFigures(safety.Entry(), FSafety);
    safety.Succeeded();
    safetyLogged = true;
    // The restore step is restarted once the safety archive has been logged.
    restore.Restart();
    ExtractSelected();
    try {
      // The commit's list of moved names later gives the restore's file count.
      FRestored = FStaging.Commit();
    } catch (const ERestoreCommitFailed& e) {
      // dataUntouched becomes false only when the commit failed and did not roll back. In that
      // case the safety archive is kept, because it is then the only copy of the old data.
      dataUntouched = e.RolledBack();
      throw;
    }
  } catch (...) {
    // The staging folder is discarded on both paths. CloseSelected swallows its own errors, so the
    // exception being handled is the one rethrown below.
    FStaging.Discard();
    CloseSelected();
    if (safetyLogged) {
      // A failed restore counts no files or bytes, even when some entries were extracted.
      restore.Entry().Files = 0;
      restore.Entry().Bytes = 0;
      restore.Failed(CurrentExceptionText());
    } else {
      // Before the safety step was logged, it takes whatever figures MakeSafetyArchive had set. If
      // the failure came before that call, these are the empty figures of the reset above.
      TakeFigures(safety.Entry(), FSafety);
      safety.Failed(CurrentExceptionText());
    }
    // The data folder is as it was: a safety copy of it would only stand
    // first in the list as the newest backup.
    if (dataUntouched) DiscardSafetyArchive();
    // Whatever failed, the pharmacy must not be left without its database.
    if (serviceStopped) WinExec("net start mssqlserver");
    // "Son" is visible on failure as well, so the wizard can be closed.
    ShowSonButton();
    throw;
  }
  FStaging.Discard();
  // Both counts are taken before CloseSelected, because RestoredBytes reads the still-open
  // archive's entries.
  restore.Entry().Files = int(FRestored.size());
  restore.Entry().Bytes = RestoredBytes();
  CloseSelected();
  WinExec("net start mssqlserver");
  ShowFinalPage();
  // The restore step is logged as succeeded only after the service start command and the final
  // page.
  restore.Succeeded();
  SetVisible("sLabel3", true);
}

void TAnaForm::MakeSafetyArchive(const std::string& backupFolder) {
  Application().ProcessMessages();
  // The file list for the archive and the sizes summed below come from two separate calls,
  // SuiteDataFiles and SuiteDataFileSizes.
  const std::vector<std::string> files = SuiteDataFiles();
  FSafety = TRunLogEntry();
  // When a name is taken, CreateNewSuiteArchive calls back with it and a wait, and the callback
  // passes them to WaitForNextMinute with this form and the restore log.
  FSafety.Archive = CreateNewSuiteArchive(
      backupFolder, [this](const std::string& taken, uint32_t wait) {
        WaitForNextMinute(*this, kRestoreLogFile, taken, wait);
      });
  // The path is kept from the moment the archive exists, so a failure while files are added still
  // lets DiscardSafetyArchive find it.
  FSafetyPath = FSafety.Archive;
  // Started and Finished on the run lock enclose the writing of the archive. A failure between
  // them skips Finished.
  FRunLock->Started(FSafetyPath);
  FSafety.Files = int(files.size());
  FSafety.Bytes = 0;
  for (const TSuiteDataFile& file : SuiteDataFileSizes()) FSafety.Bytes += file.Size;
  FZip.SetFileName(FSafety.Archive);
  FZip.SetPassword(kPassword);
  // Messages are pumped after each file is added, and the pause follows.
  for (const std::string& file : files) {
    AddSuiteDataFile(FZip, file);
    Application().ProcessMessages();
    Application().Sleep(kFilePause);
  }
  // The archive is saved before it is closed; save progress pumps messages through
  // OnArchiveSaveProgress.
  FZip.Save();
  FZip.CloseFile();
  FRunLock->Finished(FSafetyPath);
}

void TAnaForm::DiscardSafetyArchive() {
  // An empty path means no safety archive exists, so the call is a no-op. The path is cleared
  // afterwards, so a second call does nothing either.
  if (FSafetyPath.empty()) return;
  DiscardSuiteArchive(FZip, *FRunLock, FSafetyPath);
  FSafetyPath.clear();
}

void TAnaForm::OpenSelected(const std::string& archivePath) {
  // The engine takes a file without a byte for a new, empty archive; as a
  // backup it is one cut short, and restoring nothing must not pass for a
  // successful restore.
  if (AbSizeOfFile(archivePath) == 0) throw EAbZipInvalid();
  // The password is set before the file name, so the archive is opened with it.
  FUnZip.SetPassword(kPassword);
  // AbSizeOfFile returns -1 for a missing file, so a vanished backup passes the size check and is
  // caught by the Archive() check that follows.
  FUnZip.SetFileName(archivePath);
  // A name that no longer exists leaves the unzipper without an archive.
  if (!FUnZip.Archive()) throw EAbNoArchive();
}

void TAnaForm::CloseSelected() {
  // Errors are swallowed, because this runs inside RunRestore's catch block, where a new exception
  // would replace the one being rethrown.
  try {
    FUnZip.CloseFile();
  } catch (...) {
  }
}

std::vector<int64_t> TAnaForm::SelectedSizes() const {
  std::vector<int64_t> sizes;
  // The archive is dereferenced without a check; this is called only after OpenSelected has
  // ensured it exists.
  const TAbArchive& archive = *FUnZip.Archive();
  for (int i = 0; i < archive.Count(); ++i) sizes.push_back(archive.Items(i).UncompressedSize());
  return sizes;
}

void TAnaForm::ExtractSelected() {
  // Every entry lands beside the data folder first: the data files are
  // replaced only once all of them came out whole.
  FUnZip.SetBaseDirectory(FStaging.Begin());
  Application().ProcessMessages();
  try {
    FUnZip.ExtractMatching("*.*");
  } catch (const std::exception& e) {
    // An engine error with no entry failures recorded is passed on as it is. Otherwise its text
    // joins the entry lines, e.g. "a.mdf: Failed CRC Check" followed by the engine's own message.
    if (FFailures.empty()) throw;
    FFailures.push_back(e.what());
  }
  if (!FFailures.empty()) throw ERestoreFailed(FFailures);
}

int64_t TAnaForm::RestoredBytes() const {
  int64_t bytes = 0;
  const TAbArchive* archive = FUnZip.Archive();
  // The null check makes the result 0 once the archive is closed.
  for (int i = 0; archive && i < archive->Count(); ++i) bytes += archive->Items(i).UncompressedSize();
  return bytes;
}

void TAnaForm::RecordFailure(const TAbArchiveItem& item, TAbErrorClass errorClass,
                             int32_t errorCode) {
  // One line per failed entry, such as "x.mdf: Failed CRC Check".
  FFailures.push_back(item.FileName() + ": " + FailureText(errorClass, errorCode));
}

void TAnaForm::ShowSonButton() {
  // sButton2 was hidden for the run, so the caption is changed and the button shown again.
  SetCaption("sButton2", "Son");
  SetVisible("sButton2", true);
}

void TAnaForm::ShowFinalPage() {
  // The five page-2 controls are hidden, which also uncovers the area where sLabel3 appears.
  for (const char* name : {"sEdit1", "sButton3", "sGauge1", "sButton1", "yedek_grid"}) {
    SetVisible(name, false);
  }
  ShowSonButton();
}
