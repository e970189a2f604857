// What the test suites share: a temporary drive C:, running the oracle tools,
// and test bytes made from a fixed seed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A small tmpfs (`size` as mount takes it, "64k") mounted on a fresh folder
// and mapped as drive D:; unmounted and unmapped at the end. Mounted() is
// false where mounting is not permitted (not root).
class TSmallDrive {
 public:
  explicit TSmallDrive(const std::string& size);
  ~TSmallDrive();
  TSmallDrive(const TSmallDrive&) = delete;
  TSmallDrive& operator=(const TSmallDrive&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
  bool FMounted = false;
};

// While the object lives, a file this process writes cannot grow past
// `bytes`: the write fails as on a full disk. Active() is false where the
// host cannot impose such a limit.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(int64_t bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  bool Active() const { return FActive; }

 private:
  bool FActive = false;
  int64_t FOld = 0;
};

class TScopedVariable;

// A fresh host folder mapped as drive C: for the lifetime of the object; the
// current directory and the old mapping come back afterwards.
class TTempDrive {
 public:
  TTempDrive();
  ~TTempDrive();
  TTempDrive(const TTempDrive&) = delete;
  TTempDrive& operator=(const TTempDrive&) = delete;

  const std::string& Root() const { return FRoot; }
  // The host path of a path relative to the drive's root ("Zelvora/Data/x.mdf").
  std::string Host(const std::string& relative) const;
  void MakeFolder(const std::string& relative) const;
  // Writes a host file, making its folders as needed.
  void Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Names in a folder of the drive, sorted.
  std::vector<std::string> List(const std::string& relativeFolder) const;

 private:
  std::string FRoot;
  std::unique_ptr<TScopedVariable> FDriveVariable;
  std::string FOldCurrent;
};

// A `net` first on the PATH that logs its arguments, for as long as the object
// lives. The commands run detached, so they may finish in any order; each
// line carries the id of the shell that started it, and those ids follow the
// order of the calls.
class TRecordingNet {
 public:
  explicit TRecordingNet(const TTempDrive& drive);
  ~TRecordingNet();
  TRecordingNet(const TRecordingNet&) = delete;
  TRecordingNet& operator=(const TRecordingNet&) = delete;

  // The commands in the order they were started, waiting (boundedly) for `count` of them.
  std::vector<std::string> Commands(size_t count) const;

 private:
  std::string FLog;
  std::string FOldPath;
};

// A new, empty folder under the system's temporary folder, as a host path;
// and its removal with everything in it, read-only files too.
std::string MakeTempFolder();
void RemoveTempFolder(const std::string& hostFolder);

// Environment variables of this process (UTF-8 names and values).
void SetVariable(const std::string& name, const std::string& value);
void RemoveVariable(const std::string& name);

// Sets an environment variable for the lifetime of the object, then puts
// back what was there (or removes it).
class TScopedVariable {
 public:
  TScopedVariable(const std::string& name, const std::string& value);
  ~TScopedVariable();
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

 private:
  std::string FName;
  std::string FOld;
  bool FHadOld = false;
};

// The variable the system's temporary folder (GetTempPath) is taken from.
extern const char* const kTempFolderVariable;

// Runs a shell command; returns its exit status and puts its output (stdout
// and stderr) in `output`.
int RunCommand(const std::string& command, std::string& output);
bool HaveTool(const std::string& name);
// The text quoted for a POSIX shell.
std::string ShellQuote(const std::string& text);
// The whole content of a host file (empty when it cannot be read).
std::string ReadHostFile(const std::string& path);
// Little-endian fields of archive bytes, as ZIP records hold them (`size` 1 to 4).
uint32_t GetLE(const std::string& bytes, size_t at, int size);
void Put16(std::string& bytes, size_t at, uint16_t value);
void Put32(std::string& bytes, size_t at, uint32_t value);
// Gives the file `windowsPath` the last-write time `dosDateTime` (local, as
// AbDosFileDate makes it) through the platform, as the programs see times.
void SetFileDate(const std::string& windowsPath, int32_t dosDateTime);

// Flips the bits of `mask` in the byte at `at` of a host file, as a failing disk would.
void FlipHostFileByte(const std::string& path, int64_t at, uint8_t mask);
// The lines of a run log on the drive ("Zelvora/Vozidir.log"), each without
// its CR LF; a last line without one is marked " <no line end>". None when
// the file is missing.
std::vector<std::string> LogLines(const TTempDrive& drive, const std::string& relative);

// Bytes made from a fixed seed: words (compressible text) or noise.
std::string WordBytes(size_t length, uint32_t seed);
std::string NoiseBytes(size_t length, uint32_t seed);
