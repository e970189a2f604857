// Local time through the system's time zone; the zone itself is the
// machine's (Wine takes the host's, and TZ of the host environment).
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

TDateTime LocalTime(int year, int month, int day, int hour, int minute, int second) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

}  // namespace

TEST(TimeWin32, LocalTimesRoundTrip) {
  // Noon and late evening, in winter and in summer, never within an hour of
  // a change of the clocks.
  const TDateTime times[] = {
      LocalTime(1980, 1, 1, 12, 0, 0),    LocalTime(2001, 7, 15, 12, 0, 0),
      LocalTime(2024, 1, 15, 23, 59, 58), LocalTime(2024, 7, 15, 9, 5, 30),
      LocalTime(2107, 12, 31, 12, 0, 0),
  };
  for (const TDateTime time : times) {
    SCOPED_TRACE(time);
    EXPECT_EQ(UnixToDateTime(DateTimeToUnix(time)), time);
  }
}

TEST(TimeWin32, UnixSecondsRoundTrip) {
  const int64_t seconds[] = {0, 1000000000, 1704110400, 1717243200, 4102444800};
  for (const int64_t second : seconds) {
    SCOPED_TRACE(second);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(second)), second);
  }
}

TEST(TimeWin32, AgreesWithTheRuntimesLocalTimeInBothSeasons) {
  // The runtime applies the zone's current rules to any date: so dates of
  // this year and the next, one in each season.
  const int64_t now = int64_t(::time(nullptr));
  const int64_t seconds[] = {now, now + 182 * 86400};
  {
    // Without TZ, which the runtime reads itself (and misreads zone names
    // such as "Europe/Istanbul"), it asks the system as we do.
    TScopedVariable systemZone("TZ", "");
    _tzset();
    for (const int64_t second : seconds) {
      SCOPED_TRACE(second);
      const __time64_t value = second;
      tm local{};
      EXPECT_EQ(_localtime64_s(&local, &value), 0);
      EXPECT_EQ(UnixToDateTime(second),
                LocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec));
    }
  }
  _tzset();
}

TEST(TimeWin32, TimesTheSystemCannotConvertRaise) {
  const auto raises = [](auto convert) {
    try {
      convert();
    } catch (const EConvertError& error) {
      return error.Message() == "Invalid argument to date encode";
    }
    return false;
  };
  EXPECT_TRUE(raises([] { UnixToDateTime(-11644473600 - 2 * 86400); }));  // before 1601
  EXPECT_TRUE(raises([] { UnixToDateTime(253402300800 + 2 * 86400); }));  // after 9999
  EXPECT_TRUE(raises([] { UnixToDateTime(INT64_MAX); }));
  EXPECT_TRUE(raises([] { DateTimeToUnix(EncodeDate(1600, 12, 30)); }));
}
