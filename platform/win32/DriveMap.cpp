#include "platform/DriveMap.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/PathText.h"
#include "platform/win32/SystemPath.h"
#include "platform/win32/Win32Files.h"

namespace {

bool IsUnc(const std::string& path) {
  return path.compare(0, 2, "\\\\") == 0;
}

// A full path without trailing '\', except at a drive's root ("C:\").
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (std::string& part : SplitAt(path, '\\'))
    if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// The folder $ZELVORA_DRIVE_X names, in full Windows form: tests point a
// letter at a folder of their own.
std::optional<std::string> RedirectOf(char letter) {
  const std::string folder = W32::Environment(std::string("ZELVORA_DRIVE_") + letter);
  if (folder.empty()) return std::nullopt;
  const std::string full = W32::FullPathName(folder);
  return WithoutTrailingSeparator(full.empty() ? folder : full);
}

// A full path with the short names of its longest existing part made long
// ("C:\Users\RUNNER~1" is "C:\Users\runneradmin"), so that paths compare by
// their components. UNC paths are left as they are: asking a server costs.
std::string LongFormOf(const std::string& path) {
  if (!HasDrive(path)) return path;
  std::string existing = path;
  std::string rest;
  for (;;) {
    const std::string longForm = W32::LongPathName(existing);
    if (!longForm.empty()) return WithoutTrailingSeparator(longForm) + rest;
    const size_t slash = existing.find_last_of('\\');
    if (slash == std::string::npos || slash < 3) return path;
    rest = existing.substr(slash) + rest;
    existing = existing.substr(0, slash);
  }
}

bool SystemHasDrive(char letter) {
  return (W32::LogicalDrives() >> (letter - 'A') & 1) != 0;
}

// The components of `path` past those of `folder` when `folder` holds it
// (names compared as the system compares them); nothing otherwise.
std::optional<std::vector<std::string>> PartsInside(const std::string& path,
                                                    const std::string& folder) {
  if (IsUnc(path) != IsUnc(folder)) return std::nullopt;
  std::vector<std::string> parts = Components(path);
  const std::vector<std::string> folderParts = Components(folder);
  if (folderParts.size() > parts.size()) return std::nullopt;
  for (size_t i = 0; i < folderParts.size(); ++i)
    if (W32::UpperName(parts[i]) != W32::UpperName(folderParts[i])) return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + std::ptrdiff_t(folderParts.size()));
  return parts;
}

// `path` ("X:\...") with each existing component as it is named on disk; the
// rest, from the first missing one, as given.
std::string WithCaseOnDisk(const std::string& path) {
  std::string result = std::string(1, UpperLetter(path[0])) + ":\\";
  bool lookingUp = true;
  for (const std::string& part : Components(path.substr(2))) {
    const std::string given = Join(result, part);
    std::vector<W32::TEntryInfo> found;
    lookingUp = lookingUp && part.find_first_of("*?") == std::string::npos &&
                W32::FindEntries(given, found) == 0 && found.size() == 1;
    result = lookingUp ? Join(result, found.front().Name) : given;
  }
  return result;
}

std::string& CurrentDirectory() {
  static std::string current;
  if (current.empty()) {
    current = WindowsPathOf(W32::CurrentDirectory());
    if (current.empty()) current = "C:\\";
  }
  return current;
}

}  // namespace

std::string SystemPathOf(const std::string& windowsPath) {
  const std::string full = ExpandFileName(windowsPath);
  if (!HasDrive(full)) return full;
  const std::optional<std::string> folder = RedirectOf(UpperLetter(full[0]));
  if (!folder) return full;
  // "C:\" is the folder with its '\', so that a name appended to it lands inside.
  return Join(*folder, full.substr(3));
}

std::optional<std::string> DriveRoot(char letter) {
  letter = UpperLetter(letter);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if (const std::optional<std::string> folder = RedirectOf(letter)) return folder;
  if (SystemHasDrive(letter)) return std::string(1, letter) + ":\\";
  return std::nullopt;
}

std::string HostPathOf(const std::string& windowsPath) {
  const std::string full = ExpandFileName(windowsPath);
  if (HasDrive(full) && !DriveRoot(full[0])) return std::string();
  const std::string path = SystemPathOf(full);
  if (!HasDrive(path)) return path;  // UNC paths are the system's own
  return WithCaseOnDisk(WithoutTrailingSeparator(path));
}

std::string WindowsPathOf(const std::string& hostPath) {
  std::string full = W32::FullPathName(hostPath);
  if (full.empty()) return full;
  full = LongFormOf(WithoutTrailingSeparator(full));

  char bestLetter = 0;
  size_t bestDepth = 0;
  std::vector<std::string> bestRest;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> folder = RedirectOf(letter);
    if (!folder) continue;
    const auto rest = PartsInside(full, LongFormOf(*folder));
    const size_t depth = Components(*folder).size();
    if (rest && (bestLetter == 0 || depth > bestDepth)) {
      bestLetter = letter;
      bestDepth = depth;
      bestRest = *rest;
    }
  }
  if (bestLetter != 0) {
    std::string path = std::string(1, bestLetter) + ":\\";
    for (size_t i = 0; i < bestRest.size(); ++i) path += (i ? "\\" : "") + bestRest[i];
    return path;
  }
  if (!HasDrive(full)) return full;
  // Under a letter that points elsewhere the path would name another file:
  // the "\\?\" form reaches it past the redirection.
  if (RedirectOf(UpperLetter(full[0]))) return "\\\\?\\" + full;
  full[0] = UpperLetter(full[0]);
  return full;
}

std::string GetCurrentDir() {
  return CurrentDirectory();
}

bool SetCurrentDir(const std::string& path) {
  const std::string full = ExpandFileName(path);
  const uint32_t attributes = W32::FileAttributes(SystemPathOf(full));
  if (attributes == W32::kNoAttributes || (attributes & W32::kAttributeDirectory) == 0)
    return false;
  CurrentDirectory() = WithoutTrailingSeparator(full);
  return true;
}
