// What the host sides of the file-system unit share with its portable part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// Attributes a search leaves out unless asked for.
constexpr uint32_t kExcludable = faHidden | faSysFile | faVolumeID | faDirectory;

// Records `windowsError` for GetLastError and returns it.
int SetError(int windowsError);
// Records `windowsError` and returns false.
bool Fail(int windowsError);

// Splits "C:\Data\*.MDF" into the folder's Windows path (with its '\') and the mask.
void SplitMask(const std::string& pathAndMask, std::string& folder, std::string& mask);

// Starts a search over the entries `found` (names, sizes, times and
// attributes; no search state): sorts them in Turkish listing order
// (NameOrder.h) and gives the first as FindFirst does. 0, or 2 when there are none.
int StartSearch(std::vector<TSearchRec> found, TSearchRec& rec);
