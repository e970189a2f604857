#include "platform/SysUtils.h"

#include <cerrno>

#include "platform/win32/Win32System.h"

namespace {

// The folder part keeps its last backslash, so that "C:\" stays the root.
bool FolderOfExists(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos || W32Sys::IsFolder(path.substr(0, separator + 1));
}

}  // namespace

// The C runtime has already folded the system's codes into errno (a sharing
// violation is EACCES there too); this finds the Windows code back.
int WindowsErrorOf(int errnoValue, const std::string& hostPath) {
  switch (errnoValue) {
    case ENOENT:
      return (hostPath.empty() || FolderOfExists(hostPath)) ? ERROR_FILE_NOT_FOUND
                                                            : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    default:
      return ERROR_IO_DEVICE;
  }
}
