// Where the loader finds the central directory, and when it believes it: the
// end record and the directory must agree on entries and bytes; bytes in
// front of the archive (a self-extractor stub, padding, junk) are read past,
// every offset moved as far; an end record inside the archive comment does
// not hide the real one. Each archive is made from one our zipper wrote,
// then loaded, tested and extracted through the unzipper.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ExtractSupport.h"
#include "archive/AbUnzper.h"
#include "archive/AbZipper.h"

namespace {

using namespace extract_test;

using TContents = std::map<std::string, std::string>;

const std::string kEndSig("PK\x05\x06", 4);
const std::string kCentralSig("PK\x01\x02", 4);

// The two archives the cases start from: three files, and another one file.
struct TSources {
  std::string Three;
  std::string One;
  TContents ThreeFiles;
  TContents OneFile;
};

std::string Zip(const TTempDrive& drive, const std::string& name, const TContents& files) {
  for (const auto& [file, bytes] : files) drive.Write("Src/" + file, bytes);
  TAbZipper zipper;
  zipper.SetFileName("C:\\Src\\" + name);
  zipper.SetStoreOptions({soStripPath});
  for (const auto& file : files) zipper.AddMatching("C:\\Src\\" + file.first, 0);
  zipper.CloseFile();
  return drive.Read("Src/" + name);
}

TSources MakeSources(const TTempDrive& drive) {
  TSources sources;
  sources.ThreeFiles = {
      {"a.mdf", WordBytes(20000, 1)}, {"b.ldf", NoiseBytes(3000, 2)}, {"c.txt", WordBytes(300, 3)}};
  sources.OneFile = {{"other.txt", WordBytes(500, 4)}};
  sources.Three = Zip(drive, "three.zip", sources.ThreeFiles);
  sources.One = Zip(drive, "one.zip", sources.OneFile);
  return sources;
}

size_t EndOf(const std::string& zip) {
  return zip.rfind(kEndSig);
}

// Both entry counts of the end record.
std::string WithCount(std::string zip, uint16_t count) {
  Put16(zip, EndOf(zip) + 8, count);
  Put16(zip, EndOf(zip) + 10, count);
  return zip;
}

std::string WithDirectorySize(std::string zip, int delta) {
  const size_t end = EndOf(zip);
  Put32(zip, end + 12, uint32_t(int64_t(GetLE(zip, end + 12, 4)) + delta));
  return zip;
}

// `prefix` in front with every offset moved past it, as Info-ZIP's zip -A
// leaves a self-extractor.
std::string Adjusted(const std::string& prefix, std::string zip) {
  const size_t end = EndOf(zip);
  const size_t directory = GetLE(zip, end + 16, 4);
  for (size_t at = directory; at < end;
       at += 46 + GetLE(zip, at + 28, 2) + GetLE(zip, at + 30, 2) + GetLE(zip, at + 32, 2))
    Put32(zip, at + 42, uint32_t(GetLE(zip, at + 42, 4) + prefix.size()));
  Put32(zip, end + 16, uint32_t(directory + prefix.size()));
  return prefix + zip;
}

// The archive comment set to `comment`.
std::string WithComment(std::string zip, const std::string& comment) {
  Put16(zip, EndOf(zip) + 20, uint16_t(comment.size()));
  return zip + comment;
}

// Another end record after the archive, its 9-byte comment cut to 3 bytes.
std::string WithCutEndRecordAfter(const std::string& zip) {
  std::string record = zip.substr(EndOf(zip), 22);
  Put16(record, 20, 9);
  return zip + record + "abc";
}

// What loading must give: the archive refused as invalid (Reads is null), or
// the given files read with so many bytes in front.
struct TExpected {
  const TContents* Reads = nullptr;
  int64_t Prefix = 0;
};

// Loads C:\Arc\NAME through the unzipper, tests every item and extracts them
// all into C:\Out\NAME: byte-identical to `expected`, or refused whole.
void ExpectLoad(const TTempDrive& drive, const std::string& name, const TExpected& expected) {
  TAbUnZipper unzipper;
  std::string error;
  try {
    unzipper.SetFileName("C:\\Arc\\" + name);
  } catch (const std::exception& e) {
    error = e.what();
  }
  ASSERT_NE(unzipper.ZipArchive(), nullptr);
  TAbZipArchive& archive = *unzipper.ZipArchive();
  drive.MakeFolder("Out/" + name);
  unzipper.SetBaseDirectory("C:\\Out\\" + name);
  if (expected.Reads == nullptr) {
    EXPECT_EQ(error, "Invalid file - not a PKZip file");
    EXPECT_EQ(archive.State(), stInvalid);
    EXPECT_THROW(unzipper.ExtractMatching("*.*"), EAbNoArchive);
    return;
  }
  ASSERT_EQ(error, "");
  EXPECT_EQ(archive.PrefixBytes(), expected.Prefix);
  ASSERT_EQ(archive.Count(), int(expected.Reads->size()));
  for (int i = 0; i < archive.Count(); ++i) {
    SCOPED_TRACE(archive.Items(i).FileName());
    EXPECT_EQ(expected.Reads->count(archive.Items(i).FileName()), 1u);
    EXPECT_NO_THROW(archive.TestOne(i));
  }
  TFailureLog failures;
  failures.Attach(unzipper);
  unzipper.ExtractMatching("*.*");
  EXPECT_TRUE(failures.Failures.empty()) << failures.Failures[0].Name;
  for (const auto& [file, bytes] : *expected.Reads)
    EXPECT_EQ(drive.Read("Out/" + name + "/" + file), bytes) << file;
}

TEST(DirectoryPlaceTest, EndRecordAndDirectoryMustAgreeAndBytesInFrontAreReadPast) {
  TTempDrive drive;
  const TSources s = MakeSources(drive);
  const std::string stub = "MZ" + NoiseBytes(1022, 9);
  const std::string junk("\x00\xFF\x13\x37", 4);
  struct TCase {
    const char* Name;
    std::string Bytes;
    TExpected Expected;
  };
  const std::vector<TCase> cases = {
      {"as-written.zip", s.Three, {&s.ThreeFiles, 0}},
      {"directory-size-one-more.zip", WithDirectorySize(s.Three, +1), {}},
      {"directory-size-one-less.zip", WithDirectorySize(s.Three, -1), {}},
      {"32-entries-for-1.zip", WithCount(s.One, 32), {}},
      {"2-entries-for-3.zip", WithCount(s.Three, 2), {}},
      {"4-entries-for-3.zip", WithCount(s.Three, 4), {}},
      {"no-entries-for-3.zip", WithCount(s.Three, 0), {}},
      {"entries-on-this-disk-differ.zip",
       [&] {
         std::string zip = s.Three;
         Put16(zip, EndOf(zip) + 8, 2);
         return zip;
       }(),
       {}},
      {"43-byte-prefix.zip", std::string(43, 'p') + s.Three, {&s.ThreeFiles, 43}},
      {"1024-byte-stub.zip", stub + s.Three, {&s.ThreeFiles, 1024}},
      {"4-bytes-of-junk.zip", junk + s.One, {&s.OneFile, 4}},
      {"stub-counted-by-the-offsets.zip", Adjusted(stub, s.Three), {&s.ThreeFiles, 0}},
      // The comment's end record comes last, and its directory sits right
      // before it, but its offsets count from the comment: the real one wins.
      {"archive-in-the-comment.zip", WithComment(s.Three, s.One), {&s.ThreeFiles, 0}},
      {"prefix-and-counts-too-high.zip", stub + WithCount(s.One, 32), {}},
      // Bytes in front are assumed only for the last end record in the file:
      // after this one comes another whose comment was cut off.
      {"prefix-then-a-cut-end-record.zip", WithCutEndRecordAfter(std::string(43, 'p') + s.One), {}},
      // Nothing in front of an empty directory shows where an archive starts.
      {"junk-before-an-empty-archive.zip", junk + std::string(kEndSig) + std::string(18, '\0'), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    drive.Write(std::string("Arc/") + c.Name, c.Bytes);
    ExpectLoad(drive, c.Name, c.Expected);
  }
}

TEST(DirectoryPlaceTest, InfoZipSelfExtractorsWithAndWithoutAdjustedOffsets) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip is missing";
  TTempDrive drive;
  const TContents files = {{"a.mdf", WordBytes(40000, 5)}, {"b.ldf", NoiseBytes(5000, 6)}};
  for (const auto& [file, bytes] : files) drive.Write("Iz/" + file, bytes);
  const std::string stub = "MZ" + NoiseBytes(2998, 7);
  drive.Write("Iz/stub", stub);
  std::string output;
  const std::string folder = ShellQuote(drive.Host("Iz"));
  ASSERT_EQ(RunCommand("cd " + folder + " && zip -q plain.zip a.mdf b.ldf" +
                           " && cat stub plain.zip > cat.zip && cp cat.zip adjusted.zip" +
                           " && zip -q -A adjusted.zip",
                       output),
            0)
      << output;
  drive.MakeFolder("Arc");
  for (const char* name : {"cat.zip", "adjusted.zip"})
    drive.Write(std::string("Arc/") + name, drive.Read(std::string("Iz/") + name));
  // zip -A moved every offset past the stub; cat did not.
  ASSERT_NE(drive.Read("Arc/cat.zip"), drive.Read("Arc/adjusted.zip"));
  {
    SCOPED_TRACE("cat stub archive");
    ExpectLoad(drive, "cat.zip", {&files, int64_t(stub.size())});
  }
  {
    SCOPED_TRACE("zip -A");
    ExpectLoad(drive, "adjusted.zip", {&files, 0});
  }
}

// Saving an archive that was read past a stub writes it afresh from its
// first local header: the stub goes, every item stays readable, and the
// offsets count from the file's start again.
TEST(DirectoryPlaceTest, SavingAfterAStubWritesTheArchiveWithoutIt) {
  TTempDrive drive;
  const TSources s = MakeSources(drive);
  drive.Write("Arc/sfx.zip", "MZ" + NoiseBytes(998, 8) + s.Three);
  drive.Write("Src/added.txt", WordBytes(700, 10));
  {
    TAbZipper zipper;
    zipper.SetFileName("C:\\Arc\\sfx.zip");
    ASSERT_EQ(zipper.ZipArchive()->PrefixBytes(), 1000);
    zipper.SetStoreOptions({soStripPath});
    zipper.AddMatching("C:\\Src\\added.txt", 0);
    zipper.Save();
    EXPECT_EQ(zipper.ZipArchive()->PrefixBytes(), 0);
    zipper.CloseFile();
  }
  const std::string saved = drive.Read("Arc/sfx.zip");
  EXPECT_EQ(saved.compare(0, 4, "PK\x03\x04"), 0);
  TContents all = s.ThreeFiles;
  all["added.txt"] = WordBytes(700, 10);
  ExpectLoad(drive, "sfx.zip", {&all, 0});
}

}  // namespace
