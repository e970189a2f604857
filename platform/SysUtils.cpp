/*
 * Builds the exception messages and Windows error codes that the platform reports, plus a few
 * ASCII-only text helpers. WindowsErrorOf maps a host errno to a Windows code, asking the host
 * through HostFolderOfExists whether the path's folder exists. Those codes then pick the short
 * runtime text of InOutErrorText or the system sentence of SysErrorMessage, which the exception
 * constructors embed. An unmapped errno becomes ERROR_IO_DEVICE, and an unlisted code falls back
 * to a generic text.
 */
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/SysUtilsHost.h"

namespace {

// The compiler of the Windows build may name sources with '\'.
std::string BaseNameOf(const char* path) {
  const std::string name = path;
  // Both separators count, so "src\\x.cpp" and "src/x.cpp" both give "x.cpp"; a path with neither
  // is returned whole.
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

EInOutError::EInOutError(int errorCode)
    : Exception(InOutErrorText(errorCode)), ErrorCode(errorCode) {}

// The message is the quoted full name followed by the system sentence of the code, and the code
// itself stays on WindowsError.
EFOpenError::EFOpenError(const std::string& fileName, int windowsError)
    : EFileStreamError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(windowsError)),
      WindowsError(windowsError) {}

EFCreateError::EFCreateError(const std::string& fileName, int windowsError)
    : EFileStreamError("Cannot create file \"" + fileName + "\". " +
                       SysErrorMessage(windowsError)) {}

// The shown text gains the source's base name and the line, while FixedMessage returns the bare
// message.
EAssertionFailed::EAssertionFailed(const std::string& message, const char* file, int line)
    : Exception(message + " (" + BaseNameOf(file) + ", line " + std::to_string(line) + ")"),
      FFixedMessage(message) {}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring consumes a va_list, so the length is taken on a copy and the original stays usable
  // for the real write.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  // A zero or negative length (empty output or an encoding error) yields an empty string; the
  // buffer has room for the terminating zero, which is not kept.
  if (length > 0) {
    std::vector<char> buffer(size_t(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    result.assign(buffer.data(), size_t(length));
  }
  va_end(args);
  return result;
}

int WindowsErrorOf(int errnoValue, const std::string& hostPath) {
  switch (errnoValue) {
    case ENOENT:
      // Without a path the answer is file not found (2); with one, a missing containing folder
      // turns it into path not found (3).
      return (hostPath.empty() || HostFolderOfExists(hostPath)) ? ERROR_FILE_NOT_FOUND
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
#ifdef EDQUOT  // quotas are the Linux host's
    case EDQUOT:
#endif
      return ERROR_DISK_FULL;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    default:
      return ERROR_IO_DEVICE;
  }
}

std::string InOutErrorText(int windowsError) {
  switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
      return "File not found";
    case ERROR_PATH_NOT_FOUND:
      return "Invalid filename";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case ERROR_ACCESS_DENIED:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(windowsError);
  }
}

std::string SysErrorMessage(int windowsError) {
  switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file";
    case ERROR_ACCESS_DENIED:
      return "Access is denied";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk";
    case ERROR_ALREADY_EXISTS:
      return "Cannot create a file when that file already exists";
    case ERROR_NO_MORE_FILES:
      return "There are no more files";
    case ERROR_FILE_EXISTS:
      return "The file exists";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect";
    case ERROR_REQUEST_ABORTED:
      return "The request was aborted";
    default:
      return "The request could not be performed because of an I/O device error";
  }
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

int64_t StrToInt(const std::string& text) {
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // Empty or all-space text, a value outside the long long range, or any trailing non-digit raises
  // EConvertError.
  if (*begin == '\0' || errno == ERANGE || *end != '\0')
    throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

std::string UpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

std::string LowerCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = AsciiLower(c);
  return result;
}

int CompareText(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned bytes after upper-casing, so non-ASCII bytes sort above ASCII; when one
    // string is a prefix of the other the shorter sorts first, as "ab" before "ABC".
    const unsigned char x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return CompareText(a, b) == 0;
}
