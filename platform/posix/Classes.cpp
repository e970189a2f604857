#include "platform/Classes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DriveMap.h"
#include "platform/SysUtils.h"

namespace {

// Share modes as advisory locks, never stricter than Windows: an exclusive
// opener takes the lock alone, a denying one shares it; opens that deny
// nothing take no lock, so they are not held back (nor do they hold back).
bool TakeShareLock(int handle, uint16_t mode) {
  const uint16_t share = mode & 0xF0;
  if (share != fmShareExclusive && share != fmShareDenyWrite && share != fmShareDenyRead)
    return true;
  const int kind = share == fmShareExclusive ? LOCK_EX : LOCK_SH;
  while (::flock(handle, kind | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return true;  // no locks on this file system: go without
  }
  return true;
}

// Read-only is the missing write permission, which root does not feel; the
// attribute is checked here so that Windows' refusal holds for everyone.
bool IsReadOnlyFile(const struct stat& info) {
  return !S_ISDIR(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

bool ClearNonBlocking(int handle) {
  const int status = ::fcntl(handle, F_GETFL);
  return status >= 0 && ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK) == 0;
}

// Opens `host` without waiting: a named pipe would otherwise block the open
// until a peer came, and nothing ever comes. Such a path, and any other that
// is neither a regular file nor a folder, is refused with code 5, access
// denied, as Windows refuses a folder; a regular file is then read and
// written as usual. 0 or the Windows code; `info` describes the open file.
int OpenWithoutWaiting(const std::string& host, int flags, int& handle, struct stat& info) {
  handle = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  // A pipe without a reader or a socket: open refuses it with ENXIO.
  if (handle < 0) return errno == ENXIO ? ERROR_ACCESS_DENIED : WindowsErrorOf(errno, host);
  int error = 0;
  if (::fstat(handle, &info) != 0)
    error = WindowsErrorOf(errno);
  else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    error = ERROR_ACCESS_DENIED;
  else if (!ClearNonBlocking(handle))
    error = WindowsErrorOf(errno);
  if (error) {
    ::close(handle);
    handle = -1;
  }
  return error;
}

// Creates or empties `host` as fmCreate does; 0 or the Windows code. The
// attribute is checked before O_TRUNC empties the file.
int CreateHostFile(const std::string& host, int& handle) {
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  struct stat info;
  if (::stat(host.c_str(), &info) == 0 && IsReadOnlyFile(info)) return ERROR_ACCESS_DENIED;
  return OpenWithoutWaiting(host, O_RDWR | O_CREAT | O_TRUNC, handle, info);
}

// Opens an existing `host` with the access and share of `mode`; 0 or the Windows code.
int OpenHostFile(const std::string& host, uint16_t mode, int& handle) {
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  const int access = mode & 3;
  const int flags = access == fmOpenWrite       ? O_WRONLY
                    : access == fmOpenReadWrite ? O_RDWR
                                                : O_RDONLY;
  struct stat info;
  if (const int error = OpenWithoutWaiting(host, flags, handle, info)) return error;
  int error = 0;
  if (S_ISDIR(info.st_mode) || (flags != O_RDONLY && IsReadOnlyFile(info)))
    error = ERROR_ACCESS_DENIED;  // Windows opens no folder, and writes no read-only file
  else if (!TakeShareLock(handle, mode))
    error = ERROR_SHARING_VIOLATION;
  if (error) {
    ::close(handle);
    handle = -1;
  }
  return error;
}

}  // namespace

// ------------------------------------------------------------ TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  const std::string host = HostPathOf(fileName);
  if (mode == fmCreate) {
    if (const int error = CreateHostFile(host, FHandle))
      throw EFCreateError(ExpandFileName(fileName), error);
    return;
  }
  if (const int error = OpenHostFile(host, mode, FHandle))
    throw EFOpenError(ExpandFileName(fileName), error);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = WindowsErrorOf(errno);
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(FHandle, static_cast<const char*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = WindowsErrorOf(errno);
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
  const int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  return int64_t(::lseek(FHandle, off_t(offset), whence));
}

int64_t TFileStream::Size() {
  struct stat info;
  return ::fstat(FHandle, &info) == 0 ? int64_t(info.st_size) : -1;
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, off_t(newSize)) != 0) throw EInOutError(WindowsErrorOf(errno));
  if (Position() > newSize) Seek(newSize, soFromBeginning);
}
