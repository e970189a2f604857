/*
 * Supports the corvelzip tests: it runs shell commands and the built program through std::system,
 * captures their output streams into files of a temporary scratch folder, and writes byte-exact
 * ZIP archives. Each run makes its own capture scratch, which is removed when the call returns, so
 * runs share no state. WriteStoredZip lays out each local header with its data, then the central
 * directory, then the end record, using the CRC-32 and little-endian appenders defined here. The
 * fixed-seed generators give the same bytes on every run.
 */
#include "tests/tools/CorvelZipSupport.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// std::system returns a wait status; a command ended by a signal gives -1, the same as TToolRun's
// default Status.
int StatusOf(int systemResult) {
  return WIFEXITED(systemResult) ? WEXITSTATUS(systemResult) : -1;
}

}  // namespace

uint32_t Crc32Of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= uint8_t(c);
    // (0 - (crc & 1)) is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is XORed in only then. Starting from all ones and inverting at the end makes the
    // empty string's CRC 0.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void AppendLE16(std::string& out, uint32_t value) {
  // Only the low 16 bits are kept: 0x0800 appends 0x00, then 0x08.
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}
void AppendLE32(std::string& out, uint32_t value) {
  AppendLE16(out, value & 0xFFFF);
  AppendLE16(out, value >> 16);
}


TScratch::TScratch() {
  std::string pattern = (fs::temp_directory_path() / "corvelzip-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FRoot = pattern;
}

TScratch::~TScratch() {
  // Errors go to this code and are ignored, so the destructor never throws.
  std::error_code ignored;
  // Tests make files read-only; make everything removable first.
  for (auto& entry : fs::recursive_directory_iterator(FRoot, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(FRoot, ignored);
}

std::string TScratch::Host(const std::string& relative) const {
  return relative.empty() ? FRoot : FRoot + "/" + relative;
}

void TScratch::Write(const std::string& relative, const std::string& bytes) const {
  const fs::path path = Host(relative);
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the next call.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string TScratch::Read(const std::string& relative) const {
  return ReadHostFile(Host(relative));
}

bool TScratch::Exists(const std::string& relative) const {
  return fs::exists(Host(relative));
}

TToolRun RunCorvelZip(const std::vector<std::string>& Args, const std::string& WorkDir,
                      const std::string& Environment) {
  TScratch capture;
  std::string command =
      "cd " + ShellQuote(WorkDir) + " && " + Environment + " " + ShellQuote(CORVELZIP_PATH);
  for (const std::string& arg : Args) command += " " + ShellQuote(arg);
  // Standard input comes from /dev/null, so any prompt reads end of input instead of waiting.
  command += " >" + ShellQuote(capture.Host("out")) + " 2>" + ShellQuote(capture.Host("err")) +
             " </dev/null";
  TToolRun run;
  run.Status = StatusOf(std::system(command.c_str()));
  run.Out = capture.Read("out");
  run.Err = capture.Read("err");
  return run;
}

int RunCommand(const std::string& command, std::string& output) {
  TScratch capture;
  const int result =
      std::system((command + " >" + ShellQuote(capture.Host("out")) + " 2>&1").c_str());
  output = capture.Read("out");
  return StatusOf(result);
}

bool HaveTool(const std::string& name) {
  std::string ignored;
  return RunCommand("command -v " + ShellQuote(name), ignored) == 0;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void WriteStoredZip(const std::string& HostPath, const std::vector<TRawEntry>& Entries) {
  constexpr uint32_t kUtf8Flag = 0x800;
  constexpr uint32_t kDosDate = 0x5A21;  // 2025-01-01
  std::string archive, directory;
  for (const TRawEntry& entry : Entries) {
    // When GoodCrc is false, the stored CRC is one more than the real one, so a reader's check
    // fails.
    const uint32_t crc = Crc32Of(entry.Data) + (entry.GoodCrc ? 0 : 1);
    const uint32_t offset = uint32_t(archive.size());
    AppendLE32(archive, 0x04034B50);
    // Version 20, flags, method 0 (stored), time 0 and the date; both sizes below are equal
    // because nothing is compressed.
    for (uint32_t field : {20u, kUtf8Flag, 0u, 0u, kDosDate}) AppendLE16(archive, field);
    for (uint32_t field : {crc, uint32_t(entry.Data.size()), uint32_t(entry.Data.size())})
      AppendLE32(archive, field);
    AppendLE16(archive, uint32_t(entry.Name.size()));
    AppendLE16(archive, 0);
    archive += entry.Name + entry.Data;

    AppendLE32(directory, 0x02014B50);
    for (uint32_t field : {20u, 20u, kUtf8Flag, 0u, 0u, kDosDate}) AppendLE16(directory, field);
    for (uint32_t field : {crc, uint32_t(entry.Data.size()), uint32_t(entry.Data.size())})
      AppendLE32(directory, field);
    // Name length, then zero extra length, comment length, disk number and internal attributes.
    for (uint32_t field : {uint32_t(entry.Name.size()), 0u, 0u, 0u, 0u}) AppendLE16(directory, field);
    AppendLE32(directory, 0);  // external attributes
    AppendLE32(directory, offset);
    directory += entry.Name;
  }
  const uint32_t directoryOffset = uint32_t(archive.size());
  archive += directory;
  AppendLE32(archive, 0x06054B50);
  // Disk numbers 0, then the entry count on this disk and in total; every offset is 32-bit.
  for (uint32_t field : {0u, 0u, uint32_t(Entries.size()), uint32_t(Entries.size())})
    AppendLE16(archive, field);
  AppendLE32(archive, uint32_t(directory.size()));
  AppendLE32(archive, directoryOffset);
  AppendLE16(archive, 0);
  std::ofstream(HostPath, std::ios::binary) << archive;
}

std::string WordBytes(size_t length, uint32_t seed) {
  static const char* const kWords[] = {"eczane ", "stok ",    "recete ", "ilac ",
                                       "kasa\n",  "musteri ", "fatura ", "depo "};
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < length) bytes += kWords[random() % 8];
  bytes.resize(length);
  return bytes;
}

std::string NoiseBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = char(random() & 0xFF);
  return bytes;
}
