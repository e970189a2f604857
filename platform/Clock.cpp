/*
 * Hands out the process clock: the system clock by default, or one a test installs with SetClock.
 * TVirtualClock keeps its time as its start plus the milliseconds advanced, and Sleep records each
 * pause and advances by it before calling OnSleep.
 */
#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

TClock*& InstalledClock() {
  static TClock* installed = nullptr;
  return installed;
}

}  // namespace

TDateTime TClock::Date() {
  return std::trunc(Now());
}

TDateTime TClock::Time() {
  const TDateTime now = Now();
  return now - std::trunc(now);
}

TDateTime TSystemClock::Now() {
  using namespace std::chrono;
  const int64_t ms =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The seconds are rounded down, not toward zero, so the millisecond part is never negative:
  // -1500 ms gives -2 seconds and 500 ms.
  const int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  return UnixToDateTime(seconds) + TDateTime(ms - seconds * 1000) / 86400000.0;
}

void TSystemClock::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TVirtualClock::TVirtualClock(TDateTime start) : FNow(start), FStart(start) {}

void TVirtualClock::Sleep(uint32_t milliseconds) {
  FSleeps.push_back(milliseconds);
  Advance(milliseconds);
  if (OnSleep) OnSleep(milliseconds);
}

void TVirtualClock::Advance(uint32_t milliseconds) {
  // From the start and the sum, so that many small steps do not drift.
  FElapsed += milliseconds;
  FNow = FStart + TDateTime(FElapsed) / 86400000.0;
}

TClock& Clock() {
  // The system clock lives as long as the process, so the reference returned stays valid after
  // SetClock(nullptr).
  static TSystemClock systemClock;
  TClock* installed = InstalledClock();
  return installed ? *installed : systemClock;
}

void SetClock(TClock* clock) {
  InstalledClock() = clock;
}
