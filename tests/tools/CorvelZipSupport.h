// Helpers of the corvelzip tests: a scratch folder, running the built program
// as a process, and the oracle tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh host folder, removed with everything in it at the end.
class TScratch {
 public:
  TScratch();
  ~TScratch();
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  const std::string& Root() const { return FRoot; }
  // The host path of a path relative to the folder ("a/b.txt").
  std::string Host(const std::string& relative) const;
  // Writes a file, making its folders.
  void Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string FRoot;
};

struct TToolRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the built corvelzip with Args in the folder WorkDir; Environment is
// put before the command ("ZELVORA_DRIVE_C=/x").
TToolRun RunCorvelZip(const std::vector<std::string>& Args, const std::string& WorkDir,
                      const std::string& Environment = "");

// Runs a shell command; returns its exit status with its output (both streams).
int RunCommand(const std::string& command, std::string& output);
bool HaveTool(const std::string& name);
std::string ShellQuote(const std::string& text);

// The ZIP standard's CRC-32 of `bytes`, computed here without the engine.
uint32_t Crc32Of(const std::string& bytes);
// Appends a little-endian field of a ZIP header, 2 or 4 bytes.
void AppendLE16(std::string& out, uint32_t value);
void AppendLE32(std::string& out, uint32_t value);

// One entry of WriteStoredZip: its name exactly as stored, and its data.
struct TRawEntry {
  std::string Name;
  std::string Data;
  bool GoodCrc = true;  // false: the stored CRC-32 is one off
};
// Writes a ZIP of stored entries whose names are kept byte for byte, with the
// UTF-8 flag set: names with control bytes or malformed UTF-8, which no
// archiver writes from a real file.
void WriteStoredZip(const std::string& HostPath, const std::vector<TRawEntry>& Entries);

// Bytes from a fixed seed: words (compressible) or noise (incompressible).
std::string WordBytes(size_t length, uint32_t seed);
std::string NoiseBytes(size_t length, uint32_t seed);
