/*
 * Implements the Windows file API on the host through POSIX calls. Each function maps its Windows
 * path with HostPathOf, or with NewHostPathOf for a name about to be created, which keeps the case
 * of the last component. It then checks the Windows rules the host does not enforce, such as
 * refusing to delete read-only files or to rename onto another file. Failures are reported as
 * Windows codes through Fail or SetError, with errno mapped by WindowsErrorOf. Searches collect
 * every matching entry at once for StartSearch, and copies stream in chunks with an optional
 * progress callback and cancel flag.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/DateTime.h"
#include "platform/DriveMap.h"
#include "platform/FileSystemHost.h"
#include "platform/posix/FolderNames.h"
#include "platform/SysUtils.h"

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

// The code of the errno just set; an unmapped path has no folder at all.
int HostError(const std::string& hostPath) {
  // errno must still be the one left by the failing call, so nothing may run in between; an empty
  // host means the path lay on no drive.
  return hostPath.empty() ? ERROR_PATH_NOT_FOUND : WindowsErrorOf(errno, hostPath);
}

bool FailWithErrno(const std::string& hostPath) {
  return Fail(HostError(hostPath));
}

// Closes a host file descriptor when it goes out of scope.
class THostFile {
 public:
  // Owns the descriptor; a negative handle, as from a failed open, is never closed.
  explicit THostFile(int handle) : FHandle(handle) {}
  ~THostFile() {
    if (FHandle >= 0) ::close(FHandle);
  }
  THostFile(const THostFile&) = delete;
  THostFile& operator=(const THostFile&) = delete;
  int Get() const { return FHandle; }
  // Returns close's result so that a failing final write can be reported, and sets the handle to
  // -1 so the destructor does not close it again.
  int Close() {
    const int result = ::close(FHandle);
    FHandle = -1;
    return result;
  }

 private:
  int FHandle;
};

bool HostStat(const std::string& windowsPath, std::string& host, struct stat& info) {
  host = HostPathOf(windowsPath);
  // False both when the path maps to no drive (host left empty) and when stat fails, in which case
  // errno is stat's; stat follows symbolic links.
  return !host.empty() && ::stat(host.c_str(), &info) == 0;
}

// The last component of a Windows path, empty for a drive root.
std::string LastComponent(const std::string& windowsPath) {
  std::string full = ExpandFileName(windowsPath);
  while (!full.empty() && full.back() == '\\') full.pop_back();
  const size_t slash = full.find_last_of('\\');
  return slash == std::string::npos ? std::string() : full.substr(slash + 1);
}

bool IsReadOnly(const struct stat& info) {
  // Only the owner's write bit decides, whatever the group and other bits say.
  return (info.st_mode & S_IWUSR) == 0;
}

uint32_t AttributesOf(const std::string& name, const struct stat& info) {
  uint32_t attributes = S_ISDIR(info.st_mode) ? faDirectory : faArchive;
  if (IsReadOnly(info)) attributes |= faReadOnly;
  // A name beginning with a dot gets faHidden.
  if (!name.empty() && name[0] == '.') attributes |= faHidden;
  return attributes;
}

// 0, like any time the DOS word cannot hold, also beyond what TDateTime holds.
int32_t DosTimeOf(time_t seconds) {
  try {
    // A time outside the DOS or TDateTime range raises EConvertError and is reported as 0.
    return DateTimeToFileDate(UnixToDateTime(seconds));
  } catch (const EConvertError&) {
    return 0;
  }
}

// The host path a new entry `windowsPath` gets: its folder looked up without
// regard to case, its own name exactly as given (so a rename can change case).
std::string NewHostPathOf(const std::string& windowsPath) {
  const std::string full = ExpandFileName(windowsPath);
  const size_t slash = full.find_last_of('\\');
  // With no backslash, or with one at the end, the whole path goes through HostPathOf; otherwise
  // only the folder does and the last name is appended verbatim, so "C:\\Dir\\New.TXT" keeps
  // "New.TXT" even if "new.txt" exists.
  if (slash == std::string::npos || slash + 1 == full.size()) return HostPathOf(full);
  const std::string folder = HostPathOf(full.substr(0, slash + 1));
  if (folder.empty()) return folder;
  // A folder of "/" is joined as empty to avoid a doubled slash.
  return (folder == "/" ? "" : folder) + "/" + full.substr(slash + 1);
}


// The names of host folder `host` that `mask` may match ("." and ".."
// never): for a mask without wildcards only the case forms of that name, so
// finding one file does not read its whole folder. 0 or a Windows error code.
int NamesToTry(const std::string& host, const std::string& mask, std::vector<std::string>& names) {
  DIR* dir = host.empty() ? nullptr : ::opendir(host.c_str());
  // The folder is opened even when only case forms are looked up, so a missing or non-folder path
  // gives ERROR_PATH_NOT_FOUND either way.
  if (!dir)
    return host.empty() || errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                               : WindowsErrorOf(errno);
  // A mask with '*' or '?', an empty mask, or one ending in '.' reads the whole folder; only the
  // other masks use the case-form lookup.
  const bool plainName = !mask.empty() && mask.find_first_of("*?") == std::string::npos &&
                         mask.back() != '.';
  if (plainName) {
    names = HostNamesWithoutCase(host, mask);
  } else {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
  }
  ::closedir(dir);
  return 0;
}

// Copies the open `source` into `target` in chunks, asking `progress`.
bool CopyChunks(int source, int target, int64_t total, const TCopyProgressRoutine& progress,
                const bool* cancel, const std::string& targetHost) {
  std::vector<char> buffer(kCopyChunk);
  int64_t done = 0;
  // Without a callback the copy is quiet from the start; a PROGRESS_QUIET answer stops further
  // calls for the rest of the copy.
  bool quiet = !progress;
  const auto ask = [&]() {
    if (quiet) return true;
    const uint32_t answer = progress(total, done);
    if (answer == PROGRESS_QUIET) quiet = true;
    // Both answers stop with ERROR_REQUEST_ABORTED, but only PROGRESS_CANCEL deletes the partial
    // target; after PROGRESS_STOP it stays.
    if (answer == PROGRESS_CANCEL || answer == PROGRESS_STOP) {
      if (answer == PROGRESS_CANCEL) ::unlink(targetHost.c_str());
      return Fail(ERROR_REQUEST_ABORTED);
    }
    return true;
  };
  // The callback is asked once before any byte is copied, with done at 0, and again after each
  // chunk.
  if (!ask()) return false;
  for (;;) {
    // The cancel flag is polled before each read, and when it is set the partial target is
    // deleted.
    if (cancel && *cancel) {
      ::unlink(targetHost.c_str());
      return Fail(ERROR_REQUEST_ABORTED);
    }
    const ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0) {
      // errno is saved before unlink can overwrite it.
      const int error = errno;
      ::unlink(targetHost.c_str());
      return Fail(WindowsErrorOf(error));
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::write(target, buffer.data() + written, size_t(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write of zero bytes is taken as a full disk, which maps to ERROR_DISK_FULL.
        const int error = w < 0 ? errno : ENOSPC;
        ::unlink(targetHost.c_str());
        return Fail(WindowsErrorOf(error));
      }
      written += w;
    }
    done += n;
    if (!ask()) return false;
  }
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  std::string host;
  struct stat info;
  return HostStat(path, host, info) && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
  std::string host;
  struct stat info;
  return HostStat(path, host, info) && !S_ISDIR(info.st_mode);
}

bool CreateDir(const std::string& path) {
  std::string existing;
  struct stat info;
  // Any existing entry, file or folder, under any case, fails with ERROR_ALREADY_EXISTS.
  if (HostStat(path, existing, info)) return Fail(ERROR_ALREADY_EXISTS);  // in any case
  const std::string host = NewHostPathOf(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // The new folder keeps the case of its name as given; the mode 0777 is narrowed by the process
  // umask.
  return ::mkdir(host.c_str(), 0777) == 0 || FailWithErrno(host);
}

void ChDir(const std::string& path) {
  if (!SetCurrentDir(path)) throw EInOutError(ERROR_PATH_NOT_FOUND);
}

bool DeleteFile(const std::string& path) {
  std::string host;
  struct stat info;
  if (!HostStat(path, host, info)) return FailWithErrno(host);
  // Windows refuses folders and read-only files.
  if (S_ISDIR(info.st_mode) || IsReadOnly(info)) return Fail(ERROR_ACCESS_DENIED);
  return ::unlink(host.c_str()) == 0 || FailWithErrno(host);
}

bool RemoveDir(const std::string& path) {
  const std::string host = HostPathOf(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return ::rmdir(host.c_str()) == 0 || FailWithErrno(host);
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  std::string oldHost, existingHost;
  struct stat oldInfo, existing;
  if (!HostStat(oldName, oldHost, oldInfo)) return FailWithErrno(oldHost);
  // Windows never replaces another file; a change of case alone is allowed.
  if (HostStat(newName, existingHost, existing) &&
      (existing.st_dev != oldInfo.st_dev || existing.st_ino != oldInfo.st_ino))
    return Fail(ERROR_ALREADY_EXISTS);
  // The new name keeps its case as given, so renaming "a.txt" to "A.TXT" changes the case on disk;
  // a target that resolves to the old file itself (same device and inode) passes the check above.
  const std::string newHost = NewHostPathOf(newName);
  if (newHost.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return ::rename(oldHost.c_str(), newHost.c_str()) == 0 || FailWithErrno(newHost);
}

bool FileCreateNew(const std::string& path) {
  std::string existing;
  struct stat info;
  // Here the code is ERROR_FILE_EXISTS; O_EXCL below also catches an entry that appears between
  // this check and the open.
  if (HostStat(path, existing, info)) return Fail(ERROR_FILE_EXISTS);
  const std::string host = NewHostPathOf(path);
  if (host.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const int handle = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle < 0) return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailWithErrno(host);
  ::close(handle);
  return true;
}

bool MoveFileExA(const std::string& existingFile, const std::string& newFile, uint32_t flags) {
  // Without MOVEFILE_REPLACE_EXISTING this is RenameFile, which refuses any other existing target.
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return RenameFile(existingFile, newFile);
  std::string oldHost, existingHost;
  struct stat oldInfo, existing;
  if (!HostStat(existingFile, oldHost, oldInfo)) return FailWithErrno(oldHost);
  // An existing target is replaced under the case it has on disk.
  const bool replacing = HostStat(newFile, existingHost, existing);
  // A folder is never replaced; a file target is renamed onto under the host name it already has.
  if (replacing && S_ISDIR(existing.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const std::string newHost = replacing ? existingHost : NewHostPathOf(newFile);
  if (newHost.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  return ::rename(oldHost.c_str(), newHost.c_str()) == 0 || FailWithErrno(newHost);
}

int32_t FileGetAttr(const std::string& path) {
  std::string host;
  struct stat info;
  if (!HostStat(path, host, info)) return -1;
  // The hidden bit is judged from the last component as written in the path.
  return int32_t(AttributesOf(LastComponent(path), info));
}

int FileSetAttr(const std::string& path, uint32_t attributes) {
  std::string host;
  struct stat info;
  if (!HostStat(path, host, info)) return SetError(HostError(host));
  mode_t mode = info.st_mode & 07777;
  // Setting read-only clears every write bit, while clearing it restores only the owner's, which
  // is the only bit IsReadOnly reads; no other attribute bit has any effect.
  mode = (attributes & faReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return ::chmod(host.c_str(), mode) == 0 ? 0 : SetError(HostError(host));
}

int32_t FileGetDate(int handle) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return -1;
  return DosTimeOf(info.st_mtime);
}

int64_t FileGetWriteTime(int handle) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return -1;
  // Nanoseconds since the Unix epoch, at full host precision, unlike the DOS value of FileGetDate.
  return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int FileSetDate(int handle, int32_t dosDateTime) {
  int64_t seconds = 0;
  try {
    seconds = DateTimeToUnix(FileDateToDateTime(dosDateTime));
  } catch (const EConvertError&) {
    // A DOS value that cannot be converted to a host time gives ERROR_INVALID_PARAMETER.
    return SetError(ERROR_INVALID_PARAMETER);
  }
  // UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole
  // seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  return ::futimens(handle, times) == 0 ? 0 : SetError(WindowsErrorOf(errno));
}

int32_t FileAge(const std::string& path) {
  std::string host;
  struct stat info;
  // A folder has no age here and gives -1, as a missing path does.
  if (!HostStat(path, host, info) || S_ISDIR(info.st_mode)) return -1;
  return DosTimeOf(info.st_mtime);
}

int FindFirst(const std::string& pathAndMask, uint32_t attributes, TSearchRec& rec) {
  // Any earlier search held in rec is closed first, so rec can be reused.
  FindClose(rec);
  std::string folder, mask;
  SplitMask(pathAndMask, folder, mask);
  const std::string host = HostPathOf(folder);
  std::vector<std::string> names;
  if (const int error = NamesToTry(host, mask, names)) return SetError(error);
  std::vector<TSearchRec> found;
  for (const std::string& name : names) {
    // An empty mask keeps no entries.
    if (mask.empty() || !MatchesWindowsMask(name, mask)) continue;
    struct stat info;
    // stat follows symbolic links, so entries that vanished or whose target is missing are
    // skipped, and only regular files and folders are reported.
    if (::stat(((host == "/" ? "" : host) + "/" + name).c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) continue;
    TSearchRec entry;
    entry.Attr = AttributesOf(name, info);
    // An entry carrying any bit of kExcludable that `attributes` lacks is left out; bits outside
    // kExcludable never exclude.
    if (entry.Attr & kExcludable & ~attributes) continue;
    entry.Name = name;
    entry.Size = S_ISDIR(info.st_mode) ? 0 : int64_t(info.st_size);
    entry.Time = DosTimeOf(info.st_mtime);
    found.push_back(entry);
  }
  return StartSearch(std::move(found), rec);
}

bool CopyFileExA(const std::string& existingFile, const std::string& newFile,
                 const TCopyProgressRoutine& progress, const bool* cancel, uint32_t copyFlags) {
  const std::string sourceHost = HostPathOf(existingFile);
  if (sourceHost.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  THostFile source(::open(sourceHost.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat sourceInfo;
  // A failed open leaves source at -1, so errno is open's; THostFile closes the descriptor on
  // every return.
  if (source.Get() < 0 || ::fstat(source.Get(), &sourceInfo) != 0) return FailWithErrno(sourceHost);
  // Folders are refused with access denied.
  if (S_ISDIR(sourceInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);

  std::string targetHost;
  struct stat targetInfo;
  // An existing target keeps the host name it resolved to, so its case on disk is unchanged.
  if (HostStat(newFile, targetHost, targetInfo)) {
    // With COPY_FILE_FAIL_IF_EXISTS, any existing target under any case fails before it is
    // touched.
    if (copyFlags & COPY_FILE_FAIL_IF_EXISTS) return Fail(ERROR_FILE_EXISTS);
    // Copying a file onto itself would empty it; Windows finds it in use.
    if (targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino)
      return Fail(ERROR_SHARING_VIOLATION);
    if (S_ISDIR(targetInfo.st_mode) || IsReadOnly(targetInfo)) return Fail(ERROR_ACCESS_DENIED);
  } else {
    targetHost = NewHostPathOf(newFile);
    if (targetHost.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  }
  // O_EXCL also fails if another process creates the target after the existence check.
  const int excl = (copyFlags & COPY_FILE_FAIL_IF_EXISTS) ? O_EXCL : 0;
  THostFile target(
      ::open(targetHost.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | excl, 0666));
  if (target.Get() < 0) return FailWithErrno(targetHost);

  // CopyChunks has already removed the target on every failure except a PROGRESS_STOP answer.
  if (!CopyChunks(source.Get(), target.Get(), int64_t(sourceInfo.st_size), progress, cancel,
                  targetHost))
    return false;
  // Windows keeps the last-write time and the attributes on the copy.
  const timespec times[2] = {{0, UTIME_OMIT}, sourceInfo.st_mtim};
  ::futimens(target.Get(), times);
  ::fchmod(target.Get(), sourceInfo.st_mode & 07777);
  // A close error, such as a deferred write failure, is reported and the target removed.
  if (target.Close() != 0) {
    const int error = errno;
    ::unlink(targetHost.c_str());
    return Fail(WindowsErrorOf(error));
  }
  return true;
}

uint32_t GetDriveType(const std::string& rootPath) {
  const std::string full = ExpandFileName(rootPath);
  // The first character is checked by DriveRoot, which knows only the letters A to Z.
  if (full.size() < 2 || full[1] != ':') return DRIVE_NO_ROOT_DIR;
  const auto root = DriveRoot(full[0]);
  struct stat info;
  if (!root || ::stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return DRIVE_NO_ROOT_DIR;
  // Every mapped drive whose root is an existing folder is reported as fixed.
  return DRIVE_FIXED;
}

int64_t DiskFree(const std::string& path) {
  std::string host = HostPathOf(path);
  if (host.empty()) return -1;
  // A path that does not exist yet is on the drive of its nearest existing folder.
  struct statvfs volume;
  // Climbs one component at a time until statvfs succeeds: "/a/b/new" tries itself, then "/a/b",
  // "/a" and "/", and fails only if "/" does.
  while (::statvfs(host.c_str(), &volume) != 0) {
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || host == "/") return -1;
    host = slash == 0 ? "/" : host.substr(0, slash);
  }
  // The blocks available to unprivileged users, times the fragment size, in bytes.
  return int64_t(volume.f_bavail) * int64_t(volume.f_frsize);
}

bool SetVolumeLabel(const std::string&, const std::string&) {
  // No label is stored; the call always reports success.
  return true;
}

std::string GetTempPath() {
  const char* variable = std::getenv("TMPDIR");
  // A TMPDIR outside every drive maps to an empty path, which is returned as it is.
  std::string path = WindowsPathOf(variable && *variable ? variable : "/tmp");
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string GetTempFileName(const std::string& folder, const std::string& prefix) {
  std::string base = ExpandFileName(folder);
  if (base.back() != '\\') base += '\\';
  const std::string host = HostPathOf(base);
  if (host.empty()) {
    Fail(ERROR_PATH_NOT_FOUND);
    return std::string();
  }
  // Like Windows: start from the tick count, try each of the 65535 numbers once.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The milliseconds of the monotonic clock, cut to 16 bits, decide the first number tried.
  uint32_t unique = uint32_t(now.tv_nsec / 1000000 + now.tv_sec * 1000) & 0xFFFF;
  // Only the first three characters of the prefix are used.
  const std::string start = prefix.substr(0, 3);
  for (int attempt = 0; attempt < 0xFFFF; ++attempt) {
    // Each attempt steps cyclically through 1 to 0xFFFF: a start of 0xFFFE tries 0xFFFF, then 1,
    // then 2.
    unique = unique % 0xFFFF + 1;  // 1 .. 0xFFFF, never 0
    // The number is upper-case hex without padding, so prefix "pkg" and 0x1A2 give "pkg1A2.TMP".
    const std::string name = start + Format("%X", unique) + ".TMP";
    const std::string path = (host == "/" ? "" : host) + "/" + name;
    // With O_EXCL, creating the file is the test for a free name; the file is left in place,
    // empty, for the caller.
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0) {
      ::close(handle);
      return base + name;
    }
    // Any error other than an existing name ends the search at once.
    if (errno != EEXIST) {
      FailWithErrno(path);
      return std::string();
    }
  }
  // All 65535 names were taken.
  Fail(ERROR_FILE_EXISTS);
  return std::string();
}

bool FlushFileBuffers(int handle) {
  return ::fsync(handle) == 0 || Fail(WindowsErrorOf(errno));
}

bool IsReparsePoint(const std::string& path) {
  std::string host = HostPathOf(path);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat info;
  // lstat examines the entry itself, so only a symbolic link counts, and its target need not
  // exist.
  return !host.empty() && ::lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
