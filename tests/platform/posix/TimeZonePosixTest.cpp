// On Linux the zone rules are the C library's, and TZ chooses the local zone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/DateTime.h"

namespace {

// Sets TZ for the length of a test.
class TTimeZone {
 public:
  explicit TTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TTimeZone() {
    if (FHadOld)
      ::setenv("TZ", FOld.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string FOld;
  bool FHadOld = false;
};

}  // namespace

TEST(DateTime, UnixSecondsUseTheLocalZone) {
  {
    TTimeZone utc("UTC0");
    EXPECT_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_EQ(UnixToDateTime(86400 + 43200), 25570.5);
    EXPECT_EQ(DateTimeToUnix(25570.5), 86400 + 43200);
  }
  {
    TTimeZone east("XYZ-3");  // three hours ahead of UTC
    EXPECT_NEAR(UnixToDateTime(0), 25569.0 + 3.0 / 24, 1e-9);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2024, 6, 1) + EncodeTime(3, 0, 0, 0)),
              int64_t(EncodeDate(2024, 6, 1) - 25569) * 86400);
    const int64_t now = 1717243200;
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(now)), now);
  }
}
