/*
 * Wraps a TFileStream as one volume of a possibly spanned archive. It replaces that volume with
 * the next or previous one when a write fills it, or when a read or seek crosses its end. Volume
 * names come from OnImageRequest when it is set, otherwise from ProposedVolumeName. FInner is
 * reset before each switch, so a failed switch leaves no volume open; after that, reads, writes,
 * seeks and Size all answer 0.
 */
#include "archive/AbSpanSt.h"

#include <algorithm>
#include <limits>

#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// The volume limit used on removable media when no threshold is set.
constexpr int32_t kUnlimited = 2147483647;

// The name without the extension of its last component.
std::string WithoutExtension(const std::string& name) {
  // Searching for '\\' and ':' as well keeps a dot in a directory name from counting as an
  // extension; "C:\a.b\set" is returned whole.
  const size_t dot = name.find_last_of(".\\:");
  return dot != std::string::npos && name[dot] == '.' ? name.substr(0, dot) : name;
}

}  // namespace

TAbSpanStream::TAbSpanStream(const std::string& fileName, int32_t threshold, TAbMediaKind mediaKind,
                             uint16_t fileMode)
    : FMediaKind(mediaKind), FThreshold(threshold), FVolumeName(fileName), FFileMode(fileMode) {
  // Checked before anything is opened or recorded, so a relative name never reaches the file
  // system.
  if (AbPathKind(fileName) != pkAbsolute) throw EAbException("Full Path Required");
  FDirection = fileMode == fmCreate || (fileMode & 1) != 0 ? sdWriting : sdReading;
  // CheckMedia runs in both directions because it also records FFreeAtOpen. Only a writing stream
  // treats its false answer as fatal.
  if (!CheckMedia(fileName) && FDirection != sdReading) throw EAbException("Invalid Media");
  FInner = std::make_unique<TFileStream>(fileName, fileMode);
}

TAbSpanStream::~TAbSpanStream() = default;

// The drive's free space (-1 when unknown) is stored before the test. A file that does not exist
// yet passes even when the space is unknown.
bool TAbSpanStream::CheckMedia(const std::string& name) {
  FFreeAtOpen = AbFreeSpaceOf(name);
  return FFreeAtOpen != -1 || !FileExists(name);
}

int64_t TAbSpanStream::BytesAvailable() {
  // Fixed disk: with no threshold, the drive's free space is the limit. With threshold 1000 and
  // 700 bytes already in this volume, 300 remain.
  if (FMediaKind == mkFixed) {
    if (FThreshold == 0) return AbFreeSpaceOf(FVolumeName);
    return FThreshold - FVolumeBytes;
  }
  // Removable media take the smaller of the limit and the free space. An unknown free space gives
  // -1, which WriteSpanned treats as a full volume.
  const int64_t limit = FThreshold == 0 ? kUnlimited : FThreshold;
  return std::min<int64_t>(limit, AbFreeSpaceOf(FVolumeName));
}

