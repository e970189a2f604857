// One backup or restore at a time on a machine, and nothing left behind by
// one that was killed: the lock is a file held open without sharing, which
// the system lets go of when its holder dies, and it keeps the list of what
// the running program is making, so the next holder can remove it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/SuiteArchiveUnit.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

constexpr const char* kSuiteLockFile = "C:\\Zelvora\\Zelvora.lock";

// Another backup or restore holds the lock.
class ESuiteBusy : public Exception {
 public:
  ESuiteBusy();
};

class TSuiteRunLock {
 public:
  // Takes the lock (ESuiteBusy when another program holds it), then removes
  // what a killed run left: the archives it had not finished, the engine's
  // temporary archives beside them, the swap files of kSuiteTempFolder, a
  // half-written settings file, and an interrupted restore (put back).
  TSuiteRunLock();
  ~TSuiteRunLock();
  TSuiteRunLock(const TSuiteRunLock&) = delete;
  TSuiteRunLock& operator=(const TSuiteRunLock&) = delete;

  // `path`, a file this run is making, is removed by the next holder unless
  // Finished(path) comes first.
  void Started(const std::string& path);
  void Finished(const std::string& path);
  // Deletes `path`, a file this run made, and forgets it once it is gone;
  // what cannot be deleted now stays listed for the next holder.
  void Discard(const std::string& path);

 private:
  void WriteJournal();
  std::vector<std::string> ReadJournal();
  void RemoveLeftovers(const std::vector<std::string>& unfinished);

  std::unique_ptr<TFileStream> FLock;
  std::vector<std::string> FUnfinished;
};

// A failed run's archive at `path`: `zip` is closed (quietly, the run has
// failed already) and the file discarded through `lock`.
void DiscardSuiteArchive(TSuiteZipper& zip, TSuiteRunLock& lock, const std::string& path);
