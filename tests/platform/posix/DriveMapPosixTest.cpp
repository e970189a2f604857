// The Linux stand-in's drive map: host folders looked up without regard to
// case beside names that differ in case only, symbolic links, / as Z:.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/DriveMap.h"
#include "tests/support/TestSupport.h"

namespace {

struct TExpandCase {
  const char* Given;
  const char* Expected;
};

}  // namespace

TEST(DriveMapPosix, HostPathsOfNamesDifferingInCaseAndOfLinks) {
  TTempDrive drive;
  drive.Write("Data/x.mdf", "x");
  drive.Write("Data/a.txt", "a");
  drive.Write("Data/A.TXT", "A");
  ASSERT_EQ(::symlink("Data", drive.Host("Link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", drive.Host("Dead").c_str()), 0);
  // The exact name first, else the first in byte order.
  const TExpandCase cases[] = {
      {"C:\\Data\\a.txt", "Data/a.txt"},
      {"C:\\Data\\A.TXT", "Data/A.TXT"},
      {"C:\\Data\\A.txt", "Data/A.TXT"},
      {"C:\\data\\a.TXT", "Data/A.TXT"},
      {"C:\\Link\\x.mdf", "Link/x.mdf"},
      {"C:\\LINK\\X.mdf", "Link/x.mdf"},
      {"C:\\Link\\New\\x.mdf", "Link/New/x.mdf"},
      {"C:\\Dead", "Dead"},
      {"C:\\DEAD", "Dead"},
      {"C:\\dead\\x", "Dead/x"},
  };
  for (const TExpandCase& c : cases) {
    SCOPED_TRACE(c.Given);
    EXPECT_EQ(HostPathOf(c.Given), drive.Host(c.Expected));
  }
  // No drive holds a UNC path here.
  EXPECT_EQ(HostPathOf("\\\\server\\share\\x"), "");
}

TEST(DriveMapPosix, TheRootIsDriveZ) {
  TTempDrive drive;
  ::unsetenv("ZELVORA_DRIVE_Z");
  const TExpandCase cases[] = {
      {"/tmp", "Z:\\tmp"},
      {"/", "Z:\\"},
      {"/tmp/", "Z:\\tmp"},
  };
  for (const TExpandCase& c : cases) {
    SCOPED_TRACE(c.Given);
    EXPECT_EQ(WindowsPathOf(c.Given), c.Expected);
  }
  const std::string outside = drive.Host("../elsewhere");
  EXPECT_EQ(WindowsPathOf(outside).rfind("Z:\\", 0), 0u) << WindowsPathOf(outside);
}
