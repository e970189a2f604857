// Archives written by the peers (Info-ZIP zip, 7-Zip, Python's zipfile) and by
// our own zipper extract through the unzipper byte for byte, with the dates
// and the read-only attribute stored in them, and every item passes the
// engine's own test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtractSupport.h"
#include "archive/AbUnzper.h"
#include "archive/AbUtils.h"
#include "archive/AbZipper.h"
#include "archive/inflate/AbUnzPrc.h"
#include "platform/FileSystem.h"

namespace {

using namespace extract_test;

// The password for the own-zipper and Turkish-name cases; the peer cases repeat the same digits
// literally, both in their command lines and as their Password.
const std::string kPassword = "735296482913572";

// One corpus file: its name, used under both Src and Out, and the exact bytes that extraction must
// reproduce.
struct TSourceFile {
  std::string Name;
  std::string Bytes;
};

// Called once when writing the sources and again when comparing, so the check depends on each
// generator call with the same size and seed returning the same bytes every time.
std::vector<TSourceFile> Corpus() {
  // 1 << 20 is 1,048,576 word bytes; with the 300,000 noise bytes, big.dat holds 1,348,576 bytes.
  std::string big = WordBytes(1 << 20, 11);
  big += NoiseBytes(300000, 12);  // over 1 MB, with an incompressible stretch
  return {
      {"empty.txt", ""},
      {"one.bin", "Z"},
      {"text.txt", WordBytes(60000, 1)},
      {"noise.bin", NoiseBytes(70000, 2)},
      {"big.dat", big},
      {"ro.txt", WordBytes(3000, 3)},
  };
}

// The sources, read-only where named so and all dated 17 May 2023 10:20:30.
void WriteSources(const TTempDrive& drive) {
  // Every file gets the same DOS date, which ExtractAndCompare later expects back from FileAge on
  // the extracted copy.
  for (const TSourceFile& file : Corpus()) {
    drive.Write("Src/" + file.Name, file.Bytes);
    SetFileDate("C:\\Src\\" + file.Name, AbDosFileDate(2023, 5, 17, 10, 20, 30));
  }
  // Only ro.txt is made read-only, after the loop has written and dated every file. A failing
  // ASSERT returns from this void function and ends the test.
  ASSERT_EQ(FileSetAttr("C:\\Src\\ro.txt", faReadOnly), 0);
}

// True only when stat succeeds and the owner's write bit (0200) is clear, so a missing file reads
// as not read-only.
bool HostReadOnly(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0200) == 0;
}

// Extracts C:\Arc\a.zip into C:\Out and checks every corpus file: bytes, the
// date, the read-only attribute as stored, and AbVerifyItem on every item.
void ExtractAndCompare(const TTempDrive& drive, const std::string& password,
                       bool expectReadOnlyKept) {
  drive.MakeFolder("Out");
  TAbUnZipper unzipper;
  TFailureLog log;
  // Item failures are collected rather than stopping extraction, and each one is reported below as
  // a separate test failure.
  log.Attach(unzipper);
  unzipper.SetFileName("C:\\Arc\\a.zip");
  ASSERT_NE(unzipper.ZipArchive(), nullptr);
  // Unencrypted peer cases pass an empty string here.
  unzipper.SetPassword(password);
  unzipper.SetBaseDirectory("C:\\Out");
  unzipper.ExtractMatching("*.*");
  for (const TFailure& failure : log.Failures) {
    ADD_FAILURE() << failure.Name << " failed with code " << failure.ErrorCode;
  }

  const std::vector<TSourceFile> corpus = Corpus();
  // Exactly six items: an extra entry, such as a folder, fails the test, and so does a missing
  // one.
  ASSERT_EQ(unzipper.Count(), int(corpus.size()));
  for (const TSourceFile& file : corpus) {
    SCOPED_TRACE(file.Name);
    EXPECT_EQ(drive.Read("Out/" + file.Name), file.Bytes);
    // The date read back must equal the date stamped on the source, so the archive's stored date
    // is the one restored.
    EXPECT_EQ(FileAge("C:\\Out\\" + file.Name), AbDosFileDate(2023, 5, 17, 10, 20, 30));
  }
  // This loop walks the archive's items rather than the corpus, so the read-only check follows
  // whatever each archive actually stored.
  for (int i = 0; i < unzipper.Count(); ++i) {
    TAbZipItem& item = unzipper.ItemAt(i);
    SCOPED_TRACE(item.FileName());
    const bool readOnly = (item.ExternalFileAttributes() & faReadOnly) != 0;
    // Keeps the text after the last '/'; with no '/', find_last_of gives npos and npos + 1 wraps
    // to 0, so "ro.txt" stays whole and "Src/ro.txt" becomes "ro.txt".
    const std::string name = item.FileName().substr(item.FileName().find_last_of('/') + 1);
    EXPECT_EQ(HostReadOnly(drive.Host("Out/" + name)), readOnly);
    // TestOne runs the engine's own test on item i and must not throw.
    EXPECT_NO_THROW(unzipper.ZipArchive()->TestOne(i));
  }
  // The per-item check passes even if an archive dropped the attribute; this one requires ro.txt
  // to come out read-only.
  if (expectReadOnlyKept) {
    EXPECT_TRUE(HostReadOnly(drive.Host("Out/ro.txt")));
  }
  // Equal counts mean Out holds only the corpus files.
  EXPECT_EQ(drive.List("Out").size(), corpus.size()) << "no temporary file is left";
}

