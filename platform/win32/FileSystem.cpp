#include "platform/FileSystem.h"

#include <algorithm>

#include "platform/DateTime.h"
#include "platform/DriveMap.h"
#include "platform/FileSystemHost.h"
#include "platform/PathText.h"
#include "platform/SysUtils.h"
#include "platform/win32/SystemPath.h"
#include "platform/win32/Win32Files.h"

namespace {

constexpr uint32_t kCopyChunk = 1024 * 1024;
// What SetFileAttributes takes: read-only, hidden, system, archive, normal,
// temporary, offline, not indexed. The rest of a stored value (a Unix mode
// in the high word) is no attribute here.
constexpr uint32_t kSettableAttributes = 0x01 | 0x02 | 0x04 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000;
// ERROR_INVALID_HANDLE.
constexpr int kInvalidHandle = 6;
// 1 January 1970 in the 100 ns units since 1601 of a file time.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

bool FailWithSystemError() {
  return Fail(int(W32::LastError()));
}

bool IsFolder(uint32_t attributes) {
  return attributes != W32::kNoAttributes && (attributes & W32::kAttributeDirectory) != 0;
}

bool IsFile(uint32_t attributes) {
  return attributes != W32::kNoAttributes && (attributes & W32::kAttributeDirectory) == 0;
}

// 0, like any time the DOS word cannot hold.
int32_t DosTimeOf(uint64_t fileTime) {
  int32_t dos = 0;
  return W32::DosDateTimeOf(fileTime, dos) ? dos : 0;
}

// The system path of a Windows path, without the trailing '\' that would
// make the system look through a link or refuse a file name.
std::string EntryPathOf(const std::string& windowsPath) {
  std::string path = SystemPathOf(windowsPath);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// The length of the root of a full path: "C:\" or "\\server\share\"; 0 for
// anything else.
size_t RootLengthOf(const std::string& path) {
  if (HasDrive(path)) return path.size() >= 3 ? 3 : 0;
  if (path.compare(0, 2, "\\\\") != 0) return 0;
  const size_t server = path.find('\\', 2);
  if (server == std::string::npos) return 0;
  const size_t share = path.find('\\', server + 1);
  return share == std::string::npos ? path.size() : share + 1;
}

// The name the entry `systemPath` has on disk, or empty when there is none.
std::string NameOnDisk(const std::string& systemPath) {
  std::vector<W32::TEntryInfo> found;
  if (W32::FindEntries(systemPath, found) != 0 || found.size() != 1) return std::string();
  return found.front().Name;
}

// Gives the renamed entry `systemPath` the case of its last component where
// the system reported the rename done but kept the old case (Wine does, for a
// change of case alone): through a passing name, so the final name is new.
void FinishChangeOfCase(const std::string& systemPath) {
  const std::string wanted = systemPath.substr(systemPath.find_last_of('\\') + 1);
  const std::string onDisk = NameOnDisk(systemPath);
  if (onDisk.empty() || onDisk == wanted || W32::UpperName(onDisk) != W32::UpperName(wanted))
    return;
  const std::string passing = systemPath + ".case";
  if (W32::MoveEntry(systemPath, passing, 0) && !W32::MoveEntry(passing, systemPath, 0))
    W32::MoveEntry(passing, systemPath.substr(0, systemPath.size() - wanted.size()) + onDisk, 0);
}

// The open file behind a TFileStream handle, or nullptr.
void* OpenFileOf(int handle) {
  return W32::HandleOf(handle);
}

bool IsAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Whether the long name `name` matches `upperMask` (a mask in upper case) as
// Windows compares names, all letters by their upper case: the system's own
// match also finds 8.3 short names, which our callers do not want. The mask
// already ignores the case of ASCII letters.
bool LongNameMatches(const std::string& name, const std::string& upperMask) {
  return MatchesWindowsMask(IsAscii(name) ? name : W32::UpperName(name), upperMask);
}

// Copies the open `source` into `target` in chunks, asking `progress`
// before the first and after every chunk. False with the error recorded;
// the caller removes or keeps the target as `removeTarget` tells.
bool CopyChunks(void* source, void* target, int64_t total, const TCopyProgressRoutine& progress,
                const bool* cancel, bool& removeTarget) {
  std::vector<char> buffer(kCopyChunk);
  int64_t done = 0;
  bool quiet = !progress;
  removeTarget = true;
  const auto ask = [&]() {
    if (quiet) return true;
    const uint32_t answer = progress(total, done);
    if (answer == PROGRESS_QUIET) quiet = true;
    if (answer == PROGRESS_STOP) removeTarget = false;  // the part stays for a later restart
    return answer == PROGRESS_CANCEL || answer == PROGRESS_STOP ? Fail(ERROR_REQUEST_ABORTED)
                                                                : true;
  };
  if (!ask()) return false;
  for (;;) {
    if (cancel && *cancel) return Fail(ERROR_REQUEST_ABORTED);
    uint32_t read = 0;
    if (!W32::ReadFrom(source, buffer.data(), kCopyChunk, read)) return FailWithSystemError();
    if (read == 0) return true;
    uint32_t written = 0;
    if (!W32::WriteTo(target, buffer.data(), read, written)) return FailWithSystemError();
    if (written != read) return Fail(ERROR_DISK_FULL);
    done += read;
    if (!ask()) return false;
  }
}

}  // namespace

bool IsReadOnlyFile(const std::string& systemPath) {
  const uint32_t attributes = W32::FileAttributes(systemPath);
  return IsFile(attributes) && (attributes & W32::kAttributeReadOnly) != 0;
}

bool DirectoryExists(const std::string& path) {
  return IsFolder(W32::FileAttributes(SystemPathOf(path)));
}

bool FileExists(const std::string& path) {
  return IsFile(W32::FileAttributes(SystemPathOf(path)));
}

bool CreateDir(const std::string& path) {
  return W32::MakeFolder(SystemPathOf(path)) || FailWithSystemError();
}

void ChDir(const std::string& path) {
  if (!SetCurrentDir(path)) throw EInOutError(ERROR_PATH_NOT_FOUND);
}

bool DeleteFile(const std::string& path) {
  return W32::RemoveFile(SystemPathOf(path)) || FailWithSystemError();
}

bool RemoveDir(const std::string& path) {
  return W32::RemoveFolder(SystemPathOf(path)) || FailWithSystemError();
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  const std::string target = EntryPathOf(newName);
  if (!W32::MoveEntry(EntryPathOf(oldName), target, W32::kMoveCopyAllowed))
    return FailWithSystemError();
  FinishChangeOfCase(target);
  return true;
}

bool FileCreateNew(const std::string& path) {
  W32::TFileHandle file(W32::OpenFile(SystemPathOf(path), W32::kAccessWrite, 0,
                                      W32::TDisposition::CreateNew, W32::kAttributeNormal));
  return (file.Get() && file.Close()) || FailWithSystemError();
}

bool MoveFileExA(const std::string& existingFile, const std::string& newFile, uint32_t flags) {
  const std::string target = SystemPathOf(newFile);
  if ((flags & MOVEFILE_REPLACE_EXISTING) && IsReadOnlyFile(target))
    return Fail(ERROR_ACCESS_DENIED);
  return W32::MoveEntry(SystemPathOf(existingFile), target, flags) || FailWithSystemError();
}

int32_t FileGetAttr(const std::string& path) {
  const uint32_t attributes = W32::FileAttributes(SystemPathOf(path));
  return attributes == W32::kNoAttributes ? -1 : int32_t(attributes);
}

int FileSetAttr(const std::string& path, uint32_t attributes) {
  if (W32::ChangeAttributes(SystemPathOf(path), attributes & kSettableAttributes)) return 0;
  return SetError(int(W32::LastError()));
}

int32_t FileGetDate(int handle) {
  W32::TEntryInfo info;
  void* file = OpenFileOf(handle);
  if (!file || !W32::OpenFileInfo(file, info)) return -1;
  return DosTimeOf(info.LastWrite);
}

int64_t FileGetWriteTime(int handle) {
  W32::TEntryInfo info;
  void* file = OpenFileOf(handle);
  if (!file || !W32::OpenFileInfo(file, info)) return -1;
  return int64_t(info.LastWrite - kFileTimeUnixEpoch) * 100;
}

int FileSetDate(int handle, int32_t dosDateTime) {
  try {
    FileDateToDateTime(dosDateTime);  // refuses a date that does not exist
  } catch (const EConvertError&) {
    return SetError(ERROR_INVALID_PARAMETER);
  }
  uint64_t fileTime = 0;
  if (!W32::FileTimeOfDos(dosDateTime, fileTime)) return SetError(ERROR_INVALID_PARAMETER);
  void* file = OpenFileOf(handle);
  if (!file) return SetError(kInvalidHandle);
  return W32::SetLastWrite(file, fileTime) ? 0 : SetError(int(W32::LastError()));
}

int32_t FileAge(const std::string& path) {
  W32::TEntryInfo info;
  if (!W32::PathInfo(SystemPathOf(path), info) || IsFolder(info.Attributes)) return -1;
  return DosTimeOf(info.LastWrite);
}

int FindFirst(const std::string& pathAndMask, uint32_t attributes, TSearchRec& rec) {
  FindClose(rec);
  std::string folder, mask;
  SplitMask(pathAndMask, folder, mask);
  std::vector<W32::TEntryInfo> entries;
  const uint32_t error =
      W32::FindEntries(SystemPathOf(folder) + (mask.empty() ? "*" : mask), entries);
  if (error != 0 && error != ERROR_FILE_NOT_FOUND) return SetError(int(error));
  const std::string upperMask = W32::UpperName(mask);
  std::vector<TSearchRec> found;
  for (const W32::TEntryInfo& entry : entries) {
    if (entry.Name == "." || entry.Name == "..") continue;
    if (mask.empty() || !LongNameMatches(entry.Name, upperMask)) continue;
    if (entry.Attributes & kExcludable & ~attributes) continue;
    TSearchRec item;
    item.Name = entry.Name;
    item.Attr = entry.Attributes;
    item.Size = IsFolder(entry.Attributes) ? 0 : entry.Size;
    item.Time = DosTimeOf(entry.LastWrite);
    found.push_back(std::move(item));
  }
  return StartSearch(std::move(found), rec);
}

bool CopyFileExA(const std::string& existingFile, const std::string& newFile,
                 const TCopyProgressRoutine& progress, const bool* cancel, uint32_t copyFlags) {
  W32::TFileHandle source(W32::OpenFile(SystemPathOf(existingFile), W32::kAccessRead,
                                        W32::kShareRead, W32::TDisposition::OpenExisting, 0));
  W32::TEntryInfo info;
  if (!source.Get() || !W32::OpenFileInfo(source.Get(), info)) return FailWithSystemError();
  if (!W32::IsDiskFile(source.Get())) return Fail(ERROR_ACCESS_DENIED);

  // The source is open without write sharing, so a copy onto itself is a
  // sharing violation before anything is written, as Windows reports it.
  const std::string target = SystemPathOf(newFile);
  const bool failIfExists = (copyFlags & COPY_FILE_FAIL_IF_EXISTS) != 0;
  if (!failIfExists && IsReadOnlyFile(target)) return Fail(ERROR_ACCESS_DENIED);
  const auto disposition =
      failIfExists ? W32::TDisposition::CreateNew : W32::TDisposition::CreateAlways;
  W32::TFileHandle copy(
      W32::OpenFile(target, W32::kAccessWrite, 0, disposition, W32::kAttributeNormal));
  if (!copy.Get()) return FailWithSystemError();

  bool removeTarget = true;
  bool copied = CopyChunks(source.Get(), copy.Get(), info.Size, progress, cancel, removeTarget);
  // Windows keeps the last-write time and the attributes on the copy.
  if (copied && !W32::SetLastWrite(copy.Get(), info.LastWrite)) copied = FailWithSystemError();
  if (!copy.Close() && copied) copied = FailWithSystemError();
  if (copied) W32::ChangeAttributes(target, info.Attributes & kSettableAttributes);
  if (!copied && removeTarget) W32::RemoveFile(target);
  return copied;
}

uint32_t GetDriveType(const std::string& rootPath) {
  const std::string full = ExpandFileName(rootPath);
  if (!HasDrive(full)) return W32::DriveType(full.back() == '\\' ? full : full + "\\");
  const std::string root = SystemPathOf(full.substr(0, 3));
  if (HasDrive(root) && root.size() == 3) return W32::DriveType(root);
  // A letter pointed at a folder: the drive that holds the folder.
  if (!IsFolder(W32::FileAttributes(root))) return DRIVE_NO_ROOT_DIR;
  const std::string volume = W32::VolumeRootOf(root);
  return volume.empty() ? uint32_t(DRIVE_NO_ROOT_DIR) : W32::DriveType(volume);
}

int64_t DiskFree(const std::string& path) {
  // A path that does not exist yet is on the drive of its nearest existing folder.
  std::string folder = EntryPathOf(path);
  const size_t rootLength = RootLengthOf(folder);
  if (rootLength == 0) return -1;
  for (;;) {
    int64_t bytes = 0;
    if (W32::FreeSpace(folder.back() == '\\' ? folder : folder + "\\", bytes)) return bytes;
    if (folder.size() <= rootLength) return -1;
    folder = folder.substr(0, std::max(folder.find_last_of('\\'), rootLength));
  }
}

bool SetVolumeLabel(const std::string& rootPath, const std::string& label) {
  const std::string full = ExpandFileName(rootPath);
  if (HasDrive(full)) {
    const std::string root = SystemPathOf(full.substr(0, 3));
    // A letter pointed at a folder has no volume of its own to name.
    if (!(HasDrive(root) && root.size() == 3)) return true;
    return W32::SetLabel(root, label) || FailWithSystemError();
  }
  return W32::SetLabel(full, label) || FailWithSystemError();
}

std::string GetTempPath() {
  std::string path = WindowsPathOf(W32::TempPath());
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string GetTempFileName(const std::string& folder, const std::string& prefix) {
  std::string base = ExpandFileName(folder);
  if (base.back() != '\\') base += '\\';
  const std::string created = W32::TempFileName(SystemPathOf(base), prefix);
  if (created.empty()) {
    FailWithSystemError();
    return std::string();
  }
  return base + created.substr(created.find_last_of('\\') + 1);
}

bool FlushFileBuffers(int handle) {
  void* file = OpenFileOf(handle);
  if (!file) return Fail(kInvalidHandle);
  return W32::Flush(file) || FailWithSystemError();
}

bool IsReparsePoint(const std::string& path) {
  const uint32_t attributes = W32::FileAttributes(EntryPathOf(path));
  return attributes != W32::kNoAttributes && (attributes & W32::kAttributeReparsePoint) != 0;
}
