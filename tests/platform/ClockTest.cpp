/*
 * Checks the two clocks behind one interface. A virtual clock's Sleep only records the request and
 * moves its own time forward, while the system clock really waits and reports local time. Clock()
 * hands out the process-wide clock, which SetClock replaces until it is given nullptr.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/Clock.h"

TEST(Clock, VirtualClockRecordsSleepsAndAdvances) {
  // Half a second before midnight at the end of a month, so the 5.5 s of sleeps below carry into
  // the next day and month: 23:59:59.500 + 5.500 s = 00:00:05.000.
  const TDateTime start = EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 59, 500);
  TVirtualClock clock(start);
  EXPECT_EQ(clock.Now(), start);
  clock.Sleep(500);
  clock.Sleep(5000);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{500, 5000}));
  int hour, minute, second, ms, year, month, day;
  DecodeDate(clock.Now(), year, month, day);
  DecodeTime(clock.Now(), hour, minute, second, ms);
  EXPECT_EQ(year * 10000 + month * 100 + day, 20240201);
  EXPECT_EQ(hour * 10000000 + minute * 100000 + second * 1000 + ms, 5000);
  EXPECT_EQ(clock.Date(), EncodeDate(2024, 2, 1));
  EXPECT_NEAR(clock.Time(), EncodeTime(0, 0, 5, 0), 1e-9);
  clock.Advance(1000);
  EXPECT_EQ(clock.Sleeps().size(), 2u);  // advancing is no sleep
}

TEST(Clock, ManySmallSleepsDoNotDrift) {
  const TDateTime start = EncodeDate(2024, 3, 1);
  TVirtualClock clock(start);
  for (int i = 0; i < 86400; ++i) clock.Sleep(1000);
  // EXPECT_EQ, not EXPECT_NEAR: 86400 steps of one second must add up to exactly one day, with no
  // rounding error piling up.
  EXPECT_EQ(clock.Now(), start + 1);
}

TEST(Clock, TheProcessClockCanBeReplaced) {
  TVirtualClock virtualClock(EncodeDate(2018, 5, 14));
  SetClock(&virtualClock);
  Clock().Sleep(10);
  EXPECT_EQ(virtualClock.Sleeps(), std::vector<uint32_t>{10});
  EXPECT_EQ(Clock().Date(), EncodeDate(2018, 5, 14));
  // Puts the system clock back, since the virtual clock is a local that ends with this test.
  SetClock(nullptr);

  // The system clock tells the local time: within a minute of the C library's.
  const TDateTime now = Clock().Now();
  const time_t seconds = ::time(nullptr);
  const tm local = *std::localtime(&seconds);
  const TDateTime expected = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
                             EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
  // TDateTime counts days, so one minute is 60/86400 of a unit.
  EXPECT_NEAR(now, expected, 60.0 / 86400);
}

TEST(Clock, SystemSleepReallyWaits) {
  TSystemClock clock;
  const auto before = std::chrono::steady_clock::now();
  clock.Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}
