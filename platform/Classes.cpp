/*
 * Streams in the manner of the Delphi classes: TStream builds its size, its whole-buffer reads and
 * writes and its copying on the virtual Read, Write and Seek, and TMemoryStream keeps its bytes in
 * a vector with a position of its own. The position may stand past the end; a read there gives 0
 * bytes, and a write there first fills the gap with zeros. The file loads and saves go through a
 * TFileStream and the stream versions.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SysUtils.h"

// ---------------------------------------------------------------- TStream

std::optional<int64_t> SeekTarget(int64_t offset, int origin, int64_t position, int64_t size) {
  // An unknown origin gives no target, so the caller can keep its position instead of moving.
  switch (origin) {
    case soFromBeginning:
      return offset;
    case soFromCurrent:
      return position + offset;
    case soFromEnd:
      return size + offset;
    default:
      return std::nullopt;
  }
}

int64_t TStream::Size() {
  // Size is found by seeking, so it costs three seeks; the position is read first and put back
  // last, so a caller sees it unchanged.
  const int64_t position = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A count of 0 or below does nothing; a short read raises instead of returning a count, so
  // callers need no check of their own.
  if (count > 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source from its start, as in Delphi, so the source is rewound
  // first.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int32_t kChunk = 64 * 1024;
  // The buffer is at most 64 KiB and at least one byte; copying 150000 bytes takes chunks of
  // 65536, 65536 and 18928.
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(std::max<int64_t>(count, 1), kChunk)));
  int64_t left = count;
  while (left > 0) {
    const int32_t n = int32_t(std::min<int64_t>(left, int64_t(buffer.size())));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---------------------------------------------------------- TMemoryStream

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // At or past the end nothing is read and the position stays.
  if (count <= 0 || FPosition >= Size()) return 0;
  const int32_t n = int32_t(std::min<int64_t>(count, Size() - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Growing to the write's end also zero-fills any gap left by a seek past the end.
  if (FPosition + count > Size()) FData.resize(size_t(FPosition + count));
  std::memcpy(FData.data() + FPosition, buffer, size_t(count));
  FPosition += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
  const int64_t target = SeekTarget(offset, origin, FPosition, Size()).value_or(FPosition);
  // A negative target is refused and the position stays; a target past the end is kept.
  if (target >= 0) FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  // A negative size counts as 0, and the position is pulled back so that it never lies past the
  // new end.
  FData.resize(size_t(std::max<int64_t>(newSize, 0)));
  FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  SetSize(size);
  FPosition = 0;
  // The source is rewound first, so all of it is read whatever its position was.
  if (size > 0) source.ReadBuffer(FData.data(), int32_t(size));
}

void TMemoryStream::SaveToStream(TStream& dest) {
  // All data is written whatever the position is, and the position does not move.
  if (!FData.empty()) dest.WriteBuffer(FData.data(), int32_t(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}
