// What the Windows side of the file-system units shares: the path the
// system is given for one of our Windows paths.
#pragma once

#include <string>

// The full form of `windowsPath` (relative ones from the layer's current
// directory) with a redirected drive letter replaced by its folder; any
// other path as it is, so the system itself answers for unknown drives.
std::string SystemPathOf(const std::string& windowsPath);

// Whether `systemPath` is a file with the read-only attribute. Windows
// refuses to write, empty or replace such a file; the layer checks it as
// well, for a system whose user may write anything (Wine run as root) would not.
bool IsReadOnlyFile(const std::string& systemPath);
