/*
 * Tells whether the folder holding a host path exists; a path without a slash counts as having
 * one.
 */
#include <sys/stat.h>

#include "platform/SysUtilsHost.h"

bool HostFolderOfExists(const std::string& hostPath) {
  const auto slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat info;
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
