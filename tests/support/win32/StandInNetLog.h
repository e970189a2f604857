// What the stand-in `net` needs of Windows, apart from the platform headers
// (<windows.h> clashes with them).
#pragma once

#include <cstdint>
#include <string>

// When this process was created, in 100-ns ticks (FILETIME): processes
// started one after the other have growing values. -1 when unknown.
int64_t ProcessCreationTime();

// Adds `text` at the end of the file `path` (made when missing) in a single
// write, so that lines of processes writing at the same time never mix.
bool AppendToFile(const std::string& path, const std::string& text);