// Tool decides whether the case is skipped, Password is empty for unencrypted archives, and
// KeepsReadOnly says whether ro.txt must come out read-only.
struct TPeerCase {
  const char* Label;
  const char* Tool;
  // Run in the sources' folder; writes ../Arc/a.zip.
  const char* Command;
  const char* Password;
  bool KeepsReadOnly;
};

// A template whose %s Format fills with a compression name, e.g. "STORED" gives
// zipfile.ZIP_STORED; it adds every name in the folder, sorted.
const char* const kPythonWriter =
    "python3 -c \"import zipfile,sys,os; z=zipfile.ZipFile('../Arc/a.zip','w',"
    "zipfile.ZIP_%s); [z.write(n) for n in sorted(os.listdir('.'))]; z.close()\"";

class ExtractPeerTest : public ::testing::TestWithParam<TPeerCase> {};

TEST_P(ExtractPeerTest, ExtractsByteIdenticalWithDatesAndAttributes) {
  const TPeerCase& peer = GetParam();
  if (!HaveTool(peer.Tool)) GTEST_SKIP() << peer.Tool << " is not installed";
  TTempDrive drive;
  WriteSources(drive);
  drive.MakeFolder("Arc");
  std::string output;
  // Running from Src with * gives entries without a folder part; a nonzero exit fails the test and
  // prints the tool's output.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(drive.Host("Src")) + " && " + peer.Command, output), 0)
      << output;
  ExtractAndCompare(drive, peer.Password, peer.KeepsReadOnly);
}

const std::string kPython = "python3";
// Defined before the instantiation in this file, so these strings exist before the Values list
// takes their c_str pointers, and they live for the whole run.
const std::string kStoredPython = Format(kPythonWriter, "STORED");
const std::string kDeflatedPython = Format(kPythonWriter, "DEFLATED");

// Label becomes each instance's test name, so labels must be unique.
INSTANTIATE_TEST_SUITE_P(
    Peers, ExtractPeerTest,
    ::testing::Values(
        TPeerCase{"zip_stored", "zip", "zip -q -0 ../Arc/a.zip *", "", true},
        TPeerCase{"zip_level1", "zip", "zip -q -1 ../Arc/a.zip *", "", true},
        TPeerCase{"zip_level6", "zip", "zip -q -6 ../Arc/a.zip *", "", true},
        TPeerCase{"zip_level9", "zip", "zip -q -9 ../Arc/a.zip *", "", true},
        TPeerCase{"zip_encrypted", "zip", "zip -q -e -P 735296482913572 ../Arc/a.zip *",
                  "735296482913572", true},
        TPeerCase{"zip_encrypted_stored", "zip", "zip -q -0 -e -P 735296482913572 ../Arc/a.zip *",
                  "735296482913572", true},
        TPeerCase{"sevenzip_deflate64", "7zz",
                  "7zz a -tzip -mm=Deflate64 ../Arc/a.zip * >/dev/null", "", true},
        TPeerCase{"sevenzip_zipcrypto", "7zz",
                  "7zz a -tzip -mem=ZipCrypto -p735296482913572 ../Arc/a.zip * >/dev/null",
                  "735296482913572", true},
        TPeerCase{"python_stored", "python3", kStoredPython.c_str(), "", false},
        TPeerCase{"python_deflated", "python3", kDeflatedPython.c_str(), "", false}),
    [](const ::testing::TestParamInfo<TPeerCase>& info) { return std::string(info.param.Label); });

