// What Windows itself does with files, which the Linux stand-in can only
// imitate: share modes of CreateFile, names stored in UTF-16, the system's
// lookup without regard to case (non-ASCII letters too), 8.3 short names,
// drive letters, devices and UNC paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/DateTime.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/PlatformTestSupport.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Turkish names whose letters have case mappings unlike ASCII. kDatabase's stem is kBranch in
// upper case, so a lookup can tell the two apart only through case-insensitive matching of Ş and
// İ.
const std::string kBranch = u8"Şube";
const std::string kStock = u8"İlaç_Stok.txt";
const std::string kDatabase = u8"ŞUBE.mdf";

// Each Name is collected in the order FindFirst and FindNext yield it, stopping at the first
// nonzero result. FindClose runs even when FindFirst found nothing, so an empty list also releases
// the search.
Names FindAll(const std::string& pathAndMask, uint32_t attributes = faAnyFile) {
  Names names;
  TSearchRec rec;
  for (int result = FindFirst(pathAndMask, attributes, rec); result == 0; result = FindNext(rec))
    names.push_back(rec.Name);
  FindClose(rec);
  return names;
}

// The Windows code of the EFOpenError that opening `fileName` raises; 0 when it opens.
int OpenError(const std::string& fileName, uint16_t mode) {
  // The stream is built and destroyed inside the try, so a successful open releases its handle
  // before 0 is returned. Exceptions other than EFOpenError pass through to the test.
  try {
    TFileStream stream(fileName, mode);
    return 0;
  } catch (const EFOpenError& e) {
    return e.WindowsError;
  }
}

// The host path `drive.Host` names, in the form the system gives paths.
std::string SystemForm(const std::string& path) {
  // make_preferred turns '/' into '\\' on Windows, so a path built with '/' compares equal to the
  // backslashed form that HostPathOf and DriveRoot return.
  return fs::u8path(path).make_preferred().u8string();
}

// A drive letter the system does not have and no variable points anywhere.
std::optional<char> MissingLetter() {
  // Letters are tried from Z down to D, leaving out A to C. The error_code overload keeps
  // fs::exists from throwing on a drive that is not ready, and such a letter counts as missing.
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    std::error_code ignored;
    if (!DriveRoot(letter) && !fs::exists(std::string(1, letter) + ":\\", ignored)) return letter;
  }
  return std::nullopt;
}

}  // namespace

// Each case holds the file open with First, then opens it again with Second through a lower-case
// path. This shows that the share check applies to the same file however its name is cased.
TEST(FileSystemWin32, ShareModesAreThoseOfCreateFile) {
  TTempDrive drive;
  drive.Write("shared.mdf", "data");
  struct TShareCase {
    uint16_t First;
    uint16_t Second;
    int Expected;
  };
  // For example, DenyWrite then ReadWrite fails because the second open asks for the write access
  // the first denies. Write|DenyRead then Write|DenyNone succeeds: the second asks for no read,
  // and it shares the write the first already has.
  const TShareCase cases[] = {
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, ERROR_SHARING_VIOLATION},
      // Compatibility mode and fmCreate share nothing either.
      {fmOpenRead, fmOpenRead | fmShareDenyNone, ERROR_SHARING_VIOLATION},
      {fmCreate, fmOpenRead | fmShareDenyNone, ERROR_SHARING_VIOLATION},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, 0},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, ERROR_SHARING_VIOLATION},
      // Denying writers fails while one has the file open already.
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, ERROR_SHARING_VIOLATION},
      {fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, ERROR_SHARING_VIOLATION},
      {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, 0},
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, 0},
  };
  for (const TShareCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + " then " + std::to_string(c.Second));
    // `first` is destroyed at the end of each iteration, so every case starts with no handle open
    // on the file.
    TFileStream first("C:\\shared.mdf", c.First);
    EXPECT_EQ(OpenError("c:\\SHARED.MDF", c.Second), c.Expected);
  }
  TFileStream exclusive("C:\\shared.mdf", fmOpenRead | fmShareExclusive);
  // The message keeps the path as written and appends the system's text for a sharing violation,
  // without its final period.
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\shared.mdf", fmOpenRead | fmShareDenyNone); }),
            "Cannot open file \"C:\\shared.mdf\". The process cannot access the file because it "
            "is being used by another process");
}

