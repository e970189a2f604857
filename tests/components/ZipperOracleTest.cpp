// Archives written by TAbZipper, with and without the password, for every
// compression method and deflation option, over a corpus of awkward files:
// Info-ZIP, 7-Zip and Python's zipfile must all read them back.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ComponentSupport.h"
#include "archive/AbZipper.h"
#include "platform/FileSystem.h"

namespace {

const std::string kPassword = "735296482913572";

struct TCorpusFile {
  std::string Name;
  std::string Bytes;
};

// Every case archives the same seven files; big.dat joins 2 << 20 (2,097,152) word bytes to 1 <<
// 20 (1,048,576) noise bytes, so one item holds both compressible and incompressible data, while
// empty.txt and one.bin cover the smallest sizes.
std::vector<TCorpusFile> Corpus() {
  std::string big = WordBytes(2 << 20, 7);
  big += NoiseBytes(1 << 20, 8);  // several MB with an incompressible stretch
  return {
      {"empty.txt", ""},
      {"one.bin", "Z"},
      {"text.txt", WordBytes(60000, 1)},
      {"noise.bin", NoiseBytes(100000, 2)},
      {"big.dat", big},
      {"readonly.txt", WordBytes(5000, 3)},
      {"\xC5\x9F\xC4\x9F\xC4\xB0\xC3\xB6\xC3\xBC\xC3\xA7.txt", WordBytes(7000, 4)},  // şğİöüç
  };
}

// CaseName indexes these tables with the enum values themselves, so each name's position must
// equal the numeric value of the enumerator it names, or cases get the wrong label.
const char* const kMethodNames[] = {"smStored", "smDeflated", "smBestMethod"};
const char* const kOptionNames[] = {"doInvalid", "doNormal", "doMaximum", "doFast", "doSuperFast"};

// Python's zipfile extracts every entry with the password; each must equal
// the file it came from, and every corpus file must be in the archive.
const char* const kPythonCheck = R"PY(
import sys, zipfile, os
archive, root, password = sys.argv[1], sys.argv[2], sys.argv[3].encode()
with zipfile.ZipFile(archive) as z:
    names = z.namelist()
    for name in names:
        data = z.read(name, pwd=password or None)
        with open(os.path.join(root, name), 'rb') as f:
            if f.read() != data:
                sys.exit('different bytes: ' + name)
    expected = sorted('Data/' + n for n in os.listdir(os.path.join(root, 'Data')))
    if sorted(names) != expected:
        sys.exit('names %r, expected %r' % (names, expected))
print('ok', len(names))
)PY";

// Each parameter is (encrypted, method, option); the Combine below yields 2 × 3 × 5 = 30 cases.
class ZipperOracleTest : public ::testing::TestWithParam<
                             std::tuple<bool, TAbZipSupportedMethod, TAbZipDeflationOption>> {};

TEST_P(ZipperOracleTest, ToolsReadEveryEntryBack) {
  // A missing required tool skips the case instead of failing it; 7zz is optional and only checked
  // when present.
  if (!HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "needs unzip and python3";
  const auto [encrypted, method, option] = GetParam();
  TTempDrive drive;
  for (const TCorpusFile& file : Corpus()) drive.Write("Data/" + file.Name, file.Bytes);
  // The read-only attribute must already be set when the zipper reads the folder; FileSetAttr
  // returns 0 on success.
  ASSERT_EQ(FileSetAttr("C:\\Data\\readonly.txt", faReadOnly), 0);
  drive.MakeFolder("Out");

  {
    // CloseFile writes the archive, and the block ends the component before any tool opens the
    // host file.
    TAbZipper zipper;
    zipper.SetFileName("C:\\Out\\backup.zip");
    if (encrypted) zipper.SetPassword(kPassword);
    zipper.SetCompressionMethodToUse(method);
    zipper.SetDeflationOption(option);
    zipper.AddMatching("C:\\Data\\*.*", 0);
    zipper.CloseFile();
  }
  const std::string archive = drive.Host("Out/backup.zip");
  // Plain archives get an empty password so each command keeps the same shape; the script turns
  // empty bytes into None through `password or None`.
  const std::string password = encrypted ? kPassword : std::string();
  std::string output;

  // unzip -t checks every entry without extracting, and the text check below requires its
  // all-clear line as well as a zero exit code.
  EXPECT_EQ(RunCommand("unzip -t -P " + ShellQuote(password) + " " + ShellQuote(archive), output),
            0)
      << output;
  EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;

  if (HaveTool("7zz")) {
    // The -p option is added only for encrypted archives; a zero exit is not enough, since any
    // output containing Warning also fails the case.
    const std::string passwordOption = encrypted ? " -p" + ShellQuote(password) : std::string();
    EXPECT_EQ(RunCommand("7zz t" + passwordOption + " " + ShellQuote(archive), output), 0)
        << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
  }

  // The script gets the archive, the drive's host root and the password; entry names are Data/...,
  // so root joined with a name finds the source file.
  EXPECT_EQ(RunCommand("python3 -c " + ShellQuote(kPythonCheck) + " " + ShellQuote(archive) + " " +
                           ShellQuote(drive.Host("")) + " " + ShellQuote(password),
                       output),
            0)
      << output;
  // The script prints the entry count, so "ok 7" means all seven corpus files came back.
  EXPECT_NE(output.find("ok 7"), std::string::npos) << output;
}

// Produces names such as Password_smDeflated_doMaximum from the three parameters.
std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<bool, TAbZipSupportedMethod, TAbZipDeflationOption>>&
        info) {
  return std::string(std::get<0>(info.param) ? "Password_" : "Plain_") +
         kMethodNames[std::get<1>(info.param)] + "_" + kOptionNames[std::get<2>(info.param)];
}

// doInvalid is listed among the options, so every method and password setting is also run with
// that value.
INSTANTIATE_TEST_SUITE_P(
    AllSettings, ZipperOracleTest,
    ::testing::Combine(::testing::Bool(), ::testing::Values(smStored, smDeflated, smBestMethod),
                       ::testing::Values(doNormal, doMaximum, doFast, doSuperFast, doInvalid)),
    CaseName);

}  // namespace
