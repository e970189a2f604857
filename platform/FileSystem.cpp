/*
 * Directory search and wildcard matching in the Windows manner. StartSearch sorts the matches it
 * receives in Turkish order and stores them in a state shared through TSearchRec::FindState;
 * FindNext then copies them out one by one until it answers 18. The failure code is kept per
 * thread and read back by GetLastError.
 */
#include "platform/FileSystem.h"

#include <algorithm>

#include "platform/DriveMap.h"
#include "platform/FileSystemHost.h"
#include "platform/NameOrder.h"
#include "platform/PathText.h"
#include "platform/SysUtils.h"

struct TSearchRec::State {
  std::vector<TSearchRec> Found;  // matching entries in name order, without state
  size_t Next = 0;
};

namespace {

int& LastError() {
  // Thread-local, so one thread's failure never changes the code another thread reads.
  static thread_local int lastError = 0;
  return lastError;
}

// Wildcard match that retries only from the last '*', so no mask can make it
// take more than length(name) * length(mask) steps.
bool MatchFrom(const char* name, const char* mask) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask && (*mask == '?' || UpperLetter(*mask) == UpperLetter(*name))) {
      ++mask;
      ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // Once the name is used up, only trailing stars may remain in the mask.
  return !*mask;
}

// The state is not copied, so `rec` keeps its own search position.
void FillFrom(const TSearchRec& found, TSearchRec& rec) {
  rec.Time = found.Time;
  rec.Size = found.Size;
  rec.Attr = found.Attr;
  rec.Name = found.Name;
}

std::vector<std::string> SplitMasks(const std::string& masks) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = masks.find(';', start);
    const std::string part = masks.substr(start, end - start);
    // Empty parts are dropped: "*.txt;;*.doc" gives two masks, and ";" alone gives none.
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

int SetError(int windowsError) {
  LastError() = windowsError;
  // Returning the code lets a caller write `return SetError(...)` for a failed search.
  return windowsError;
}

bool Fail(int windowsError) {
  SetError(windowsError);
  return false;
}

void SplitMask(const std::string& pathAndMask, std::string& folder, std::string& mask) {
  const std::string full = ExpandFileName(pathAndMask);
  const size_t slash = full.find_last_of('\\');
  // With no backslash, npos + 1 wraps to 0, leaving an empty folder and the whole text as the
  // mask.
  folder = full.substr(0, slash + 1);
  mask = full.substr(slash + 1);
}

int StartSearch(std::vector<TSearchRec> found, TSearchRec& rec) {
  std::sort(found.begin(), found.end(), [](const TSearchRec& a, const TSearchRec& b) {
    return ComesBeforeInTurkishOrder(a.Name, b.Name);
  });
  // Nothing found answers 2 and leaves `rec` without a state.
  if (found.empty()) return SetError(ERROR_FILE_NOT_FOUND);
  auto state = std::make_shared<TSearchRec::State>();
  state->Found = std::move(found);
  rec.FindState = state;
  return FindNext(rec);
}

int FindNext(TSearchRec& rec) {
  TSearchRec::State* state = rec.FindState.get();
  // Called without a search or after the last entry, it answers 18.
  if (!state || state->Next >= state->Found.size()) return SetError(ERROR_NO_MORE_FILES);
  FillFrom(state->Found[state->Next++], rec);
  return 0;
}

void FindClose(TSearchRec& rec) {
  // Other copies of `rec` still hold the state through the shared pointer.
  rec.FindState.reset();
}

bool MatchesWindowsMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*" || mask == "*") return true;
  if (MatchFrom(name.c_str(), mask.c_str())) return true;
  // "NAME.*" also finds NAME, and "*." finds the names without an extension.
  const size_t length = mask.size();
  if (length >= 2 && mask.compare(length - 2, 2, ".*") == 0)
    return MatchFrom(name.c_str(), mask.substr(0, length - 2).c_str());
  // "*." matches "readme" as "*" but never "a.b", since any name with a dot is refused here.
  if (length >= 1 && mask.back() == '.' && name.find('.') == std::string::npos)
    return MatchFrom(name.c_str(), mask.substr(0, length - 1).c_str());
  return false;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
  std::vector<std::string> names;
  for (const std::string& part : SplitMasks(mask.empty() ? "*.*" : mask)) {
    TSearchRec rec;
    // Only read-only and archive are allowed among the attributes, so hidden files, system files
    // and folders are left out.
    for (int found = FindFirst(prefix + part, faReadOnly | faArchive, rec); found == 0;
         found = FindNext(rec))
      names.push_back(rec.Name);
    FindClose(rec);
  }
  std::sort(names.begin(), names.end(), ComesBeforeInTurkishOrder);
  // Masks that overlap find the same file twice; the sort puts such equal names side by side,
  // where unique removes them.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

int GetLastError() {
  return LastError();
}