// The archives of our own zipper, every compression choice with and without
// the password.
class ExtractZipperTest : public ::testing::TestWithParam<std::tuple<TAbZipSupportedMethod, bool>> {
};

TEST_P(ExtractZipperTest, ExtractsByteIdenticalWithDatesAndAttributes) {
  // One of smStored, smDeflated or smBestMethod, each with and without the password: six
  // instances.
  const auto [method, encrypted] = GetParam();
  TTempDrive drive;
  WriteSources(drive);
  drive.MakeFolder("Arc");
  {
    // The zipper lives in its own scope and CloseFile finishes the archive before the unzipper
    // opens it.
    TAbZipper zipper;
    zipper.SetFileName("C:\\Arc\\a.zip");
    if (encrypted) zipper.SetPassword(kPassword);
    zipper.SetCompressionMethodToUse(method);
    zipper.AddMatching("C:\\Src\\*.*", 0);
    zipper.CloseFile();
  }
  // The own zipper is expected to keep ro.txt read-only.
  ExtractAndCompare(drive, encrypted ? kPassword : std::string(), true);
}

INSTANTIATE_TEST_SUITE_P(Zipper, ExtractZipperTest,
                         ::testing::Combine(::testing::Values(smStored, smDeflated, smBestMethod),
                                            ::testing::Bool()));

// The Turkish names of a pharmacy's files survive the round trip and pass
// the engine's test.
TEST(ExtractTurkishNamesTest, ZipperArchivePassesVerifyAndExtractsUnderItsNames) {
  TTempDrive drive;
  // The names are spelled as UTF-8 byte escapes, so they do not depend on the source file's
  // encoding.
  const std::string bos = "bo\xC5\x9F.txt";                              // boş.txt
  const std::string urun = "\xC3\xBCr\xC3\xBCn_\xC4\xB0la\xC3\xA7.jpg";  // ürün_İlaç.jpg
  // An empty file, so the encrypted path also handles zero bytes.
  drive.Write("Src/" + bos, "");
  drive.Write("Src/" + urun, NoiseBytes(40000, 5));
  drive.MakeFolder("Arc");
  drive.MakeFolder("Out");
  {
    TAbZipper zipper;
    zipper.SetFileName("C:\\Arc\\a.zip");
    zipper.SetPassword(kPassword);
    zipper.AddMatching("C:\\Src\\*.*", 0);
    zipper.CloseFile();
  }
  TAbUnZipper unzipper;
  TFailureLog log;
  log.Attach(unzipper);
  unzipper.SetFileName("C:\\Arc\\a.zip");
  unzipper.SetPassword(kPassword);
  ASSERT_EQ(unzipper.Count(), 2);
  for (int i = 0; i < unzipper.Count(); ++i) {
    SCOPED_TRACE(unzipper.ItemAt(i).FileName());
    // Each item is verified against the archive opened with the password, before anything is
    // extracted.
    EXPECT_NO_THROW(AbVerifyItem(*unzipper.Archive(), unzipper.ItemAt(i)));
  }
  unzipper.SetBaseDirectory("C:\\Out");
  unzipper.ExtractMatching("*.*");
  EXPECT_TRUE(log.Failures.empty());
  EXPECT_EQ(drive.Read("Out/" + bos), "");
  // The same size and seed regenerate the bytes that were written.
  EXPECT_EQ(drive.Read("Out/" + urun), NoiseBytes(40000, 5));
}

}  // namespace
