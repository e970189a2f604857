#include "platform/SysUtilsHost.h"
#include "platform/win32/Win32System.h"

// The folder part keeps its last backslash, so that "C:\" stays the root.
bool HostFolderOfExists(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos || W32Sys::IsFolder(path.substr(0, separator + 1));
}
