// The Win32 file calls the platform's Windows side needs, behind names of
// our own: <windows.h> defines many of the platform's names as macros, so
// only Win32Files.cpp includes it. Paths and names are UTF-8; every call is
// the wide one. Failures answer false, nullptr or an empty string, and
// LastError() then tells the system's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace W32 {

// The values of the Windows constants of the same meaning.
enum : uint32_t {
  kAccessRead = 0x80000000,    // GENERIC_READ
  kAccessWrite = 0x40000000,   // GENERIC_WRITE
  kShareRead = 0x1,            // FILE_SHARE_READ
  kShareWrite = 0x2,           // FILE_SHARE_WRITE
  kMoveCopyAllowed = 0x2,      // MOVEFILE_COPY_ALLOWED
  kNoAttributes = 0xFFFFFFFF,  // INVALID_FILE_ATTRIBUTES
  kAttributeReadOnly = 0x1,
  kAttributeNormal = 0x80,
  kAttributeDirectory = 0x10,
  kAttributeReparsePoint = 0x400,
  kDriveNoRootDir = 1,  // DRIVE_NO_ROOT_DIR
};
enum class TDisposition : uint32_t { CreateNew = 1, CreateAlways = 2, OpenExisting = 3 };

// A folder entry or an open file as the system describes it.
struct TEntryInfo {
  std::string Name;  // the long name, empty for an open file
  uint32_t Attributes = 0;
  int64_t Size = 0;
  uint64_t LastWrite = 0;  // FILETIME: 100 ns units since 1601, UTC
};

uint32_t LastError();

uint32_t FileAttributes(const std::string& path);  // kNoAttributes when missing
bool ChangeAttributes(const std::string& path, uint32_t attributes);
// Attributes, size and last write of a named file or folder.
bool PathInfo(const std::string& path, TEntryInfo& info);
bool MakeFolder(const std::string& path);
bool RemoveFolder(const std::string& path);
bool RemoveFile(const std::string& path);
bool MoveEntry(const std::string& from, const std::string& to, uint32_t flags);

// The entries FindFirstFileW / FindNextFileW give for `pattern`: 0 when some
// were found, else the system's code (2 when nothing matches).
uint32_t FindEntries(const std::string& pattern, std::vector<TEntryInfo>& found);

// Open files, as HANDLE values; nullptr when the file cannot be opened.
void* OpenFile(const std::string& path, uint32_t access, uint32_t share, TDisposition disposition,
               uint32_t attributes);
bool CloseFile(void* handle);
bool IsDiskFile(void* handle);
bool ReadFrom(void* handle, void* buffer, uint32_t count, uint32_t& done);
bool WriteTo(void* handle, const void* buffer, uint32_t count, uint32_t& done);
// `origin` 0 from the start, 1 from the current position, 2 from the end.
bool MovePointer(void* handle, int64_t offset, uint32_t origin, int64_t& position);
bool FileSize(void* handle, int64_t& size);
bool SetEnd(void* handle);
bool OpenFileInfo(void* handle, TEntryInfo& info);
bool SetLastWrite(void* handle, uint64_t fileTime);
bool Flush(void* handle);

// The C runtime's descriptor owning `handle` (closing it closes the handle),
// or -1; and the handle of a descriptor, or nullptr.
int DescriptorOf(void* handle);
void* HandleOf(int descriptor);
bool CloseDescriptor(int descriptor);

// A UTC file time as the DOS date-time of its local time (by the zone rules
// of that date), and back; false when the DOS word cannot hold it.
bool DosDateTimeOf(uint64_t fileTime, int32_t& dosDateTime);
bool FileTimeOfDos(int32_t dosDateTime, uint64_t& fileTime);

// GetFullPathNameW: absolute, '\' only, "." and ".." resolved, from the
// process's own current directory.
std::string FullPathName(const std::string& path);
// GetLongPathNameW: an existing path with its 8.3 short names made long; empty
// when the path does not exist.
std::string LongPathName(const std::string& path);
std::string CurrentDirectory();
uint32_t LogicalDrives();  // bit 0 is A:
uint32_t DriveType(const std::string& rootPath);
// The root of the volume that holds `path` ("C:\"), or empty.
std::string VolumeRootOf(const std::string& path);
bool FreeSpace(const std::string& folder, int64_t& bytes);
bool SetLabel(const std::string& rootPath, const std::string& label);
std::string TempPath();
// GetTempFileNameW: creates the file and returns its full name, or empty.
std::string TempFileName(const std::string& folder, const std::string& prefix);
// An environment variable, or empty when it is unset.
std::string Environment(const std::string& name);
// A name upper-cased as the system upper-cases names for comparing them
// (invariant: non-ASCII letters too, no Turkish dotted I).
std::string UpperName(const std::string& name);

// Owns a HANDLE from OpenFile.
class TFileHandle {
 public:
  explicit TFileHandle(void* handle) : FHandle(handle) {}
  ~TFileHandle() {
    if (FHandle) CloseFile(FHandle);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  void* Get() const { return FHandle; }
  // Gives up ownership.
  void* Release() {
    void* handle = FHandle;
    FHandle = nullptr;
    return handle;
  }
  bool Close() { return CloseFile(Release()); }

 private:
  void* FHandle;
};

}  // namespace W32
