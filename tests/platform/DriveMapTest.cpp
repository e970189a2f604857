/*
 * Checks how Windows-style paths map to host paths and back. TTempDrive gives drive C: a temporary
 * host folder, and ZELVORA_DRIVE_<letter> environment variables map further drives. ExpandFileName
 * resolves names against the folder set with SetCurrentDir. HostPathOf finds each existing
 * component in its case on disk, and WindowsPathOf turns a host path back into a drive path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DriveMap.h"
#include "tests/support/TestSupport.h"

namespace {

struct TExpandCase {
  const char* Given;
  const char* Expected;
};

// A host path in the host's own form: '\\' between the names on Windows.
std::string Native(const std::string& hostPath) {
  // make_preferred turns '/' into '\\' only where that is the host's separator, and u8path and
  // u8string keep the text in UTF-8.
  return std::filesystem::u8path(hostPath).make_preferred().u8string();
}

}  // namespace

TEST(DriveMap, ExpandFileNameResolvesAgainstTheCurrentDirectory) {
  TTempDrive drive;
  drive.MakeFolder("Zelvora/Data");
  ASSERT_TRUE(SetCurrentDir("C:\\Zelvora\\Data"));
  // "." and ".." and doubled separators are resolved by text, and ".." stops at the root. "X:name"
  // is relative to that drive's current folder, or to its root when it has none.
  // "\\\\server\\share" counts as a root, and an empty name gives the current folder itself.
  const TExpandCase cases[] = {
      {"x.mdf", "C:\\Zelvora\\Data\\x.mdf"},
      {"..\\Yedek", "C:\\Zelvora\\Yedek"},
      {"..\\..\\..\\..", "C:\\"},
      {"C:Pics\\a.jpg", "C:\\Zelvora\\Data\\Pics\\a.jpg"},  // drive-relative, same drive
      {"D:Pics", "D:\\Pics"},                               // another drive: its root
      {"\\Temp\\", "C:\\Temp\\"},                           // trailing '\' stays
      {"C:/a/./b/../c", "C:\\a\\c"},
      {"c:\\a\\\\b\\", "c:\\a\\b\\"},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"", "C:\\Zelvora\\Data"},
  };
  for (const TExpandCase& c : cases) {
    SCOPED_TRACE(c.Given);
    EXPECT_EQ(ExpandFileName(c.Given), c.Expected);
  }
}

TEST(DriveMap, HostPathsFollowTheCaseOnDiskAndKeepNewNamesAsGiven) {
  TTempDrive drive;
  drive.MakeFolder("Zelvora/Data");
  // With Q unmapped, HostPathOf gives an empty string for any Q: path.
  RemoveVariable("ZELVORA_DRIVE_Q");
  // Existing folders take their case on disk, while the missing file name keeps the case it was
  // given.
  EXPECT_EQ(HostPathOf("c:\\ZELVORA\\data\\New.TXT"), Native(drive.Host("Zelvora/Data/New.TXT")));
  EXPECT_EQ(HostPathOf("C:\\Zelvora\\Data\\..\\Yedek\\"), Native(drive.Host("Zelvora/Yedek")));
  EXPECT_EQ(HostPathOf("C:\\"), Native(drive.Root()));
  EXPECT_EQ(HostPathOf("Q:\\x"), "");
}

TEST(DriveMap, HostPathsOfExistingAndMissingNamesAgreeWithAComponentWalk) {
  TTempDrive drive;
  drive.Write("Data/x.mdf", "x");
  drive.Write("file.txt", "f");
  // What a lookup of one component after the other gives: each component in
  // its case on disk, the rest as given from the first one that is missing.
  const TExpandCase cases[] = {
      {"C:\\Data\\x.mdf", "Data/x.mdf"},
      {"c:\\DATA\\X.MDF", "Data/x.mdf"},
      {"C:\\Data\\New.txt", "Data/New.txt"},
      {"C:\\DATA\\New.txt", "Data/New.txt"},
      {"C:\\Missing\\DATA\\x.mdf", "Missing/DATA/x.mdf"},
      {"C:\\Data\\x.mdf\\", "Data/x.mdf"},
      {"C:\\Data\\.\\Sub\\..\\X.MDF", "Data/x.mdf"},
      {"C:\\File.TXT\\x", "file.txt/x"},
      {"C:\\file.txt\\", "file.txt"},
  };
  for (const TExpandCase& c : cases) {
    SCOPED_TRACE(c.Given);
    EXPECT_EQ(HostPathOf(c.Given), Native(drive.Host(c.Expected)));
  }
}

TEST(DriveMap, WindowsPathsPickTheClosestDrive) {
  TTempDrive drive;
  drive.MakeFolder("Yedek");
  // D: is mapped to a folder inside C:'s root, so a path there belongs to both drives, and the
  // deeper mapping is the one chosen.
  const TScopedVariable d("ZELVORA_DRIVE_D", drive.Host("Yedek"));
  EXPECT_EQ(WindowsPathOf(drive.Root()), "C:\\");
  EXPECT_EQ(WindowsPathOf(drive.Host("Zelvora/Data")), "C:\\Zelvora\\Data");
  EXPECT_EQ(WindowsPathOf(drive.Host("Yedek/x.zip")), "D:\\x.zip");
  // ".." is resolved before the drive is chosen: this path is outside C:.
  const std::string outside = drive.Host("Zelvora/../../elsewhere");
  // rfind(…, 0) can only match at position 0, so this is a starts-with test.
  EXPECT_NE(WindowsPathOf(outside).rfind("C:\\", 0), 0u) << WindowsPathOf(outside);
}

TEST(DriveMap, SetCurrentDirAcceptsOnlyExistingFolders) {
  TTempDrive drive;
  drive.MakeFolder("Zelvora");
  drive.Write("Zelvora/file.txt", "x");
  EXPECT_TRUE(SetCurrentDir("c:\\zelvora\\"));
  // The folder is kept as given, in lower case, with its trailing separator dropped.
  EXPECT_EQ(GetCurrentDir(), "c:\\zelvora");
  EXPECT_FALSE(SetCurrentDir("C:\\Missing"));
  EXPECT_FALSE(SetCurrentDir("C:\\Zelvora\\file.txt"));
  // A refused change leaves the previous current folder in place.
  EXPECT_EQ(GetCurrentDir(), "c:\\zelvora");
}