TEST(FileSystemWin32, AnOpenFileIsNeitherDeletedNorMovedNorCopiedOver) {
  TTempDrive drive;
  drive.Write("open.mdf", "open");
  drive.Write("other.mdf", "other");
  {
    // Held with DenyNone, the file still refuses deletion and replacement. The system gives
    // ERROR_ACCESS_DENIED for a replacing move, but a sharing violation for delete and copy-over.
    TFileStream open("C:\\open.mdf", fmOpenRead | fmShareDenyNone);
    EXPECT_FALSE(DeleteFile("C:\\open.mdf"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExA("C:\\other.mdf", "C:\\open.mdf", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFileExA("C:\\other.mdf", "C:\\open.mdf", nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // Once the handle is closed, the failed copy has left the contents untouched and the same
  // replace and delete now succeed.
  EXPECT_EQ(drive.Read("open.mdf"), "open");
  EXPECT_TRUE(MoveFileExA("C:\\other.mdf", "C:\\open.mdf", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(drive.Read("open.mdf"), "other");
  EXPECT_TRUE(DeleteFile("C:\\open.mdf"));
}

TEST(FileSystemWin32, TurkishNamesAreStoredAsNamedWhateverTheCodePage) {
  TTempDrive drive;
  ASSERT_TRUE(CreateDir("C:\\" + kBranch));
  {
    TFileStream stock("C:\\" + kBranch + "\\" + kStock, fmCreate);
    // u8"ilaç" is five bytes because ç takes two in UTF-8, so the count is of bytes, not letters.
    stock.WriteBuffer(u8"ilaç", 5);
  }
  drive.Write(kBranch + "/" + kDatabase, "MDF");  // written past our layer
  EXPECT_EQ(drive.List(kBranch), (Names{kStock, kDatabase}));
  EXPECT_EQ(drive.Read(kBranch + "/" + kStock), u8"ilaç");
  EXPECT_EQ(FindAll("C:\\" + kBranch + "\\*.*"), (Names{kStock, kDatabase}));
  // The mask is applied to the stored names, so only ŞUBE.mdf matches.
  EXPECT_EQ(ListFiles("C:\\" + kBranch, "*.mdf"), Names{kDatabase});
  TFileStream database("C:\\" + kBranch + "\\" + kDatabase, fmOpenRead | fmShareDenyWrite);
  // Three bytes, the "MDF" written directly on the host.
  EXPECT_EQ(database.Size(), 3);
  EXPECT_TRUE(RenameFile("C:\\" + kBranch + "\\" + kStock, "C:\\" + kBranch + u8"\\Güneş.txt"));
  EXPECT_EQ(drive.List(kBranch), (Names{u8"Güneş.txt", kDatabase}));
}

TEST(FileSystemWin32, NonAsciiLettersAreComparedWithoutCase) {
  TTempDrive drive;
  drive.Write(kBranch + "/" + kStock, "s");
  drive.Write(kBranch + "/" + kDatabase, "d");
  drive.Write(kBranch + "/Rapor.htm", "r");
  struct TLookupCase {
    const char* Path;
    Names Expected;
  };
  // Each letter is compared by its upper case: i's is I, not the dotted İ.
  const TLookupCase cases[] = {
      {u8"C:\\şube\\şube.MDF", {kDatabase}},
      {u8"C:\\ŞUBE\\ŞuBe.mdf", {kDatabase}},
      {u8"C:\\şUBE\\İLAÇ_STOK.TXT", {kStock}},
      {u8"C:\\Şube\\ILAÇ_STOK.TXT", {}},
      {u8"C:\\Şube\\ilaç_stok.txt", {}},
      {u8"C:\\şube\\ş*.MDF", {kDatabase}},
      {u8"C:\\şube\\*STOK*", {kStock}},
      {u8"C:\\şube\\İ*", {kStock}},
      {u8"C:\\şube\\I*", {}},
      {u8"C:\\şube\\*.*", {kStock, "Rapor.htm", kDatabase}},  // in Turkish order
  };
  // Case-folding example: i upper-cases to I, so "ilaç_stok.txt" becomes "ILAÇ_STOK.TXT" and does
  // not match the stored "İlaç_Stok.txt", whose İ stays İ.
  for (const TLookupCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FindAll(c.Path), c.Expected);
    // FileExists is checked only for paths without '*', since a mask names no single file. It must
    // agree with whether FindAll found anything.
    if (std::string(c.Path).find('*') == std::string::npos) {
      EXPECT_EQ(FileExists(c.Path), !c.Expected.empty());
    }
  }
  // The path is resolved to the host file's stored spelling, not to the casing the caller typed.
  EXPECT_EQ(HostPathOf(u8"c:\\şUBE\\şube.MDF"),
            SystemForm(HostPathOf("C:\\") + "/" + kBranch + "/" + kDatabase));
}

TEST(FileSystemWin32, MasksMatchTheLongNamesOnly) {
  TTempDrive drive;
  // Their 8.3 names end in .HTM and ~1: the system's own match finds those too.
  for (const char* name : {"Rapor.htm", "Rapor2024.htmlx", "Ozet.html", "kisa.txt"})
    drive.Write(std::string("Web/") + name, name);
  // Rapor2024.htmlx has a short name ending in .HTM, yet only the long name Rapor.htm matches, so
  // short names take no part in matching.
  EXPECT_EQ(FindAll("C:\\Web\\*.htm"), Names{"Rapor.htm"});
  EXPECT_EQ(FindAll("C:\\Web\\*~1*"), Names{});
  // The result is in the order FindAll yields the entries.
  EXPECT_EQ(FindAll("C:\\Web\\*.htm*"), (Names{"Ozet.html", "Rapor.htm", "Rapor2024.htmlx"}));
  EXPECT_EQ(ListFiles("C:\\Web", "rapor*.htm"), Names{"Rapor.htm"});
}

TEST(FileSystemWin32, DriveVariablesTakeWindowsPathsAndTheClosestFolderWins) {
  TTempDrive drive;
  drive.MakeFolder("Yedek");
  const std::string root = SystemForm(HostPathOf("C:\\"));
  std::string slashes = root;
  for (char& c : slashes)
    if (c == '\\') c = '/';
  // C is given with forward slashes and a trailing slash, D with backslashes and a trailing
  // backslash. DriveRoot normalises both to the system form without the trailing separator.
  const TScopedVariable c("ZELVORA_DRIVE_C", slashes + "/");
  const TScopedVariable d("ZELVORA_DRIVE_D", root + "\\Yedek\\");
  EXPECT_EQ(DriveRoot('c'), root);
  EXPECT_EQ(DriveRoot('D'), root + "\\Yedek");
  // ".." is resolved before mapping: c:\Data\..\Yedek\x.zip becomes root\Yedek\x.zip.
  EXPECT_EQ(HostPathOf("c:\\Data\\..\\Yedek\\x.zip"), root + "\\Yedek\\x.zip");
  EXPECT_EQ(HostPathOf("D:\\x.zip"), root + "\\Yedek\\x.zip");
  // root\Yedek lies under both C's and D's folders. The deeper D wins, giving D:\x.zip rather than
  // C:\Yedek\x.zip.
  EXPECT_EQ(WindowsPathOf(root + "\\Yedek\\x.zip"), "D:\\x.zip");
  EXPECT_EQ(WindowsPathOf(slashes + "/Data/x.mdf"), "C:\\Data\\x.mdf");
  // The mapped folder itself maps to the drive root with its trailing backslash.
  EXPECT_EQ(WindowsPathOf(root), "C:\\");
  EXPECT_EQ(GetDriveType("D:\\"), uint32_t(DRIVE_FIXED));
  EXPECT_GT(DiskFree("D:\\"), 0);
}

TEST(FileSystemWin32, PathsOutsideARedirectedLetterStayReachable) {
  TTempDrive drive;
  // The parent of C:'s mapped folder lies outside every mapping.
  const fs::path outside = fs::u8path(HostPathOf("C:\\")).parent_path();
  if (UpperCase(outside.u8string().substr(0, 2)) != "C:")
    GTEST_SKIP() << "the temporary folder is not on C: " << outside.u8string();
  const std::string windowsPath = WindowsPathOf(outside.u8string() + "\\zelvora-outside.txt");
  // Under C: it would name a file inside the drive's folder.
  EXPECT_EQ(windowsPath.rfind("\\\\?\\", 0), 0u) << windowsPath;
  {
    TFileStream file(windowsPath, fmCreate);
    file.WriteBuffer("x", 1);
  }
  EXPECT_TRUE(fs::exists(outside / "zelvora-outside.txt"));
  EXPECT_TRUE(DeleteFile(windowsPath));
  EXPECT_FALSE(fs::exists(outside / "zelvora-outside.txt"));

  // The system's temporary folder, outside C:'s folder here, holds the swap files.
  const TScopedVariable temp(kTempFolderVariable, outside.u8string());
  // The name must lie in the folder the temp variable names, shown by its last backslash-separated
  // component existing there.
  const std::string name = GetTempFileName(GetTempPath(), "VMS");
  ASSERT_NE(name, "");
  EXPECT_TRUE(FileExists(name));
  EXPECT_TRUE(fs::exists(outside / fs::u8path(name.substr(name.find_last_of('\\') + 1))));
  EXPECT_TRUE(DeleteFile(name));
}

TEST(FileSystemWin32, LettersAreTheSystemsOwn) {
  const fs::path current = fs::current_path();
  const char letter = UpperCase(current.u8string().substr(0, 1))[0];
  // A letter that has its own ZELVORA_DRIVE_ variable is mapped, not the system's, so the test is
  // skipped for it.
  if (current.u8string().size() < 2 || current.u8string()[1] != ':' ||
      std::getenv(("ZELVORA_DRIVE_" + std::string(1, letter)).c_str()))
    GTEST_SKIP() << "no drive letter of the system here: " << current.u8string();
  const std::string root = std::string(1, letter) + ":\\";
  // letter + 'a' - 'A' passes the lower-case letter, checking that DriveRoot ignores case.
  EXPECT_EQ(DriveRoot(char(letter + 'a' - 'A')), root);
  EXPECT_EQ(HostPathOf(current.u8string() + "\\x.txt"), current.u8string() + "\\x.txt");
  EXPECT_EQ(WindowsPathOf(current.u8string()), current.u8string());
  EXPECT_NE(GetDriveType(root), uint32_t(DRIVE_NO_ROOT_DIR));
  EXPECT_GT(DiskFree(root), 0);

  const std::optional<char> missing = MissingLetter();
  if (!missing) GTEST_SKIP() << "every letter is taken";
  const std::string absent = std::string(1, *missing) + ":\\";
  SCOPED_TRACE(absent);
  // An absent letter gives an empty host path, and each call reports its own failure: no root dir,
  // -1 free space, no file, path not found, and a throw on open.
  EXPECT_EQ(HostPathOf(absent + "x.txt"), "");
  EXPECT_EQ(GetDriveType(absent), uint32_t(DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(DiskFree(absent), -1);
  EXPECT_FALSE(FileExists(absent + "x.txt"));
  TSearchRec rec;
  EXPECT_EQ(FindFirst(absent + "*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
  EXPECT_THROW(TFileStream(absent + "x.txt", fmOpenRead), EFOpenError);
}

TEST(FileSystemWin32, UncPathsAreLeftToTheSystem) {
  TTempDrive drive;
  const struct {
    const char* Given;
    const char* Expected;
  } cases[] = {
      {"\\\\server\\share\\Data\\..\\x.zip", "\\\\server\\share\\x.zip"},
      {"//server/share/Yedek/", "\\\\server\\share\\Yedek\\"},
      {"\\\\server\\share", "\\\\server\\share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given);
    // The \\server\share prefix is kept, separators become backslashes and ".." is resolved. A
    // trailing separator survives, as in "//server/share/Yedek/".
    EXPECT_EQ(HostPathOf(c.Given), c.Expected);
  }
  EXPECT_EQ(WindowsPathOf("\\\\server\\share\\x.zip"), "\\\\server\\share\\x.zip");
}

TEST(FileSystemWin32, DevicesAndFoldersAreNotOpenedAsFiles) {
  TTempDrive drive;
  drive.MakeFolder("Data");
  // Both a folder and the NUL device fail to open as files with ERROR_ACCESS_DENIED.
  EXPECT_EQ(OpenError("C:\\Data", fmOpenRead), ERROR_ACCESS_DENIED);
  // NUL in any folder is the device.
  EXPECT_EQ(OpenError("C:\\Data\\NUL", fmOpenRead | fmShareDenyNone), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MessageOf([] { TFileStream("C:\\Data\\NUL", fmCreate); }),
            "Cannot create file \"C:\\Data\\NUL\". Access is denied");
}

TEST(FileSystemWin32, StreamsSeekPastFourGigabytesAndCarryTheFileTimes) {
  TTempDrive drive;
  // 5 << 30 is 5368709120, past the 4294967296 that a 32-bit offset can reach.
  const int64_t beyond = int64_t(5) << 30;
  TFileStream file("C:\\big.bin", fmCreate);
  file.WriteBuffer("0123456789", 10);
  EXPECT_EQ(file.Seek(beyond, soFromBeginning), beyond);
  EXPECT_EQ(file.Position(), beyond);
  // Seeking past the end moves the position but does not grow the file.
  EXPECT_EQ(file.Size(), 10);
  // The target would be beyond - (beyond + 1) = -1, which is before the start. Seek returns -1 and
  // the position stays where it was.
  EXPECT_EQ(file.Seek(-beyond - 1, soFromCurrent), -1);
  EXPECT_EQ(file.Position(), beyond);
  file.SetSize(4);
  // Truncating to 4 while positioned past the end pulls the position back to 4.
  EXPECT_EQ(file.Position(), 4);
  EXPECT_EQ(file.Size(), 4);

  const TDateTime when = EncodeDate(2023, 7, 15) + EncodeTime(13, 45, 30, 0);
  // 30 seconds is even, so the DOS date's two-second resolution keeps the time exact and the get
  // calls can compare equal.
  const int32_t dos = DateTimeToFileDate(when);
  ASSERT_EQ(FileSetDate(file.Handle(), dos), 0);
  EXPECT_EQ(FileGetDate(file.Handle()), dos);
  // The write time is counted in nanoseconds since the Unix epoch.
  EXPECT_EQ(FileGetWriteTime(file.Handle()), DateTimeToUnix(when) * 1000000000);
  EXPECT_EQ(FileAge("c:\\BIG.BIN"), dos);
  EXPECT_TRUE(FlushFileBuffers(file.Handle()));
}

TEST(FileSystemWin32, ACopyKeepsTheAttributesOfItsSource) {
  TTempDrive drive;
  drive.Write("kaynak.mdf", "source");
  // The read-only bit set on the source is what makes the later overwrite attempts fail.
  ASSERT_EQ(FileSetAttr("C:\\kaynak.mdf", faReadOnly | faArchive), 0);
  ASSERT_TRUE(CopyFileExA("C:\\kaynak.mdf", "C:\\kopya.mdf", nullptr, nullptr, 0));
  EXPECT_EQ(FileGetAttr("C:\\kopya.mdf") & (faReadOnly | faArchive), faReadOnly | faArchive);
  // The copy keeps the source's attributes and its write time.
  EXPECT_EQ(FileAge("C:\\kopya.mdf"), FileAge("C:\\kaynak.mdf"));
  // Read-only now: neither copied over nor replaced.
  EXPECT_FALSE(CopyFileExA("C:\\kaynak.mdf", "C:\\kopya.mdf", nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  drive.Write("yeni.mdf", "new");
  EXPECT_FALSE(MoveFileExA("C:\\yeni.mdf", "C:\\kopya.mdf", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(drive.Read("kopya.mdf"), "source");
}
