/*
 * Converts between Unix seconds and TDateTime in local time through a FILETIME tick count. Seconds
 * are shifted to the 1601 epoch, scaled to 100-ns ticks and turned into local civil time, and the
 * reverse path undoes each step. Values out of range, or that the system cannot convert, raise
 * EConvertError.
 */
#include "platform/DateTime.h"

#include <cstdint>
#include <limits>

#include "platform/SysUtils.h"
#include "platform/win32/Win32System.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;          // FILETIME counts 100 ns
constexpr int64_t kUnixEpochInFileTime = 11644473600;  // seconds from 1601 to 1970
// The last Unix second whose tick count still fits in an int64.
constexpr int64_t kLatestUnixSeconds =
    std::numeric_limits<int64_t>::max() / kTicksPerSecond - kUnixEpochInFileTime;

[[noreturn]] void RaiseInvalidDate() {
  throw EConvertError("Invalid argument to date encode");
}

}  // namespace

TDateTime UnixToDateTime(int64_t unixSeconds) {
  W32Sys::TCivilTime local;
  // For example, 0 becomes 11644473600 * 10000000 ticks, the start of 1970 in UTC, which is then
  // read as local time.
  if (unixSeconds < -kUnixEpochInFileTime || unixSeconds > kLatestUnixSeconds ||
      !W32Sys::LocalTimeOfFileTime((unixSeconds + kUnixEpochInFileTime) * kTicksPerSecond, local))
    RaiseInvalidDate();
  return EncodeDate(local.Year, local.Month, local.Day) +
         EncodeTime(local.Hour, local.Minute, local.Second, 0);
}

int64_t DateTimeToUnix(TDateTime value) {
  W32Sys::TCivilTime local;
  int millisecond;
  DecodeDate(value, local.Year, local.Month, local.Day);
  // Milliseconds are decoded only to be dropped, so the result is in whole seconds.
  DecodeTime(value, local.Hour, local.Minute, local.Second, millisecond);
  int64_t fileTime = 0;
  if (!W32Sys::FileTimeOfLocalTime(local, fileTime)) RaiseInvalidDate();
  return fileTime / kTicksPerSecond - kUnixEpochInFileTime;
}
