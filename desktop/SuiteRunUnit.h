// One backup or restore at a time on a machine, and nothing left behind by
// one that was killed: the lock is a file held open without sharing, which
// the system lets go of when its holder dies, and it keeps the list of what
// the running program is making, so the next holder can remove it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

constexpr const char* kSuiteLockFile = "C:\\Zelvora\\Zelvora.lock";
// The swap files of both programs, so that a killed run's can be told apart
// from those of other programs.
constexpr const char* kSuiteTempFolder = "C:\\Zelvora\\Temp";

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

 private:
  void WriteJournal();
  std::vector<std::string> ReadJournal();
  void RemoveLeftovers(const std::vector<std::string>& unfinished);

  std::unique_ptr<TFileStream> FLock;
  std::vector<std::string> FUnfinished;
};
