/*
 * Checks that Windows-style file calls keep Windows behaviour on a temporary host folder that
 * serves as drive C:. Names are found without regard to case but created in the case given.
 * Failures show up as Win32 codes through GetLastError or the return value, or as EFOpenError,
 * EFCreateError and EInOutError with Windows messages. Attributes, DOS file dates, mask matching,
 * folder listings, copying with progress callbacks, temporary names and drive queries are each
 * checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/DateTime.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// `prefix`, one to four upper-case hex digits, then ".TMP": a temporary name.
// Compared without regard to case: Windows writes ".tmp", and Wine lower-case
// digits.
bool IsTempName(const std::string& givenName, const std::string& givenPrefix) {
  // Both sides are upper-cased so the comparisons below ignore case.
  const std::string name = UpperCase(givenName);
  const std::string prefix = UpperCase(givenPrefix);
  // digits wraps around when the name is shorter than the prefix plus four. The size test comes
  // first in the condition below, so a wrapped value never decides the result.
  const size_t digits = name.size() - prefix.size() - 4;
  if (name.size() < prefix.size() + 5 || digits > 4 ||
      name.compare(0, prefix.size(), prefix) != 0 || name.compare(name.size() - 4, 4, ".TMP") != 0)
    return false;
  // Every character from the end of the prefix up to the '.' must be a hex digit, and '.' is not
  // one, so the first non-hex position must be the start of ".TMP". For example, prefix
  // "C:\\TMP\\VMS" (10 characters) and "C:\\TMP\\VMS1A2F.TMP" (18 characters) give 4 digits and a
  // first non-hex position of 14.
  return name.find_first_not_of("0123456789ABCDEF", prefix.size()) == name.size() - 4;
}

// A fixed, repeatable run of varied bytes, so a copy can be compared byte for byte with its
// source.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : data) {
    // One xorshift step; each byte is the low eight bits of the state after the step.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return data;
}

}  // namespace

TEST(FileSystem, AFileOfDriveCIsFoundAgainWithoutRegardToCase) {
  TTempDrive drive;
  ASSERT_TRUE(CreateDir("C:\\Zelvora"));
  ASSERT_TRUE(CreateDir("C:\\Zelvora\\Data"));
  {
    // The stream closes at the end of this block, before the host file is read.
    TFileStream file("C:\\Zelvora\\Data\\x.mdf", fmCreate);
    file.WriteBuffer("MDF!", 4);
  }
  EXPECT_EQ(drive.Read("Zelvora/Data/x.mdf"),
            "MDF!");  // created with the case given

  // Any case finds the entry, and DirectoryExists accepts a trailing separator, but neither call
  // accepts the other kind of entry.
  EXPECT_TRUE(FileExists("c:\\ZELVORA\\data\\X.MDF"));
  EXPECT_TRUE(DirectoryExists("c:\\zelvora\\DATA\\"));
  EXPECT_FALSE(FileExists("c:\\ZELVORA\\data"));
  EXPECT_FALSE(DirectoryExists("c:\\ZELVORA\\data\\X.MDF"));
  TFileStream again("c:\\ZELVORA\\data\\X.MDF", fmOpenRead | fmShareDenyWrite);
  char text[4];
  again.ReadBuffer(text, 4);
  EXPECT_EQ(std::string(text, 4), "MDF!");

  TSearchRec rec;
  ASSERT_EQ(FindFirst("c:\\ZELVORA\\data\\X.MDF", faAnyFile, rec), 0);
  // The name comes back in its case on disk, not in the case of the mask.
  EXPECT_EQ(rec.Name, "x.mdf");
  EXPECT_EQ(rec.Size, 4);
  // A freshly written file carries only faArchive.
  EXPECT_EQ(rec.Attr, uint32_t(faArchive));
  EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
  FindClose(rec);
}

TEST(FileSystem, OpenAndCreateErrorsTellAMissingFileFromAMissingFolder) {
  TTempDrive drive;
  drive.MakeFolder("Zelvora");
  // A missing file in an existing folder gives "file specified", while a missing folder gives
  // "path specified".
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\Zelvora\\nope.mdf", fmOpenRead); }),
            "Cannot open file \"C:\\Zelvora\\nope.mdf\". The system cannot "
            "find the file specified");
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\Missing\\nope.mdf", fmOpenRead); }),
            "Cannot open file \"C:\\Missing\\nope.mdf\". The system cannot "
            "find the path specified");
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\Missing\\new.mdf", fmCreate); }),
            "Cannot create file \"C:\\Missing\\new.mdf\". The system cannot "
            "find the path "
            "specified");
  // A folder cannot be opened as a file: the error is access denied rather than not found.
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\Zelvora", fmOpenRead); }),
            "Cannot open file \"C:\\Zelvora\". Access is denied");
  EXPECT_THROW(TFileStream("C:\\Zelvora\\nope.mdf", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("C:\\Missing\\new.mdf", fmCreate), EFCreateError);
}

TEST(FileSystem, AttributesFollowTheHost) {
  TTempDrive drive;
  drive.MakeFolder("Data/Sub");
  drive.Write("Data/plain.txt", "p");
  drive.Write("Data/.hidden", "h");
  drive.Write("Data/locked.txt", "l");
  // FileSetAttr returns 0 on success and nonzero for a missing name, as the end of this test
  // shows.
  ASSERT_EQ(FileSetAttr("C:\\Data\\locked.txt", faReadOnly | faArchive), 0);
  // Hidden by its dot on Linux, by the attribute on Windows.
  ASSERT_EQ(FileSetAttr("C:\\Data\\.hidden", faHidden | faArchive), 0);

  struct TAttrCase {
    const char* Path;
    int32_t Expected;
  };
  // FileGetAttr gives -1 for a missing name, and a folder reports faDirectory alone.
  const TAttrCase cases[] = {
      {"C:\\Data\\plain.txt", faArchive},
      {"C:\\data\\.HIDDEN", faArchive | faHidden},
      {"C:\\Data\\locked.txt", faArchive | faReadOnly},
      {"C:\\Data\\Sub", faDirectory},
      {"C:\\Data\\nothing", -1},
  };
  for (const TAttrCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FileGetAttr(c.Path), c.Expected);
  }

  // Windows refuses to delete a read-only file until the attribute is cleared.
  EXPECT_FALSE(DeleteFile("C:\\Data\\locked.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Clearing faReadOnly is what lets the delete below succeed.
  ASSERT_EQ(FileSetAttr("C:\\Data\\locked.txt", faArchive), 0);
  EXPECT_EQ(FileGetAttr("C:\\Data\\locked.txt"), faArchive);
  EXPECT_TRUE(DeleteFile("C:\\Data\\locked.txt"));
  EXPECT_FALSE(FileExists("C:\\Data\\locked.txt"));
  EXPECT_NE(FileSetAttr("C:\\Data\\nothing", 0), 0);
}

TEST(FileSystem, AReadOnlyFileIsNeitherEmptiedNorOpenedForWriting) {
  TTempDrive drive;
  drive.Write("locked.mdf", "keep");
  ASSERT_EQ(FileSetAttr("C:\\locked.mdf", faReadOnly), 0);
  // fmCreate on a read-only file is refused instead of truncating it, which is why the content is
  // still "keep" below.
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\locked.mdf", fmCreate); }),
            "Cannot create file \"C:\\locked.mdf\". Access is denied");
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\locked.mdf", fmOpenReadWrite); }),
            "Cannot open file \"C:\\locked.mdf\". Access is denied");
  EXPECT_THROW(TFileStream("C:\\locked.mdf", fmOpenWrite), EFOpenError);
  EXPECT_EQ(drive.Read("locked.mdf"), "keep");
  EXPECT_EQ(TFileStream("C:\\locked.mdf", fmOpenRead).Size(), 4);
  // Copying a file onto itself fails even though the copy would change nothing.
  EXPECT_FALSE(CopyFileExA("C:\\locked.mdf", "C:\\locked.mdf", nullptr, nullptr, 0));
  drive.Write("other.mdf", "other");
  // A read-only target is not overwritten: the copy fails with access denied and the old bytes
  // stay.
  EXPECT_FALSE(CopyFileExA("C:\\other.mdf", "C:\\locked.mdf", nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive.Read("locked.mdf"), "keep");
}

TEST(FileSystem, FoldersAreMadeRemovedAndRenamedAsOnWindows) {
  TTempDrive drive;
  EXPECT_TRUE(CreateDir("C:\\Zelvora"));
  // Existence is checked without regard to case, so the lower-case name collides with the folder
  // just made.
  EXPECT_FALSE(CreateDir("C:\\zelvora"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only one level is made per call, so a missing parent gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDir("C:\\No\\Deeper"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  drive.Write("Zelvora/a.txt", "a");
  drive.Write("Zelvora/b.txt", "b");
  // B.TXT names the existing b.txt, since names ignore case.
  EXPECT_FALSE(RenameFile("C:\\Zelvora\\a.txt", "C:\\Zelvora\\B.TXT"));  // never replaces
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(drive.Read("Zelvora/b.txt"), "b");
  // Only the case changes, so the target is the source itself and the rename is allowed.
  EXPECT_TRUE(RenameFile("C:\\Zelvora\\a.txt",
                         "C:\\Zelvora\\A.TXT"));  // a change of case
  EXPECT_EQ(FindAll("C:\\Zelvora\\a.*", faAnyFile), std::vector<std::string>{"A.TXT"});

  // A folder that still holds files cannot be removed, and DeleteFile does not remove a folder.
  EXPECT_FALSE(RemoveDir("C:\\Zelvora"));
  EXPECT_FALSE(DeleteFile("C:\\Zelvora"));
  EXPECT_TRUE(DeleteFile("C:\\Zelvora\\A.TXT"));
  EXPECT_TRUE(DeleteFile("c:\\zelvora\\b.txt"));
  // A second delete finds nothing, so the error is ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFile("C:\\Zelvora\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDir("C:\\ZELVORA"));
  EXPECT_FALSE(DirectoryExists("C:\\Zelvora"));

  // ChDir raises for a missing folder, where SetCurrentDir returns false.
  EXPECT_THROW(ChDir("C:\\Zelvora"), EInOutError);
  try {
    ChDir("C:\\Zelvora");
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_EQ(e.Message(), "Invalid filename");
  }
  drive.MakeFolder("Yedek");
  // The folder set by ChDir becomes the base ExpandFileName resolves against.
  ChDir("C:\\Yedek");
  EXPECT_EQ(ExpandFileName("x.zip"), "C:\\Yedek\\x.zip");
}

TEST(FileSystem, FindFirstExcludesOnlyTheSpecialAttributesTheMaskLeavesOut) {
  TTempDrive drive;
  drive.MakeFolder("D/Sub");
  for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext", ".hid"})
    drive.Write(std::string("D/") + name, name);
  ASSERT_EQ(FileSetAttr("C:\\D\\c.dat", faReadOnly), 0);
  ASSERT_EQ(FileSetAttr("C:\\D\\.hid", faHidden | faArchive), 0);

  struct TFindCase {
    const char* Mask;
    uint32_t Attributes;
    std::vector<std::string> Expected;
  };
  // Hidden entries and folders are left out unless the mask includes faHidden or faDirectory,
  // while archive files are always returned. "*.*" and "*" also match names without a dot, and
  // "*." matches only such names.
  const TFindCase cases[] = {
      {"*.*", 0, {"a.txt", "B.TXT", "c.dat", "noext"}},  // read-only never excludes
      {"*.*", faArchive, {"a.txt", "B.TXT", "c.dat", "noext"}},
      {"*.*", faHidden, {".hid", "a.txt", "B.TXT", "c.dat", "noext"}},
      {"*.*", faDirectory, {"a.txt", "B.TXT", "c.dat", "noext", "Sub"}},
      {"*.*", faAnyFile, {".hid", "a.txt", "B.TXT", "c.dat", "noext", "Sub"}},
      {"*", 0, {"a.txt", "B.TXT", "c.dat", "noext"}},
      {"*.TxT", 0, {"a.txt", "B.TXT"}},
      {"?.txt", 0, {"a.txt", "B.TXT"}},
      {"*.", faDirectory, {"noext", "Sub"}},
      {"noext.*", 0, {"noext"}},
      {"c*", 0, {"c.dat"}},
      {"x*", faAnyFile, {}},
  };
  for (const TFindCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mask) + " attr " + std::to_string(c.Attributes));
    EXPECT_EQ(FindAll(std::string("C:\\D\\") + c.Mask, c.Attributes), c.Expected);
  }
  TSearchRec rec;
  // FindFirst returns the error code itself: no match in an existing folder is
  // ERROR_FILE_NOT_FOUND, and a missing folder is ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirst("C:\\D\\x*", faAnyFile, rec), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirst("C:\\Missing\\*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(FindFirst("C:\\D\\c.dat", 0, rec), 0);
  EXPECT_EQ(rec.Attr, uint32_t(faArchive | faReadOnly));
  EXPECT_EQ(rec.Size, 5);
  // rec.Time is the same packed DOS date and time that FileAge reports.
  EXPECT_EQ(rec.Time, FileAge("C:\\D\\c.dat"));
  FindClose(rec);
}

TEST(FileSystem, MasksMatchLikeWindows) {
  struct TMaskCase {
    const char* Name;
    const char* Mask;
    bool Expected;
  };
  // "*.zip" must match up to the end of the name, so "a.zip.bak" fails, while "*.c" matches the
  // last extension of "a.b.c". "?" matches exactly one character, and "*ab?" needs backtracking
  // because "ab" occurs twice in "abcabd".
  const TMaskCase cases[] = {
      {"201805141200.zip", "*.zip", true},
      {"a.ZIP", "*.zip", true},
      {"a.zip.bak", "*.zip", false},
      {"abc", "*.*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a.b.c", "*.c", true},
      {"abc", "*.", true},
      {"a.b", "*.", false},
      {"x.MDF", "X.mdf", true},
      {"", "*", true},
      {"abc", "*b*c*", true},
      {"abcabd", "*ab?", true},
      {"abcab", "*ab?", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*b",
       false},
  };
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " ~ " + c.Mask);
    // The last case, a long run of 'a' against many stars and a final 'b' that the name lacks,
    // must fail. A matcher that retries each star without limit would take a very long time on it.
    EXPECT_EQ(MatchesWindowsMask(c.Name, c.Mask), c.Expected);
  }
}

TEST(FileSystem, ListFilesShowsOrdinaryFilesInTurkishOrder) {
  TTempDrive drive;
  // A folder named d.txt matches "*.txt", but ListFiles returns files only.
  drive.MakeFolder("Data/d.txt");
  for (const char* name : {"b.txt", "A.txt", "c.TXT", "Z.dat", ".h.txt", "_u.txt", "ç.txt"})
    drive.Write(std::string("Data/") + name, "x");
  ASSERT_EQ(FileSetAttr("C:\\Data\\Z.dat", faReadOnly), 0);
  ASSERT_EQ(FileSetAttr("C:\\Data\\.h.txt", faHidden | faArchive), 0);
  using Names = std::vector<std::string>;
  // The hidden .h.txt and the folder are left out. Names sort without regard to case, with '_'
  // first and 'ç' between 'c' and 'Z'.
  EXPECT_EQ(ListFiles("C:\\Data", "*.txt"), (Names{"_u.txt", "A.txt", "b.txt", "c.TXT", "ç.txt"}));
  // The read-only Z.dat is still listed.
  EXPECT_EQ(ListFiles("c:\\data\\", "*.*"),
            (Names{"_u.txt", "A.txt", "b.txt", "c.TXT", "ç.txt", "Z.dat"}));
  // ';' separates several masks, and the files matching either one come back as one sorted list.
  EXPECT_EQ(ListFiles("C:\\Data", "*.dat;b*"), (Names{"b.txt", "Z.dat"}));
  // A missing folder gives an empty list rather than an error.
  EXPECT_EQ(ListFiles("C:\\Missing", "*.*"), Names{});
}

TEST(FileSystem, FileDatesAreEvenSecondsOfLocalTime) {
  TTempDrive drive;
  const TDateTime when = EncodeDate(2023, 7, 15) + EncodeTime(13, 45, 31, 0);
  const int32_t dos = DateTimeToFileDate(when);
  const uint32_t expected =
      uint32_t((2023 - 1980) << 9 | 7 << 5 | 15) << 16 | uint32_t(13 << 11 | 45 << 5 | 31 / 2);
  EXPECT_EQ(uint32_t(dos), expected);
  {
    TFileStream file("C:\\dated.txt", fmCreate);
    EXPECT_EQ(FileSetDate(file.Handle(), dos), 0);
    // FileSetDate returns 0 on success, and FileGetDate reads back the same packed value.
    EXPECT_EQ(FileGetDate(file.Handle()), dos);
    // The odd second is dropped: 13:45:30 local time.
    EXPECT_EQ(FileGetWriteTime(file.Handle()),
              DateTimeToUnix(EncodeDate(2023, 7, 15) + EncodeTime(13, 45, 30, 0)) * 1000000000);
    // A date word with month 13 is refused with a nonzero code, and FileAge below shows the
    // earlier date is still in place.
    EXPECT_EQ(FileSetDate(file.Handle(), int32_t(uint32_t(13 << 5 | 1) << 16)),
              87);  // month 13
  }
  EXPECT_EQ(FileAge("c:\\DATED.TXT"), dos);
  EXPECT_EQ(FileAge("C:\\none.txt"), -1);
  // An invalid handle gives -1, just as FileAge does for a missing file.
  EXPECT_EQ(FileGetDate(-1), -1);
}

TEST(FileSystem, CopyReportsProgressAndKeepsTheDate) {
  TTempDrive drive;
  // 3 MiB plus 123 bytes is an odd size, so no power-of-two chunk size divides it evenly.
  const std::string data = Pattern(3 * 1024 * 1024 + 123);
  drive.Write("source.bin", data);
  {
    // Opened only to set its date; the block closes it before the copy starts.
    TFileStream source("C:\\source.bin", fmOpenReadWrite);
    ASSERT_EQ(FileSetDate(source.Handle(), DateTimeToFileDate(EncodeDate(2020, 2, 29))), 0);
  }
  std::vector<std::pair<int64_t, int64_t>> calls;
  // The callback receives the total size and the bytes copied so far, and PROGRESS_CONTINUE lets
  // the copy go on.
  const auto record = [&](int64_t total, int64_t done) {
    calls.emplace_back(total, done);
    return PROGRESS_CONTINUE;
  };
  ASSERT_TRUE(CopyFileExA("C:\\source.bin", "C:\\copy.bin", record, nullptr, 0));
  EXPECT_EQ(drive.Read("copy.bin"), data);
  // The copy takes on the source's DOS date.
  EXPECT_EQ(FileAge("C:\\copy.bin"), FileAge("C:\\source.bin"));
  // More than two calls means the copy went in several steps. The first call reports 0 done, the
  // last reports the full size, and the done count grows strictly in between.
  ASSERT_GT(calls.size(), 2u);
  EXPECT_EQ(calls.front(), std::make_pair(int64_t(data.size()), int64_t(0)));
  EXPECT_EQ(calls.back(), std::make_pair(int64_t(data.size()), int64_t(data.size())));
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].second, calls[i - 1].second);

  // Overwrites without the flag, refuses with it.
  EXPECT_TRUE(CopyFileExA("C:\\source.bin", "C:\\copy.bin", nullptr, nullptr, 0));
  EXPECT_FALSE(
      CopyFileExA("C:\\source.bin", "C:\\copy.bin", nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
  // This code is ERROR_FILE_EXISTS, not the ERROR_ALREADY_EXISTS that CreateDir and RenameFile
  // give.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // Onto itself: refused, and the file is left whole.
  EXPECT_FALSE(CopyFileExA("C:\\source.bin", "c:\\SOURCE.BIN", nullptr, nullptr, 0));
  EXPECT_EQ(drive.Read("source.bin").size(), data.size());
  // A missing source gives ERROR_FILE_NOT_FOUND, and a missing target folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CopyFileExA("C:\\none.bin", "C:\\other.bin", nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileExA("C:\\source.bin", "C:\\Missing\\x.bin", nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileSystem, CopyCanBeCancelledStoppedOrQuietened) {
  TTempDrive drive;
  const std::string data = Pattern(4 * 1024 * 1024);
  const int64_t total = int64_t(data.size());
  drive.Write("big.bin", data);
  int64_t last = 0;
  const auto cancelHalfWay = [&](int64_t size, int64_t done) {
    last = done;
    // PROGRESS_CANCEL ends the copy and removes the partial target. last lands between half and
    // the whole, so the copy stopped midway.
    return done >= size / 2 ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
  };
  EXPECT_FALSE(CopyFileExA("C:\\big.bin", "C:\\target.bin", cancelHalfWay, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
  EXPECT_GE(last, total / 2);
  EXPECT_LT(last, total);
  EXPECT_FALSE(drive.Exists("target.bin"));

  bool cancel = false;
  const auto raiseFlag = [&](int64_t size, int64_t done) {
    cancel = done >= size / 2;
    return PROGRESS_CONTINUE;
  };
  // The fourth argument points to a flag the copy watches. Once the callback sets it, the copy
  // aborts and the target is removed, as with PROGRESS_CANCEL.
  EXPECT_FALSE(CopyFileExA("C:\\big.bin", "C:\\target.bin", raiseFlag, &cancel, 0));
  EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
  EXPECT_FALSE(FileExists("C:\\target.bin"));

  const auto stopHalfWay = [&](int64_t size, int64_t done) {
    // PROGRESS_STOP also aborts with ERROR_REQUEST_ABORTED, but keeps the bytes already written.
    return done >= size / 2 ? PROGRESS_STOP : PROGRESS_CONTINUE;
  };
  EXPECT_FALSE(CopyFileExA("C:\\big.bin", "C:\\target.bin", stopHalfWay, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
  const int64_t part = int64_t(drive.Read("target.bin").size());  // the part stays
  EXPECT_GE(part, total / 2);
  EXPECT_LT(part, total);

  int quietCalls = 0;
  const auto quiet = [&](int64_t, int64_t) {
    ++quietCalls;
    // After PROGRESS_QUIET no further callbacks come, yet the copy runs to the end.
    return PROGRESS_QUIET;
  };
  EXPECT_TRUE(CopyFileExA("C:\\big.bin", "C:\\target.bin", quiet, nullptr, 0));
  EXPECT_EQ(quietCalls, 1);
  EXPECT_EQ(drive.Read("target.bin"), data);
}

TEST(FileSystem, TempPathAndTempFileNames) {
  TTempDrive drive;
  drive.MakeFolder("tmp");
  {
    // The temporary folder comes from this environment variable, mapped back to a drive path with
    // a trailing separator. The variable is restored when the block ends.
    const TScopedVariable temp(kTempFolderVariable, drive.Host("tmp"));
    EXPECT_EQ(GetTempPath(), "C:\\tmp\\");
  }

  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    // Only the first three characters of the prefix are used, followed by hex digits and ".TMP".
    // Each call creates the file empty, and five calls give five different names.
    const std::string name = GetTempFileName("C:\\tmp", "VMSwork");
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsTempName(name, "C:\\tmp\\VMS"));
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(TFileStream(name, fmOpenRead).Size(), 0);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 5u);
  // A trailing separator on the folder is not doubled in the name.
  EXPECT_TRUE(IsTempName(GetTempFileName("C:\\tmp\\", "ab"), "C:\\tmp\\ab"));
  // A missing folder gives an empty name and leaves a nonzero last error.
  EXPECT_EQ(GetTempFileName("C:\\Missing", "VMS"), "");
  EXPECT_NE(GetLastError(), 0);
}

TEST(FileSystem, DrivesAreFixedWithFreeSpace) {
  TTempDrive drive;
  // Q is left unmapped for the checks below.
  RemoveVariable("ZELVORA_DRIVE_Q");
  EXPECT_EQ(GetDriveType("C:\\"), uint32_t(DRIVE_FIXED));
  // The root may be given without its separator.
  EXPECT_EQ(GetDriveType("c:"), uint32_t(DRIVE_FIXED));
  EXPECT_EQ(GetDriveType("Q:\\"), uint32_t(DRIVE_NO_ROOT_DIR));
  const double free = double(DiskFree("C:\\"));
  const double slack = 256.0 * 1024 * 1024;  // other programs write meanwhile
  EXPECT_GT(free, 0);
  // A path that does not exist yet is on the drive of its nearest folder.
  EXPECT_NEAR(double(DiskFree("C:\\Not\\Yet\\There")), free, slack);
  // An unmapped drive reports -1 for its free space.
  EXPECT_EQ(DiskFree("Q:\\"), -1);
  // Setting a volume label on C: reports success.
  EXPECT_TRUE(SetVolumeLabel("C:\\", "ZELVORA"));
}
