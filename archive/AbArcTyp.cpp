/*
 * Builds the archive model on top of the format-specific hooks: mask matching for items, an
 * ordered item list with a hashed name index, and the archive object that records pending actions
 * and rebuilds the file on Save. The list owns items in a vector, and also threads each one into a
 * bucket chain through NextInBucket with ListIndex mirroring its vector slot, so every add, remove
 * or rename must go through the list to keep both views in step. Archive operations check the
 * state, ask the confirm hooks, wrap the change in a lock that marks the archive busy, and call
 * the descendant's ReadArchive, WriteArchive or ExtractOne for the format work. A failed Load
 * leaves the state at stInvalid, which CheckValid then refuses and Save silently skips.
 */
#include "archive/AbArcTyp.h"

#include <climits>
#include <utility>

#include "archive/AbSpanSt.h"
#include "archive/AbUtils.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/SysUtils.h"

namespace {

// Log words by kind: " added " ... " logging " (codes 310..316), then
// "Unhandled Entity" (513).
int LogMessageCode(int kind) {
  // ConfirmItem passes 7 for ptFoundUnhandled, which falls outside 0..6 and gets 513; SetLogging's
  // opening line passes 6 and gets 316.
  return kind >= 0 && kind <= 6 ? 310 + kind : 513;
}

// Strips every byte up to and including space, control characters too, from both ends; the uint8_t
// cast keeps UTF-8 bytes of 0x80 and above from reading as negative and being stripped.
std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && uint8_t(text[first]) <= ' ') ++first;
  while (last > first && uint8_t(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string WithBackslashes(std::string path) {
  AbToBackslashes(path);
  return path;
}

// The folder of the running program, as a Windows path.
std::string ProgramDirectory() {
  const std::string program = GetModuleFileName();
  // A path without any backslash gives an empty folder, which SetBaseDirectory accepts without
  // checking; "C:\Tools\x.exe" gives "C:\Tools".
  const size_t slash = program.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  return program.substr(0, slash == 2 ? 3 : slash);  // a drive's root keeps its '\\'
}

// The local date and time as the log writes it: the short date and long time
// of a Turkish system, dd.MM.yyyy HH:mm:ss.
std::string LogTimeStamp() {
  const TDateTime now = Clock().Now();
  int year, month, day, hour, minute, second, millisecond;
  DecodeDate(now, year, month, day);
  DecodeTime(now, hour, minute, second, millisecond);
  return Format("%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
}

// Makes `folder` the current directory (when not empty) for the lifetime of
// the object and restores the previous one afterwards, also on failure.
class TCurrentDirScope {
 public:
  // The previous directory is captured before any change; an empty folder leaves the current
  // directory alone, and the destructor still writes the saved one back.
  explicit TCurrentDirScope(const std::string& folder) : FSaved(GetCurrentDir()) {
    if (!folder.empty()) ChDir(folder);
  }
  ~TCurrentDirScope() { SetCurrentDir(FSaved); }
  TCurrentDirScope(const TCurrentDirScope&) = delete;
  TCurrentDirScope& operator=(const TCurrentDirScope&) = delete;

 private:
  std::string FSaved;
};

}  // namespace

// ------------------------------------------------------------ TAbArchiveItem

bool TAbArchiveItem::MatchesMask(const std::string& Mask) const {
  std::string drive, dir, name;
  // Only dir + name go on to the comparison, so a drive in the mask is ignored.
  AbSplitPath(WithBackslashes(Mask), drive, dir, name);
  return AbNameMatchesMask(WithBackslashes(FileName()), dir + name);
}

bool TAbArchiveItem::MatchesAnyMask(const std::string& MaskList) const {
  if (MaskList.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t semicolon = MaskList.find(';', start);
    // On the last piece semicolon is npos, so the length is huge and substr takes the rest;
    // "*.txt; *.doc" yields "*.txt" then "*.doc", and "a;;b" passes an empty mask in between.
    const std::string piece = Trim(MaskList.substr(start, semicolon - start));
    if (MatchesMask(piece)) return true;
    if (semicolon == std::string::npos) return false;
    start = semicolon + 1;
  }
}

// ------------------------------------------------------------ TAbArchiveList

TAbArchiveList::TAbArchiveList() : FBuckets(BucketCount, nullptr) {}

TAbArchiveList::~TAbArchiveList() {
  Clear();
}

int TAbArchiveList::BucketOf(const std::string& Name) {
  uint32_t h = 0;
  // Upper-casing first puts names that differ only in letter case in one bucket, which IndexOfName
  // and HasActiveName need, since they compare with SameText and search just that bucket.
  for (char c : UpperCase(Name)) {
    h = (h << 4) + uint8_t(c);
    // The top nibble is folded back into bits 4..7 and then cleared, so h never reaches 2^28 and
    // the shift cannot drop bits unnoticed.
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return int(h % BucketCount);
}

void TAbArchiveList::Link(TAbArchiveItem& Item) {
  // The bucket comes from the item's current name, so the name must not change while the item is
  // linked; RenameItem unlinks first for that reason. The item goes to the head of its chain.
  TAbArchiveItem*& head = FBuckets[size_t(BucketOf(Item.FileName()))];
  Item.NextInBucket = head;
  head = &Item;
}

// By identity, so that an item is found whatever names its neighbours have.
void TAbArchiveList::Unlink(TAbArchiveItem& Item) {
  // Walking a pointer to the link lets removal of the head and of a middle node share one step; an
  // item not in the chain leaves the chain untouched.
  TAbArchiveItem** link = &FBuckets[size_t(BucketOf(Item.FileName()))];
  while (*link != nullptr && *link != &Item) link = &(*link)->NextInBucket;
  if (*link == &Item) *link = Item.NextInBucket;
  Item.NextInBucket = nullptr;
}

int TAbArchiveList::Append(std::unique_ptr<TAbArchiveItem> Item) {
  ZASSERT(Item != nullptr, "TAbArchiveList.Append: no item");
  Link(*Item);
  // ListIndex is set to the slot push_back is about to fill, so IndexOfName can answer from the
  // item without searching the vector.
  Item->ListIndex = int(FList.size());
  FList.push_back(std::move(Item));
  return int(FList.size()) - 1;
}

void TAbArchiveList::Renumber(size_t From) {
  for (size_t i = From; i < FList.size(); ++i) FList[i]->ListIndex = int(i);
}

int TAbArchiveList::IndexOfName(const std::string& Name) const {
  for (const TAbArchiveItem* item = FBuckets[size_t(BucketOf(Name))]; item != nullptr;
       item = item->NextInBucket) {
    if (SameText(item->FileName(), Name)) return item->ListIndex;
  }
  return -1;
}

bool TAbArchiveList::HasActiveName(const std::string& Name) const {
  for (const TAbArchiveItem* item = FBuckets[size_t(BucketOf(Name))]; item != nullptr;
       item = item->NextInBucket) {
    // Items pending deletion are skipped, so a name being deleted can be added again.
    if (item->Action != iaDelete && SameText(item->FileName(), Name)) return true;
  }
  return false;
}

void TAbArchiveList::DeleteAt(int Index) {
  ZASSERT(Index >= 0 && Index < Count(), "TAbArchiveList.DeleteAt: index out of range");
  // The item must leave its chain before erase destroys it, otherwise the bucket would keep a
  // dangling pointer.
  Unlink(*FList[size_t(Index)]);
  FList.erase(FList.begin() + Index);
  // Every later item moved down one slot, so only indices from Index on need updating.
  Renumber(size_t(Index));
}

void TAbArchiveList::DeleteWhere(const std::function<bool(const TAbArchiveItem&)>& Doomed) {
  size_t kept = 0;
  for (size_t i = 0; i < FList.size(); ++i) {
    // Doomed items are unlinked while still alive; each is later freed either when a kept item is
    // move-assigned over its slot or by the resize. For flags false, true, false the third item
    // moves into slot 1, freeing the second, and the size becomes 2.
    if (Doomed(*FList[i]))
      Unlink(*FList[i]);
    else if (kept++ != i)
      FList[kept - 1] = std::move(FList[i]);
  }
  FList.resize(kept);
  // Any slot may have shifted, so all indices are rewritten.
  Renumber(0);
}

void TAbArchiveList::RenameItem(TAbArchiveItem& Item, const std::string& NewName) {
  Unlink(Item);
  Item.SetFileName(NewName);
  Link(Item);
}

void TAbArchiveList::Clear() {
  while (!FList.empty()) FList.pop_back();
  // Bucket heads are reset only after every item is gone, so no chain outlives its items.
  std::fill(FBuckets.begin(), FBuckets.end(), nullptr);
}

TAbArchiveItem& TAbArchiveList::Items(int Index) const {
  ZASSERT(Index >= 0 && Index < Count(), "TAbArchiveList.Items: index out of range");
  return *FList[size_t(Index)];
}

// ---------------------------------------------------------------- TAbArchive

TAbArchive::TAbArchive(const std::string& FileName, uint16_t FileMode)
    : FArchiveName(FileName), FFileMode(FileMode) {
  // FSpanningThreshold is still 0 here, as its member initialiser gives it; a removable drive
  // selects mkRemovable.
  FStream = OpenSpanStream(FileName, FSpanningThreshold, AbIsRemovableDrive(FileName), FileMode);
  // Per-item helpers report through this callback, so their progress always refers to
  // FCurrentItem.
  ItemProgressCallback = [this](uint8_t progress, bool& abort) {
    ReportCurrentItemProgress(progress, abort);
  };
  // The base directory defaults to the program's folder; if that folder is missing,
  // SetBaseDirectory throws and the archive is never constructed.
  SetBaseDirectory(ProgramDirectory());
  FPadLock = std::make_unique<TAbPadLock>();
  // FState starts as stInvalid and becomes stIdle only after every step above succeeded.
  FState = stIdle;
}

TAbArchive::~TAbArchive() = default;

std::unique_ptr<TAbSpanStream> TAbArchive::OpenSpanStream(const std::string& Name,
                                                          int32_t Threshold, bool Removable,
                                                          uint16_t Mode) {
  auto stream =
      std::make_unique<TAbSpanStream>(Name, Threshold, Removable ? mkRemovable : mkFixed, Mode);
  // Image requests reach RequestSpanImage, which the base class answers with
  // EAbSpanningNotSupported.
  stream->OnImageRequest = [this](TAbSpanStream&, int32_t imageNumber, std::string& imageName,
                                  bool& abort) { RequestSpanImage(imageNumber, imageName, abort); };
  stream->OnProgress = [this](uint8_t progress, bool& abort) {
    ReportSaveProgress(progress, abort);
  };
  return stream;
}

void TAbArchive::SetStream(std::unique_ptr<TAbSpanStream> Stream) {
  FStream = std::move(Stream);
}

std::unique_ptr<TAbSpanStream> TAbArchive::ReleaseStream() {
  // Leaves the archive without a stream until SetStream gives it one.
  return std::move(FStream);
}

void TAbArchive::CheckValid() const {
  if (FState == stInvalid) throw EAbNoArchive();
}

void TAbArchive::Lock() {
  FPadLock->SetHeld(true);
  FState = stBusy;
}

void TAbArchive::Unlock() {
  // Only a busy state returns to idle, so a stInvalid set inside the lock, as Load does on
  // failure, survives the unlock.
  if (FState == stBusy) FState = stIdle;
  FPadLock->SetHeld(false);
}

void TAbArchive::RunLocked(const std::function<void()>& Body) {
  Lock();
  // The lock is released on both paths, and the exception is rethrown unchanged.
  try {
    Body();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TAbArchive::SetBaseDirectory(const std::string& value) {
  std::string folder = value;
  // "C:\Data\" becomes "C:\Data"; "C:\" keeps its backslash because ':' precedes it, and a lone
  // "\" is too short to trim.
  if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':')
    folder.pop_back();
  if (!folder.empty() && !AbIsDirectory(folder)) throw EAbNoSuchDirectory();
  FBaseDirectory = folder;
}

void TAbArchive::SetLogging(bool value) {
  // Any open log is closed even when switching on, so switching on again creates the file anew,
  // fmCreate emptying it.
  FLogStream.reset();
  FLogging = value;
  // Logging may be on with no stream when LogFile is empty; WriteLogLine then writes nothing.
  if (!value || FLogFile.empty()) return;
  try {
    FLogStream = std::make_unique<TFileStream>(FLogFile, fmCreate | fmShareDenyWrite);
  } catch (const Exception&) {
    throw EAbException(AbMessageOf(38));
  }
  WriteLogLine(FArchiveName, 6);
}

void TAbArchive::WriteLogLine(const std::string& Name, int Kind) {
  if (!FLogStream) return;
  // The message text follows Name with no separator added, so its spaces come from the message
  // itself.
  const std::string line = Name + AbMessageOf(LogMessageCode(Kind)) + LogTimeStamp() + "\r\n";
  FLogStream->WriteBuffer(line.data(), int32_t(line.size()));
}

// ------------------------------------------------------------------ reports

void TAbArchive::ReportItemFailure(TAbArchiveItem& Item, TAbProcessType ProcessType,
                                   TAbErrorClass ErrorClass, int32_t ErrorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(*this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TAbArchive::ReportSaveProgress(uint8_t Progress, bool& Abort) {
  // Abort is reset first, so a handler that leaves it alone lets the work go on.
  Abort = false;
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(*this, Progress, Abort);
}

void TAbArchive::ReportArchiveProgress(uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveProgress) OnArchiveProgress(*this, Progress, Abort);
}

void TAbArchive::ReportItemProgress(TAbArchiveItem* Item, uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(*this, Item, Progress, Abort);
}

void TAbArchive::ConfirmItem(TAbArchiveItem& Item, TAbProcessType ProcessType, bool& Confirm) {
  Confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(*this, Item, ProcessType, Confirm);
  if (Confirm && FLogging) {
    // ptFoundUnhandled is enum value 6, but it is logged as kind 7, mapping to 513, because kind 6
    // maps to 316, the word of the log's opening line.
    const int kind = ProcessType == ptFoundUnhandled ? 7 : int(ProcessType);
    WriteLogLine(Item.FileName(), kind);
  }
}

void TAbArchive::ConfirmSave(bool& Confirm) {
  Confirm = true;
  if (OnConfirmSave) OnConfirmSave(*this, Confirm);
}

void TAbArchive::ReportLoad() {
  if (OnLoad) OnLoad(*this);
}

void TAbArchive::ReportCurrentItemProgress(uint8_t Progress, bool& Abort) {
  Abort = false;
  ReportItemProgress(FCurrentItem, Progress, Abort);
}

void TAbArchive::ReportSave() {
  if (OnSave) OnSave(*this);
}

void TAbArchive::ReportStepProgress(uint8_t Progress) {
  bool abort = false;
  ReportCurrentItemProgress(Progress, abort);
  // An exception is raised only when the handler set abort; otherwise the step just continues.
  if (abort) throw EAbAbortProgress();
}

void TAbArchive::ReportStepProgressAlt(uint8_t Progress) {
  ReportStepProgress(Progress);
}

void TAbArchive::RequestSpanImage(int32_t, std::string&, bool&) {
  throw EAbSpanningNotSupported();
}

// ------------------------------------------------------------ the item list

void TAbArchive::MarkChanged(TAbArchiveItem& Item, TAbItemAction Action) {
  Item.Action = Action;
  FIsDirty = true;
  // With AutoSave each recorded change rebuilds the archive at once through WriteArchive.
  if (AutoSave) Save();
}

void TAbArchive::AddItem(std::unique_ptr<TAbArchiveItem> Item) {
  CheckValid();
  // On a duplicate, the new item is only used to look up the existing entry by name; it never
  // enters the list and is freed when this method returns.
  if (FItemList.HasActiveName(Item->FileName())) {
    if (StoreOptions.Contains(soFreshen))
      FreshenItem(*Item);
    else if (StoreOptions.Contains(soReplace))
      ReplaceItem(*Item);
    else
      ReportItemFailure(*Item, ptAdd, ecCorvel, EAbDuplicateName::Code);
    return;
  }
  bool confirm = true;
  ConfirmItem(*Item, ptAdd, confirm);
  if (!confirm) return;
  RunLocked([&] {
    // The reference is taken before the move, because Item is null once Append has it.
    TAbArchiveItem& item = *Item;
    FItemList.Append(std::move(Item));
    MarkChanged(item, iaAdd);
  });
}

void TAbArchive::Load() {
  Lock();
  try {
    ReadArchive();
    // ReadArchive may itself mark the archive invalid; that state is kept.
    if (FState != stInvalid) FState = stIdle;
  } catch (...) {
    // A directory that could not be read must not be saved over the file.
    FState = stInvalid;
    // OnLoad fires on failure too, while the lock is still held and the state already reads
    // stInvalid.
    ReportLoad();
    Unlock();
    throw;
  }
  ReportLoad();
  Unlock();
}

void TAbArchive::RenameItem(TAbArchiveItem& Item, const std::string& NewName) {
  CheckValid();
  const std::string stored = MakeStoredName(NewName);
  // Item itself is in the scan, so renaming it to its current stored name is also reported as a
  // duplicate.
  for (int i = 0; i < Count(); ++i) {
    const TAbArchiveItem& other = Items(i);
    if (other.Action != iaDelete && SameText(other.FileName(), stored)) {
      ReportItemFailure(Item, ptMove, ecCorvel, EAbDuplicateName::Code);
      return;
    }
  }
  // An item holds one Action, so a pending one is written out by saving before a new one is
  // recorded.
  SaveIfChanged(Item);
  RunLocked([&] {
    bool confirm = true;
    ConfirmItem(Item, ptMove, confirm);
    if (!confirm) return;
    FItemList.RenameItem(Item, stored);
    MarkChanged(Item, iaMove);
  });
}

void TAbArchive::Save() {
  if (FState == stInvalid) return;
  // A clean archive with no items is still written, so Save on a new empty archive creates the
  // file.
  if (!FIsDirty && Count() > 0) return;
  RunLocked([&] {
    bool confirm = true;
    ConfirmSave(confirm);
    if (!confirm) return;
    WriteArchive();
    // The dirty flag is cleared only after WriteArchive returns; a declined save or a throw leaves
    // it set.
    FIsDirty = false;
    ReportSave();
  });
}

void TAbArchive::AddMatching(const std::string& FileMask, const std::string& ExclusionMask,
                             uint32_t SearchAttr) {
  CheckValid();
  std::string mask = FileMask, exclusionMask = ExclusionMask;
  AbToBackslashes(mask);
  AbToBackslashes(exclusionMask);
  const TAbPathKind kind = AbPathKind(mask);
  const std::string folder =
      (kind == pkNone || kind == pkRelative) ? FBaseDirectory : std::string();
  TCurrentDirScope scope(folder);

  const bool recurse = StoreOptions.Contains(soRecurse);
  // Directories are taken out of the search, so only files become items.
  const uint32_t attributes = SearchAttr & ~uint32_t(faDirectory);
  std::vector<std::string> exclusions, candidates;
  if (!exclusionMask.empty()) AbCollectFilesMulti(exclusionMask, attributes, exclusions, recurse);
  AbCollectFilesMulti(mask, attributes, candidates, recurse);

  // Compared as full paths without case, so the archive is never added to
  // itself however the mask spells its name.
  const std::string archive = ExpandFileName(FArchiveName);
  for (const std::string& candidate : candidates) {
    bool excluded = false;
    for (const std::string& exclusion : exclusions)
      excluded = excluded || SameText(candidate, exclusion);
    if (excluded || SameText(ExpandFileName(candidate), archive)) continue;
    std::unique_ptr<TAbArchiveItem> item = NewItem(candidate);
    // The size is taken now, so compressing can later detect a file that changed size after
    // listing.
    item->ListedSize = AbSizeOfFile(candidate);
    AddItem(std::move(item));
  }
}

void TAbArchive::ExtractMatching(const std::string& FileMask, const std::string& ExclusionMask) {
  // BaseDirectory is UTF-8 like every disk path here; there is no OEM form to undo.
  CheckValid();
  // The count is read once; extraction never adds or removes items, so it stays valid.
  const int count = Count();
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    TAbArchiveItem& item = Items(i);
    if (item.MatchesAnyMask(FileMask) && !item.MatchesAnyMask(ExclusionMask))
      ExtractEntry(i, std::string());
    bool abort = false;
    ReportArchiveProgress(AbPercentOf(i + 1, count), abort);
    // A stop answer raises EAbUserAbort at once, and the final 100 is never sent.
    if (abort) throw EAbUserAbort();
  }
  bool abort = false;
  // The final report's abort answer is ignored, since nothing is left to stop.
  ReportArchiveProgress(100, abort);
}

void TAbArchive::ExtractEntry(int Index, const std::string& NewName) {
  CheckValid();
  TAbArchiveItem& item = Items(Index);
  SaveIfChanged(item);
  RunLocked([&] {
    bool confirm = true;
    ConfirmItem(item, ptExtract, confirm);
    if (!confirm) return;
    const std::string name = NewName.empty() ? item.FileName() : NewName;
    // Sets the item that ReportStepProgress and ItemProgressCallback report for; it stays set
    // after the extraction.
    FCurrentItem = &item;
    try {
      ExtractOne(Index, name);
    } catch (const std::exception& e) {
      TAbErrorClass errorClass;
      int32_t errorCode;
      AbClassifyException(e, errorClass, errorCode);
      ReportItemFailure(item, ptExtract, errorClass, errorCode);
    }
  });
}

void TAbArchive::FreshenItem(TAbArchiveItem& Item) {
  CheckValid();
  const int index = IndexOfItem(Item);
  // An index of -1, meaning no item of that name, does nothing.
  if (index >= 0) FreshenEntry(index);
}

void TAbArchive::FreshenEntry(int Index) {
  CheckValid();
  TAbArchiveItem& item = Items(Index);
  SaveIfChanged(item);
  RunLocked([&] {
    // DiskPath must be resolved first, because FreshenRequired opens that path.
    ResolveDiskPath(item);
    bool changed = false;
    try {
      // A file that cannot be opened is reported as a failure and leaves changed false, so nothing
      // is marked.
      changed = FreshenRequired(item);
    } catch (const std::exception& e) {
      TAbErrorClass errorClass;
      int32_t errorCode;
      AbClassifyException(e, errorClass, errorCode);
      ReportItemFailure(item, ptFreshen, errorClass, errorCode);
    }
    if (!changed) return;
    bool confirm = true;
    ConfirmItem(item, ptFreshen, confirm);
    if (confirm) MarkChanged(item, iaFreshen);
  });
}

void TAbArchive::ReplaceItem(TAbArchiveItem& Item) {
  CheckValid();
  const int index = IndexOfItem(Item);
  if (index >= 0) ReplaceEntry(index);
}

void TAbArchive::ReplaceEntry(int Index) {
  CheckValid();
  TAbArchiveItem& item = Items(Index);
  SaveIfChanged(item);
  RunLocked([&] {
    ResolveDiskPath(item);
    bool confirm = true;
    ConfirmItem(item, ptReplace, confirm);
    if (confirm) MarkChanged(item, iaReplace);
  });
}

int TAbArchive::IndexOfItem(const TAbArchiveItem& Item) const {
  return FItemList.IndexOfName(Item.FileName());
}

void TAbArchive::SaveIfChanged(TAbArchiveItem& Item) {
  if (Item.Action != iaNone) Save();
}

void TAbArchive::ResolveDiskPath(TAbArchiveItem& Item) {
  const std::string name = Item.FileName();
  // With soRecurse, a bare name is looked for anywhere below the base directory and the first hit
  // wins; no hit leaves DiskPath empty.
  if (StoreOptions.Contains(soRecurse) && AbPathKind(name) == pkNone) {
    std::vector<std::string> found;
    {
      TCurrentDirScope scope(FBaseDirectory);
      AbCollectFiles(name, faReadOnly | faHidden | faSysFile | faVolumeID | faArchive, found, true);
    }
    Item.DiskPath = found.empty() ? std::string()
                                  : WithBackslashes(AbWithTrailingSlash(FBaseDirectory) + found[0]);
    return;
  }
  Item.DiskPath =
      WithBackslashes(FBaseDirectory.empty() ? name : AbWithTrailingSlash(FBaseDirectory) + name);
}

bool TAbArchive::FreshenRequired(TAbArchiveItem& Item) {
  // A relative DiskPath, which an empty base directory produces, is opened from the base directory
  // when one is set.
  TCurrentDirScope scope(FBaseDirectory);
  TFileStream file(Item.DiskPath, fmOpenRead | fmShareDenyWrite);
  // The file's packed DOS stamp is compared with the item's date and time separately; a difference
  // in either half means the item needs freshening.
  const int32_t dosDate = FileGetDate(file.Handle());
  return AbDosDateOf(dosDate) != Item.LastModFileDate() ||
         AbDosTimeOf(dosDate) != Item.LastModFileTime();
}

// ------------------------------------------------------------- free helpers

bool AbMakeExtractPath(const std::string& BaseDirectory, std::string& Name,
                       const TAbExtractOptions& ExtractOptions,
                       const TAbConfirmOverwriteEvent& ConfirmOverwrite) {
  bool confirm = true;
  AbToBackslashes(Name);
  std::string target = BaseDirectory;
  // A backslash is added only when missing, so "C:\Out" and "C:\Out\" give the same target.
  if (!target.empty() && target.back() != '\\') target += '\\';
  if (ExtractOptions.Contains(eoRestorePath)) {
    // Name "docs/a.txt" under "C:\Out" gives "C:\Out\docs\a.txt" here, and "C:\Out\a.txt" without
    // eoRestorePath.
    target += Name;
  } else {
    const size_t slash = Name.find_last_of('\\');
    target += slash == std::string::npos ? Name : Name.substr(slash + 1);
  }
  const size_t slash = target.find_last_of('\\');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash);
  // For "C:\Out\docs\a.txt" the folder "C:\Out\docs" is created when missing and eoCreateDirs is
  // set.
  if (!dir.empty() && !AbIsDirectory(dir)) {
    if (!ExtractOptions.Contains(eoCreateDirs)) throw EAbNoSuchDirectory();
    AbMakeDirPath(dir);
  }
  // The handler gets target by reference and may change it; a changed target is what Name
  // receives.
  if (FileExists(target) && ConfirmOverwrite) ConfirmOverwrite(target, confirm);
  // When the overwrite is declined, Name keeps its backslashed original rather than the target.
  if (confirm) Name = target;
  return confirm;
}
