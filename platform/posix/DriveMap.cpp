/*
 * Translates between Windows drive paths and host paths. DriveRoot gives each letter a host
 * folder, taken from an environment variable or from the defaults for Z and C. HostPathOf resolves
 * a Windows path under that root and matches missing components without regard to case.
 * WindowsPathOf picks the drive whose root is the longest prefix of a host path. The current
 * directory is held as a Windows path in a static, filled from getcwd on first use and replaced by
 * SetCurrentDir.
 */
#include "platform/DriveMap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/PathText.h"
#include "platform/posix/FolderNames.h"

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  // Avoids a doubled slash at the root: ("/", "x") gives "/x", and ("/a", "x") gives "/a/x".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// `folder` followed by the first `count` of `parts`.
std::string JoinParts(const std::string& folder, const std::vector<std::string>& parts,
                      size_t count) {
  std::string path = folder;
  for (size_t i = 0; i < count; ++i) path = JoinHost(path, parts[i]);
  return path;
}

bool Exists(const std::string& hostPath) {
  struct stat info;
  return ::lstat(hostPath.c_str(), &info) == 0;
}

// The entry of `folder` whose name equals `name` without regard to ASCII
// case; the first in byte order when several do.
std::optional<std::string> FindWithoutCase(const std::string& folder, const std::string& name) {
  const std::vector<std::string> found = HostNamesWithoutCase(folder, name);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::string& CurrentDirectory() {
  static std::string current;
  // Filled on first use; when getcwd fails or its folder lies on no drive, the current directory
  // falls back to Z:\\.
  if (current.empty()) {
    std::vector<char> buffer(4096);
    const char* cwd = ::getcwd(buffer.data(), buffer.size());
    current = cwd ? WindowsPathOf(cwd) : std::string();
    if (current.empty()) current = "Z:\\";
  }
  return current;
}

}  // namespace

std::optional<std::string> DriveRoot(char letter) {
  letter = UpperLetter(letter);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  const std::string variable = std::string("ZELVORA_DRIVE_") + letter;
  // The variable named after the letter overrides the defaults, and an empty value counts as
  // unset.
  if (const char* folder = std::getenv(variable.c_str()); folder && *folder)
    return WithoutTrailingSlashes(folder);
  if (letter == 'Z') return std::string("/");
  if (letter == 'C') {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
      return WithoutTrailingSlashes(data) + "/zelvora/drive_c";
    const char* home = std::getenv("HOME");
    return WithoutTrailingSlashes(home && *home ? home : "/root") + "/.local/share/zelvora/drive_c";
  }
  return std::nullopt;
}

std::string HostPathOf(const std::string& windowsPath) {
  const std::string full = ExpandFileName(windowsPath);
  if (!HasDrive(full)) return std::string();
  const std::optional<std::string> root = DriveRoot(full[0]);
  if (!root) return std::string();

  std::vector<std::string> parts = SplitAt(full.substr(2), '\\');
  parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
  // Every component on the way to a path that exists exists as well, so such
  // a path (the usual case) is its own answer, and a new name in an existing
  // folder needs the lookup of its last component only.
  const std::string given = JoinParts(*root, parts, parts.size());
  if (parts.empty() || Exists(given)) return given;
  // Only the parent of the last component is probed; if it is missing too, the walk below starts
  // at the root and looks up every component.
  const size_t existing =
      parts.size() > 1 && Exists(JoinParts(*root, parts, parts.size() - 1)) ? parts.size() - 1 : 0;

  std::string host = JoinParts(*root, parts, existing);
  bool lookingUp = true;  // once a component is missing, the rest are taken as given
  for (size_t i = existing; i < parts.size(); ++i) {
    std::string next = JoinHost(host, parts[i]);
    if (lookingUp && !Exists(next)) {
      // A missing component is replaced by its case-insensitive match if there is one; without a
      // match it and every later part are used as written, so a new path still maps to a definite
      // host path.
      if (const auto match = FindWithoutCase(host, parts[i]))
        next = JoinHost(host, *match);
      else
        lookingUp = false;
    }
    host = next;
  }
  return host;
}

std::string WindowsPathOf(const std::string& hostPath) {
  std::string host = hostPath;
  if (host.empty() || host[0] != '/') {
    std::vector<char> buffer(4096);
    const char* cwd = ::getcwd(buffer.data(), buffer.size());
    host = JoinHost(cwd ? cwd : "/", host);
  }
  // Lexically, so that /root/c/../x is not taken for a path inside /root/c.
  std::replace(host.begin(), host.end(), '/', '\\');
  // NormaliseTail drops the leading empty part, so the root slash is put back afterwards;
  // "/a/./b/../c" becomes "/a/c".
  host = NormaliseTail(host);
  std::replace(host.begin(), host.end(), '\\', '/');
  host = "/" + host;

  char bestLetter = 0;
  size_t bestLength = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> root = DriveRoot(letter);
    if (!root) continue;
    const bool inside =
        *root == "/" || host == *root || host.compare(0, root->size() + 1, *root + "/") == 0;
    // The longest matching root wins, ties going to the earlier letter; with Z at "/" and C under
    // the home folder, a path under C maps to C.
    if (inside && (bestLetter == 0 || root->size() > bestLength)) {
      bestLetter = letter;
      bestLength = root->size();
    }
  }
  if (bestLetter == 0) return std::string();
  std::string tail =
      bestLength == 1 ? host.substr(1) : host.substr(std::min(host.size(), bestLength + 1));
  std::replace(tail.begin(), tail.end(), '/', '\\');
  return std::string(1, bestLetter) + ":\\" + NormaliseTail(tail);
}

std::string GetCurrentDir() {
  return CurrentDirectory();
}

bool SetCurrentDir(const std::string& path) {
  const std::string full = ExpandFileName(path);
  struct stat info;
  const std::string host = HostPathOf(full);
  if (host.empty() || ::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::string kept = full;
  // A trailing backslash is dropped except on a drive root such as "C:\\", which keeps its three
  // characters.
  if (kept.size() > 3 && kept.back() == '\\') kept.pop_back();
  CurrentDirectory() = kept;
  return true;
}
