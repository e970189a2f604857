/*
 * Implements a file stream over Windows runtime descriptors. The constructor maps the open mode to
 * access and sharing, opens the path after drive redirection by SystemPathOf, and keeps a
 * descriptor that owns the handle until the destructor closes it. Read and Write loop until the
 * full count is moved or a call moves nothing, recording the system error in FLastError instead of
 * throwing. Seek and Size return -1 on failure, while SetSize throws.
 */
#include "platform/Classes.h"

#include <algorithm>

#include "platform/DriveMap.h"
#include "platform/SysUtils.h"
#include "platform/win32/SystemPath.h"
#include "platform/win32/Win32Files.h"

namespace {

// CreateFile's sharing for the share mode of `mode`; compatibility mode
// shares nothing, as exclusive does.
uint32_t ShareOf(uint16_t mode) {
  // Only the share bits are compared, so the access bits in the low part of the mode do not affect
  // sharing.
  switch (mode & 0xF0) {
    case fmShareDenyWrite:
      return W32::kShareRead;
    case fmShareDenyRead:
      return W32::kShareWrite;
    case fmShareDenyNone:
      return W32::kShareRead | W32::kShareWrite;
    default:
      return 0;
  }
}

uint32_t AccessOf(uint16_t mode) {
  // Only the low two bits are read. Any value other than write or read-write, including 3, opens
  // for reading.
  switch (mode & 3) {
    case fmOpenWrite:
      return W32::kAccessWrite;
    case fmOpenReadWrite:
      return W32::kAccessRead | W32::kAccessWrite;
    default:
      return W32::kAccessRead;
  }
}

// Opens `path` and gives the runtime descriptor that owns the handle; 0 or
// the Windows code. Only disk files open: a device or a pipe is refused as
// a folder is, with 5 (access denied).
int OpenDescriptor(const std::string& path, uint32_t access, uint32_t share,
                   W32::TDisposition disposition, int& descriptor) {
  // Checked before opening, so writing to a read-only file fails with access denied without
  // touching it.
  if ((access & W32::kAccessWrite) && IsReadOnlyFile(path)) return ERROR_ACCESS_DENIED;
  W32::TFileHandle file(W32::OpenFile(path, access, share, disposition, W32::kAttributeNormal));
  if (!file.Get()) return int(W32::LastError());
  if (!W32::IsDiskFile(file.Get())) return ERROR_ACCESS_DENIED;
  descriptor = W32::DescriptorOf(file.Get());
  if (descriptor < 0) return ERROR_TOO_MANY_OPEN_FILES;
  file.Release();  // the descriptor owns it now
  return 0;
}

}  // namespace

// ------------------------------------------------------------ TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  const std::string path = SystemPathOf(fileName);
  // Only a mode exactly equal to fmCreate creates the file. It always opens read-write, shares
  // nothing and replaces any existing file.
  if (mode == fmCreate) {
    if (const int error = OpenDescriptor(path, W32::kAccessRead | W32::kAccessWrite, 0,
                                         W32::TDisposition::CreateAlways, FHandle))
      throw EFCreateError(ExpandFileName(fileName), error);
    return;
  }
  if (const int error = OpenDescriptor(path, AccessOf(mode), ShareOf(mode),
                                       W32::TDisposition::OpenExisting, FHandle))
    throw EFOpenError(ExpandFileName(fileName), error);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) W32::CloseDescriptor(FHandle);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    uint32_t n = 0;
    if (!W32::ReadFrom(W32::HandleOf(FHandle), static_cast<char*>(buffer) + done,
                       uint32_t(count - done), n))
      FLastError = int(W32::LastError());
    // A failed call also leaves n at 0 and ends the loop, as end of file does. The return is the
    // count actually moved: asking for 10 and getting 6 and then 0 returns 6.
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    uint32_t n = 0;
    if (!W32::WriteTo(W32::HandleOf(FHandle), static_cast<const char*>(buffer) + done,
                      uint32_t(count - done), n))
      FLastError = int(W32::LastError());
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
  // Current and end pass their own value to MovePointer as the move method; every other origin
  // seeks from the beginning.
  const uint32_t from = origin == soFromCurrent || origin == soFromEnd ? uint32_t(origin) : 0;
  int64_t position = 0;
  return W32::MovePointer(W32::HandleOf(FHandle), offset, from, position) ? position : -1;
}

int64_t TFileStream::Size() {
  int64_t size = 0;
  return W32::FileSize(W32::HandleOf(FHandle), size) ? size : -1;
}

void TFileStream::SetSize(int64_t newSize) {
  void* file = W32::HandleOf(FHandle);
  // The position is saved because setting the end moves the file pointer. Afterwards it is
  // restored, clamped to the new size: a position of 500 with a shrink to 200 ends at 200.
  const int64_t position = Position();
  int64_t moved = 0;
  // The end of the file is set where the file pointer stands.
  const bool resized = W32::MovePointer(file, newSize, soFromBeginning, moved) && W32::SetEnd(file);
  const int error = resized ? 0 : int(W32::LastError());
  Seek(resized ? std::min(position, newSize) : position, soFromBeginning);
  // Thrown only after the pointer has been restored.
  if (!resized) throw EInOutError(error);
}
