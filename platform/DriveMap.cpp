/*
 * Turns a Windows path into a full one with its drive: forward slashes become backslashes, and a
 * relative part is joined to the current folder from GetCurrentDir. The tail is passed through
 * NormaliseTail, and a trailing backslash of the input is kept.
 */
#include "platform/DriveMap.h"

#include <algorithm>

#include "platform/PathText.h"

std::string ExpandFileName(const std::string& path) {
  std::string given = path;
  std::replace(given.begin(), given.end(), '/', '\\');
  if (given.empty()) return GetCurrentDir();
  const bool trailing = given.back() == '\\';

  if (given.compare(0, 2, "\\\\") == 0) {  // UNC: \\server\share\rest
    std::string tail = NormaliseTail(given.substr(2));
    return "\\\\" + tail + (trailing && !tail.empty() ? "\\" : "");
  }

  std::string drive;
  std::string tail;
  if (HasDrive(given) && given.size() > 2 && given[2] == '\\') {
    drive = given.substr(0, 2);
    tail = given.substr(2);
  } else {
    const std::string current = GetCurrentDir();
    if (HasDrive(given)) {
      drive = given.substr(0, 2);
      const bool sameDrive = HasDrive(current) && UpperLetter(current[0]) == UpperLetter(given[0]);
      // A drive-relative "D:notes" builds on the current folder only when it is on the same drive,
      // else on the root: with current "C:\Work", "D:notes" gives the tail "\notes" and "C:notes"
      // gives "\Work\notes".
      tail = (sameDrive ? current.substr(2) : std::string()) + "\\" + given.substr(2);
    } else if (given[0] == '\\') {
      // A path rooted by a leading backslash takes only the drive of the current folder.
      drive = current.substr(0, 2);
      tail = given;
    } else {
      drive = current.substr(0, 2);
      tail = current.substr(2) + "\\" + given;
    }
  }
  const std::string normal = NormaliseTail(tail);
  // When nothing is left of the tail, the result is the drive's root with its backslash.
  if (normal.empty()) return drive + "\\";
  return drive + "\\" + normal + (trailing ? "\\" : "");
}
