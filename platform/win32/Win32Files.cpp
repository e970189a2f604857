/*
 * Wraps the wide Win32 file, path, volume and time calls behind the W32 names: most convert their
 * UTF-8 arguments with WideOf, make one system call and turn its answer into bools, integers or
 * UTF-8 strings, leaving the system's code for LastError. The static asserts keep the header's own
 * constants equal to those of <windows.h>, which the header does not include. Text answers go
 * through TextOfCall's two calls, and 64-bit sizes and times are joined from the system's 32-bit
 * halves.
 */
#include "platform/win32/Win32Files.h"

#include <io.h>
#include <windows.h>

#include "platform/win32/Utf16.h"

// A header constant that drifts from its <windows.h> value stops the build instead of reaching the
// system as a wrong flag.
static_assert(W32::kAccessRead == GENERIC_READ && W32::kAccessWrite == GENERIC_WRITE);
static_assert(W32::kShareRead == FILE_SHARE_READ && W32::kShareWrite == FILE_SHARE_WRITE);
static_assert(W32::kMoveCopyAllowed == MOVEFILE_COPY_ALLOWED);
static_assert(W32::kNoAttributes == INVALID_FILE_ATTRIBUTES);
static_assert(W32::kAttributeReadOnly == FILE_ATTRIBUTE_READONLY &&
              W32::kAttributeNormal == FILE_ATTRIBUTE_NORMAL &&
              W32::kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              W32::kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(W32::kDriveNoRootDir == DRIVE_NO_ROOT_DIR);
static_assert(uint32_t(W32::TDisposition::CreateNew) == CREATE_NEW &&
              uint32_t(W32::TDisposition::CreateAlways) == CREATE_ALWAYS &&
              uint32_t(W32::TDisposition::OpenExisting) == OPEN_EXISTING);

namespace {

// High 1 and low 5 give 4294967301 hundred-nanosecond units; FileTimeOf splits them back the same
// way.
uint64_t ValueOf(const FILETIME& time) {
  return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME FileTimeOf(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = DWORD(value);
  time.dwHighDateTime = DWORD(value >> 32);
  return time;
}

int64_t SizeOf(DWORD high, DWORD low) {
  return int64_t(uint64_t(high) << 32 | low);
}

// A wide text a call fills in: asks the length first, then the text.
template <typename Call>
std::string TextOfCall(Call call) {
  // With no buffer the call returns the length including the terminating zero, and with a buffer
  // that fits it returns the characters written without it: "C:\a" gives 5, then 4.
  const DWORD length = call(nullptr, 0);
  if (length == 0) return std::string();
  std::wstring text(length, L'\0');
  const DWORD written = call(text.data(), length);
  // Zero is a failure; a count not below the length means the text grew between the calls, and the
  // answer is empty rather than cut.
  if (written == 0 || written >= length) return std::string();
  return Utf8Of(text.data(), written);
}

// Closes a search handle of FindFirstFileExW.
class TFindHandle {
 public:
  // Takes even INVALID_HANDLE_VALUE, which the destructor skips; copying is deleted so the search
  // is closed once.
  explicit TFindHandle(HANDLE handle) : FHandle(handle) {}
  ~TFindHandle() {
    if (FHandle != INVALID_HANDLE_VALUE) FindClose(FHandle);
  }
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

}  // namespace

namespace W32 {

uint32_t LastError() {
  return ::GetLastError();
}

uint32_t FileAttributes(const std::string& path) {
  return GetFileAttributesW(WideOf(path).c_str());
}

bool ChangeAttributes(const std::string& path, uint32_t attributes) {
  return SetFileAttributesW(WideOf(path).c_str(), attributes) != 0;
}

// Name is left as it was, and on failure no field is written.
bool PathInfo(const std::string& path, TEntryInfo& info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WideOf(path).c_str(), GetFileExInfoStandard, &data)) return false;
  info.Attributes = data.dwFileAttributes;
  info.Size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  info.LastWrite = ValueOf(data.ftLastWriteTime);
  return true;
}

bool MakeFolder(const std::string& path) {
  return CreateDirectoryW(WideOf(path).c_str(), nullptr) != 0;
}

bool RemoveFolder(const std::string& path) {
  return RemoveDirectoryW(WideOf(path).c_str()) != 0;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(WideOf(path).c_str()) != 0;
}

bool MoveEntry(const std::string& from, const std::string& to, uint32_t flags) {
  return MoveFileExW(WideOf(from).c_str(), WideOf(to).c_str(), flags) != 0;
}

uint32_t FindEntries(const std::string& pattern, std::vector<TEntryInfo>& found) {
  WIN32_FIND_DATAW data;
  // Basic: the short names are not wanted.
  const TFindHandle find(FindFirstFileExW(WideOf(pattern).c_str(), FindExInfoBasic, &data,
                                          FindExSearchNameMatch, nullptr, 0));
  // No entry at all: the code goes back, ERROR_FILE_NOT_FOUND when nothing matches, with `found`
  // untouched.
  if (find.Get() == INVALID_HANDLE_VALUE) return ::GetLastError();
  // Entries are appended, so `found` keeps what it already held; the loop ends at the first
  // failing FindNextFileW.
  do {
    TEntryInfo entry;
    entry.Name = Utf8Of(data.cFileName);
    entry.Attributes = data.dwFileAttributes;
    entry.Size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    entry.LastWrite = ValueOf(data.ftLastWriteTime);
    found.push_back(std::move(entry));
  } while (FindNextFileW(find.Get(), &data));
  // Read before anything else calls the system: ERROR_NO_MORE_FILES is the normal end, and any
  // other code returns with the entries gathered so far left in `found`.
  const DWORD error = ::GetLastError();
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

void* OpenFile(const std::string& path, uint32_t access, uint32_t share, TDisposition disposition,
               uint32_t attributes) {
  const HANDLE handle = CreateFileW(WideOf(path).c_str(), access, share, nullptr,
                                    DWORD(disposition), attributes, nullptr);
  // nullptr is the one failure value TFileHandle and the callers test.
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool CloseFile(void* handle) {
  return CloseHandle(handle) != 0;
}

bool IsDiskFile(void* handle) {
  return GetFileType(handle) == FILE_TYPE_DISK;
}

// `done` is set even on failure; success with 0 bytes read means the end of the file.
bool ReadFrom(void* handle, void* buffer, uint32_t count, uint32_t& done) {
  DWORD read = 0;
  const bool ok = ReadFile(handle, buffer, count, &read, nullptr) != 0;
  done = read;
  return ok;
}

bool WriteTo(void* handle, const void* buffer, uint32_t count, uint32_t& done) {
  DWORD written = 0;
  const bool ok = WriteFile(handle, buffer, count, &written, nullptr) != 0;
  done = written;
  return ok;
}

bool MovePointer(void* handle, int64_t offset, uint32_t origin, int64_t& position) {
  LARGE_INTEGER distance, moved;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(handle, distance, &moved, origin)) return false;
  position = moved.QuadPart;
  return true;
}

bool FileSize(void* handle, int64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(handle, &value)) return false;
  size = value.QuadPart;
  return true;
}

// Ends the file at its current pointer, so MovePointer to the wanted size comes first.
bool SetEnd(void* handle) {
  return SetEndOfFile(handle) != 0;
}

bool OpenFileInfo(void* handle, TEntryInfo& info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return false;
  info.Attributes = data.dwFileAttributes;
  info.Size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  info.LastWrite = ValueOf(data.ftLastWriteTime);
  return true;
}

bool SetLastWrite(void* handle, uint64_t fileTime) {
  const FILETIME time = FileTimeOf(fileTime);
  return SetFileTime(handle, nullptr, nullptr, &time) != 0;
}

bool Flush(void* handle) {
  return FlushFileBuffers(handle) != 0;
}

// On success the descriptor owns the handle and only CloseDescriptor may close it; on -1 the
// handle stays the caller's.
int DescriptorOf(void* handle) {
  return _open_osfhandle(intptr_t(handle), 0);
}

void* HandleOf(int descriptor) {
  // A negative descriptor never reaches _get_osfhandle, which would raise the runtime's
  // invalid-parameter handler.
  if (descriptor < 0) return nullptr;
  const intptr_t handle = _get_osfhandle(descriptor);
  return handle == intptr_t(INVALID_HANDLE_VALUE) ? nullptr : reinterpret_cast<void*>(handle);
}

bool CloseDescriptor(int descriptor) {
  return _close(descriptor) == 0;
}

bool DosDateTimeOf(uint64_t fileTime, int32_t& dosDateTime) {
  const FILETIME utc = FileTimeOf(fileTime);
  SYSTEMTIME utcParts, localParts;
  FILETIME local;
  WORD date = 0, time = 0;
  // FileTimeToDosDateTime fails outside 1980 to 2107 and keeps even seconds only, so 10:00:05
  // local becomes 10:00:04.
  if (!FileTimeToSystemTime(&utc, &utcParts) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &localParts) ||
      !SystemTimeToFileTime(&localParts, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return false;
  dosDateTime = int32_t(uint32_t(date) << 16 | time);
  return true;
}

bool FileTimeOfDos(int32_t dosDateTime, uint64_t& fileTime) {
  FILETIME local, utc;
  SYSTEMTIME localParts, utcParts;
  // The unsigned cast keeps the shift defined when the date word's top bit is set, from 2044 on,
  // which makes the int32_t negative.
  if (!DosDateTimeToFileTime(WORD(uint32_t(dosDateTime) >> 16), WORD(dosDateTime), &local) ||
      !FileTimeToSystemTime(&local, &localParts) ||
      !TzSpecificLocalTimeToSystemTime(nullptr, &localParts, &utcParts) ||
      !SystemTimeToFileTime(&utcParts, &utc))
    return false;
  fileTime = ValueOf(utc);
  return true;
}

std::string FullPathName(const std::string& path) {
  const std::wstring wide = WideOf(path);
  // The path is widened once, outside the lambda, for both calls; each lambda puts its call's
  // arguments into TextOfCall's (buffer, length) order.
  return TextOfCall([&](wchar_t* buffer, DWORD length) {
    return GetFullPathNameW(wide.c_str(), length, buffer, nullptr);
  });
}

std::string LongPathName(const std::string& path) {
  const std::wstring wide = WideOf(path);
  return TextOfCall([&](wchar_t* buffer, DWORD length) {
    return GetLongPathNameW(wide.c_str(), buffer, length);
  });
}

std::string CurrentDirectory() {
  return TextOfCall(
      [](wchar_t* buffer, DWORD length) { return GetCurrentDirectoryW(length, buffer); });
}

// Bit n is drive 'A' + n: 0xC means C: and D:.
uint32_t LogicalDrives() {
  return GetLogicalDrives();
}

uint32_t DriveType(const std::string& rootPath) {
  return GetDriveTypeW(WideOf(rootPath).c_str());
}

std::string VolumeRootOf(const std::string& path) {
  // Room for MAX_PATH characters and a terminator; c_str() below stops the text at that
  // terminator, dropping the unused zeros.
  std::wstring root(MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(WideOf(path).c_str(), root.data(), DWORD(root.size())))
    return std::string();
  return Utf8Of(root.c_str());
}

bool FreeSpace(const std::string& folder, int64_t& bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(WideOf(folder).c_str(), &available, nullptr, nullptr)) return false;
  bytes = int64_t(available.QuadPart);
  return true;
}

bool SetLabel(const std::string& rootPath, const std::string& label) {
  return SetVolumeLabelW(WideOf(rootPath).c_str(), WideOf(label).c_str()) != 0;
}

std::string TempPath() {
  return TextOfCall([](wchar_t* buffer, DWORD length) { return GetTempPathW(length, buffer); });
}

std::string TempFileName(const std::string& folder, const std::string& prefix) {
  wchar_t name[MAX_PATH];
  // With uUnique 0 the system picks a unique name and creates the empty file; only the first three
  // characters of `prefix` count.
  if (GetTempFileNameW(WideOf(folder).c_str(), WideOf(prefix).c_str(), 0, name) == 0)
    return std::string();
  return Utf8Of(name);
}

std::string Environment(const std::string& name) {
  const std::wstring wide = WideOf(name);
  // An unset variable fails the first call; one set to empty gives 1, then 0: both end as an empty
  // string.
  return TextOfCall([&](wchar_t* buffer, DWORD length) {
    return GetEnvironmentVariableW(wide.c_str(), buffer, length);
  });
}

std::string UpperName(const std::string& name) {
  const std::wstring wide = WideOf(name);
  if (wide.empty()) return std::string();
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                   int(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  // A failed first call gives the name back unchanged rather than empty.
  if (length <= 0) return name;
  std::wstring upper(size_t(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), int(wide.size()), upper.data(),
                length, nullptr, nullptr, 0);
  return Utf8Of(upper);
}

}  // namespace W32