int32_t TAbSpanStream::Write(const void* buffer, int32_t count) {
  if (FDirection == sdReading || !FInner || count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t written = LimitedVolumes() ? WriteSpanned(bytes, count) : FInner->Write(bytes, count);
  // Counted before the progress check, so a write aborted through OnProgress still adds to
  // TotalWritten even though it answers 0.
  FTotalWritten += written;
  if (OnProgress) {
    bool abort = false;
    OnProgress(AbPercentOf(FTotalWritten, FTotalSize), abort);
    if (abort) written = 0;
  }
  return written;
}

// Writes as much as fits, then opens the next volume and continues. Example: count 500 with 300
// available puts 300 bytes here and calls NextVolume; with 1000 available on the new volume, the
// remaining 200 end the loop.
int32_t TAbSpanStream::WriteSpanned(const uint8_t* bytes, int32_t count) {
  int32_t written = 0;
  bool justOpened = false;
  for (;;) {
    const int64_t available = BytesAvailable();
    if (available > 0) {
      const int32_t part = int32_t(std::min<int64_t>(available, count - written));
      const int32_t n = FInner->Write(bytes + written, part);
      FVolumeBytes += n;
      written += n;
      // A short write from the file ends the loop at once instead of switching volumes, so the
      // caller sees the short total.
      if (n < part || written == count) break;
    } else if (justOpened) {
      // A fresh volume that takes nothing (a full disk) would make this loop
      // forever: the short count lets the caller's buffered write fail instead.
      break;
    }
    NextVolume();
    justOpened = true;
  }
  return written;
}

int32_t TAbSpanStream::Read(void* buffer, int32_t count) {
  if (!FInner || count <= 0) return 0;
  // Only a read that starts at the end of a volume moves on; one that reaches
  // the end stops there, so the end of the set is never asked for early.
  if (!FDirectMode && FInner->Position() >= FInner->Size()) {
    // Without a handler, the end of a volume reads as the end of the data.
    if (!OnImageRequest) return 0;
    OpenReadVolume(FVolumeNumber + 1, true);
  }
  return FInner->Read(buffer, count);
}

void TAbSpanStream::OpenReadVolume(int32_t number, bool missingIsNotFound) {
  FInner.reset();
  FVolumeNumber = number;
  std::string name = FVolumeName;
  bool abort = false;
  if (OnImageRequest) {
    // Removable media are asked for the number plus one, so volume 0 is requested as disk 1. Fixed
    // media get the volume number itself.
    OnImageRequest(*this, number + (FMediaKind == mkRemovable ? 1 : 0), name, abort);
  } else {
    name = ProposedVolumeName(number);
  }
  FCancelled = abort;
  FSwitchedOnRead = true;
  if (FCancelled) throw EAbUserAbort();
  // A name whose free space is unknown while the file exists fails CheckMedia and is reported like
  // a missing file.
  if (!CheckMedia(name) || !FileExists(name)) {
    if (missingIsNotFound) throw EAbFileNotFound();
    throw EAbException("Cannot open spanned file: " + name);
  }
  FVolumeName = name;
  FInner = std::make_unique<TFileStream>(name, FFileMode);
}

int64_t TAbSpanStream::Seek(int64_t offset, int origin) {
  if (!FInner) return 0;
  const int64_t current = FInner->Position();
  if (FDirection == sdWriting) return current;

  int64_t target = current;
  if (origin == soFromBeginning) target = offset;
  if (origin == soFromCurrent) target = current + offset;
  if (origin == soFromEnd) target = FInner->Size() + offset;
  // Direct mode confines the target to the current volume, so the crossing below never runs.
  if (FDirectMode) target = std::clamp<int64_t>(target, 0, FInner->Size());

  // With 100-byte volumes, position 90 and soFromCurrent +30, the target 120 becomes 20 in the
  // next volume. Going back, -10 in volume 1 becomes 90 in volume 0. Before volume 0, the target
  // stops at 0.
  if (target < 0 || target > FInner->Size()) {
    if (!OnImageRequest) return current;
    // Crossing into the neighbouring volumes; positions are within a volume.
    while (target > FInner->Size()) {
      target -= FInner->Size();
      OpenReadVolume(FVolumeNumber + 1, true);
    }
    while (target < 0 && FVolumeNumber > 0) {
      OpenReadVolume(FVolumeNumber - 1, true);
      target += FInner->Size();
    }
    target = std::max<int64_t>(target, 0);
  }
  return FInner->Seek(target, soFromBeginning);
}

int64_t TAbSpanStream::Size() {
  return FInner ? FInner->Size() : 0;
}

void TAbSpanStream::SetSize(int64_t newSize) {
  if (!FInner) return;
  if (newSize <= 0) {
    FInner->SetSize(0);
    return;
  }
  // With size 500, 200 bytes free and newSize 1000, the volume grows to 700.
  const int64_t free = AbFreeSpaceOf(FVolumeName);
  // Unknown free space sets no limit rather than cutting a byte off.
  const int64_t limit = free < 0 ? newSize : FInner->Size() + free;
  FInner->SetSize(std::min(newSize, limit));
}

std::string TAbSpanStream::ProposedVolumeName(int32_t number) const {
  // Every removable disk holds a file under the same name.
  if (FMediaKind == mkRemovable) return FVolumeName;
  if (number > 99) return std::string();
  // "C:\a\set.zip" with number 1 gives "C:\a\set.z01". Numbers above 99 get an empty name, since
  // only two digits fit.
  return WithoutExtension(FVolumeName) + Format(".z%.2d", int(number));
}

void TAbSpanStream::NextVolume() {
  if (FDirection == sdReading) {
    OpenReadVolume(FVolumeNumber + 1, false);
    return;
  }
  FInner.reset();
  const int32_t number = FVolumeNumber + 1;
  std::string name;
  // Asks again until the medium passes CheckMedia. Without a handler, the proposal is checked once
  // and a failure throws.
  for (;;) {
    name = ProposedVolumeName(number);
    bool abort = false;
    if (OnImageRequest) OnImageRequest(*this, number, name, abort);
    FCancelled = abort;
    if (FCancelled) throw EAbUserAbort();
    if (CheckMedia(name)) break;
    if (!OnImageRequest) throw EAbException("Invalid Media");
  }
  {
    // Creating with fmCreate and closing at once empties any old file of that name before it is
    // reopened in the stream's own mode.
    TFileStream created(name, fmCreate);  // a volume always starts empty
  }
  FInner = std::make_unique<TFileStream>(name, FFileMode);
  // The volume fields change only after the new file has opened, so a failed open does not leave
  // them naming the new volume.
  FVolumeName = name;
  FVolumeBytes = 0;
  FVolumeNumber = number;
}
