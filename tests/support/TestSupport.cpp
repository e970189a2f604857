/*
 * Test helpers around a temporary folder that the program sees as drive C through the
 * ZELVORA_DRIVE_C variable while a TTempDrive lives. Paths given to the drive are relative and
 * joined onto that folder, and host paths go through UTF-8 conversion. Alongside it are helpers
 * that read recorded service commands, scope environment variables, quote for a shell, read and
 * write little-endian fields, flip a byte, split CRLF logs and make seeded text and noise.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/Classes.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"


namespace fs = std::filesystem;

namespace {

// Our strings are UTF-8; on Windows a narrow path would be read in the ANSI
// code page.
fs::path PathOf(const std::string& utf8) {
  return fs::u8path(utf8);
}

}  // namespace

// Sets the variable to the new folder and saves the current directory, so the destructor can put
// both back.
TTempDrive::TTempDrive()
    : FRoot(MakeTempFolder()),
      FDriveVariable(std::make_unique<TScopedVariable>("ZELVORA_DRIVE_C", FRoot)),
      FOldCurrent(GetCurrentDir()) {}

// The directory and variable are restored before removal, so the folder is neither current nor
// still named by the variable when it goes.
TTempDrive::~TTempDrive() {
  SetCurrentDir(FOldCurrent);
  FDriveVariable.reset();
  RemoveTempFolder(FRoot);
}

std::string TTempDrive::Host(const std::string& relative) const {
  // Joins with '/' and checks nothing: Host("") ends in a slash.
  return FRoot + "/" + relative;
}

void TTempDrive::MakeFolder(const std::string& relative) const {
  fs::create_directories(PathOf(Host(relative)));
}

// Parent folders are made first and old bytes replaced; write errors go unreported.
void TTempDrive::Write(const std::string& relative, const std::string& bytes) const {
  const fs::path path = PathOf(Host(relative));
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string TTempDrive::Read(const std::string& relative) const {
  return ReadHostFile(Host(relative));
}

bool TTempDrive::Exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status counts a broken link as existing; any error reads as false.
  return fs::exists(fs::symlink_status(PathOf(Host(relative)), ignored));
}

std::vector<std::string> TTempDrive::List(const std::string& relativeFolder) const {
  std::vector<std::string> names;
  std::error_code ignored;
  // A missing folder gives an empty list through the error code; sorting lets tests compare with a
  // fixed vector.
  for (const auto& entry : fs::directory_iterator(PathOf(Host(relativeFolder)), ignored))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each log line must be a number, a space and a command. The log is reread every 10 ms, up to 1000
// times, until it holds count lines, then sorted by that number. For example, "2 start
// mssqlserver" and "1 stop mssqlserver" return stop before start. If the tries run out, fewer
// lines come back.
std::vector<std::string> TRecordingNet::Commands(size_t count) const {
  std::vector<std::pair<long long, std::string>> lines;
  for (int i = 0; i < 1000; ++i) {
    lines.clear();
    std::ifstream log(PathOf(FLog));
    for (std::string line; std::getline(log, line);) {
      const size_t blank = line.find(' ');
      lines.emplace_back(std::stoll(line.substr(0, blank)), line.substr(blank + 1));
    }
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> commands;
  for (const auto& line : lines) commands.push_back(line.second);
  return commands;
}

// Remembers whether the variable existed, so the destructor restores its value or removes it.
TScopedVariable::TScopedVariable(const std::string& name, const std::string& value)
    : FName(name) {
  const char* old = std::getenv(name.c_str());
  FHadOld = old != nullptr;
  if (old != nullptr) FOld = old;
  SetVariable(name, value);
}

TScopedVariable::~TScopedVariable() {
  if (FHadOld)
    SetVariable(FName, FOld);
  else
    RemoveVariable(FName);
}

// POSIX single quoting, where each inner quote is closed, escaped and reopened: it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened inserts nothing and reads as an empty string.
std::string ReadHostFile(const std::string& path) {
  std::ifstream file(PathOf(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

uint32_t GetLE(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  // Shifts in bytes from the last down: 34 12 with size 2 gives 0x1234. at() throws past the end.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes.at(at + size_t(i)));
  return value;
}

void Put16(std::string& bytes, size_t at, uint16_t value) {
  bytes.at(at) = char(value & 0xFF);
  bytes.at(at + 1) = char(value >> 8);
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, uint16_t(value));
  Put16(bytes, at + 2, uint16_t(value >> 16));
}

void SetFileDate(const std::string& windowsPath, int32_t dosDateTime) {
  TFileStream file(windowsPath, fmOpenReadWrite | fmShareDenyNone);
  if (FileSetDate(file.Handle(), dosDateTime) != 0)
    throw std::runtime_error("cannot set the date of " + windowsPath);
}

// XOR with mask, so a second call with the same mask restores the byte. The seekp between get and
// put moves the stream from reading to writing at the same offset.
void FlipHostFileByte(const std::string& path, int64_t at, uint8_t mask) {
  std::fstream file(PathOf(path), std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(at);
  const char byte = char(file.get() ^ mask);
  file.seekp(at);
  file.put(byte);
  if (!file.good()) throw std::runtime_error("cannot change a byte of " + path);
}

// A missing file gives no lines. A final piece without CRLF gets " <no line end>", so "a\r\nb"
// yields "a" and "b <no line end>".
std::vector<std::string> LogLines(const TTempDrive& drive, const std::string& relative) {
  const std::string text = drive.Exists(relative) ? drive.Read(relative) : std::string();
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + " <no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string WordBytes(size_t length, uint32_t seed) {
  static const char* const kWords[] = {"eczane ",  "ilaç ", "reçete ", "stok ",    "fatura ",
                                       "müşteri ", "kasa ", "depo ",   "Zelvora ", "\r\n"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < length) text += kWords[random() % 10];
  // length counts bytes, so the cut can split a multibyte letter.
  text.resize(length);
  return text;
}

std::string NoiseBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  // Low 8 bits of each mt19937 output; the standard fixes mt19937's sequence, so a seed gives the
  // same bytes everywhere.
  for (char& c : bytes) c = char(random() & 0xFF);
  return bytes;
}

