// An item yields exactly the size its central directory entry declares, and
// its local header must say what the directory says: crafted archives whose
// data runs past or ends before the declared size, or whose two headers
// disagree, fail the same way when tested and when extracted, and no byte
// past the declared size ever reaches the output.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ExtractSupport.h"
#include "archive/AbUnzper.h"
#include "archive/AbZipper.h"
#include "archive/inflate/AbUnzPrc.h"

namespace {

using namespace extract_test;

constexpr int kOk = 0;
constexpr int kLocalHeader = EAbZipInvalidLFH::Code;
constexpr int kTooLong = EAbZipEntryTooLong::Code;
constexpr int kTooShort = EAbZipEntryTooShort::Code;
const char kPassword[] = "size-check";

// Where the records of one entry lie in the archive bytes.
struct TEntryAt {
  size_t Central = 0;
  size_t Local = 0;
};

// The entry named `name` (found through the central directory).
TEntryAt EntryNamed(const std::string& zip, const std::string& name) {
  const std::string sig("PK\x01\x02", 4);
  for (size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 4)) {
    const size_t length = GetLE(zip, at + 28, 2);
    if (zip.compare(at + 46, length, name) == 0) return {at, GetLE(zip, at + 42, 4)};
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

// The archive under test: its bytes, the entry looked at and that entry's
// original content.
struct TSource {
  std::string Zip;
  std::string Entry;
  std::string Content;
};

// C:\Src\<name> holding `content`, zipped by our zipper with one method.
TSource OwnArchive(const TTempDrive& drive, const std::string& name, const std::string& content,
                   TAbZipSupportedMethod method, const std::string& password = "") {
  drive.Write("Src/" + name, content);
  drive.MakeFolder("Arc");
  {
    TAbZipper zipper;
    zipper.SetFileName("C:\\Arc\\own.zip");
    zipper.SetCompressionMethodToUse(method);
    zipper.SetStoreOptions({soStripPath});
    zipper.SetPassword(password);
    zipper.AddMatching("C:\\Src\\" + name, 0);
    zipper.CloseFile();
  }
  return {drive.Read("Arc/own.zip"), name, content};
}

// An entry of one of the fixture archives of tests/data (the legacy ones
// and the Deflate64 one hold the files of tests/data/legacy/inputs).
TSource Fixture(const std::string& archive, const std::string& entry) {
  return {ReadHostFile(TestDataDir() + "/" + archive), entry,
          ReadHostFile(LegacyDataDir() + "/inputs/" + entry)};
}

using TPatch = std::function<void(std::string& zip, const TEntryAt& at)>;

// The uncompressed size in both headers.
TPatch Declare(uint32_t size) {
  return [size](std::string& zip, const TEntryAt& at) {
    Put32(zip, at.Central + 24, size);
    Put32(zip, at.Local + 22, size);
  };
}

// As Declare, with the size relative to the true one.
TPatch DeclareTrueSizePlus(int64_t delta) {
  return [delta](std::string& zip, const TEntryAt& at) {
    Declare(uint32_t(int64_t(GetLE(zip, at.Central + 24, 4)) + delta))(zip, at);
  };
}

// The local header defers CRC and sizes to a data descriptor (flag bit 3,
// zeros in their place), as a streaming writer leaves it.
void DeferToDescriptor(std::string& zip, const TEntryAt& at) {
  Put16(zip, at.Local + 6, uint16_t(GetLE(zip, at.Local + 6, 2) | 8));
  Put16(zip, at.Central + 8, uint16_t(GetLE(zip, at.Central + 8, 2) | 8));
  for (size_t field : {14, 18, 22}) Put32(zip, at.Local + field, 0);
}

struct TCase {
  const char* Name;
  std::function<TSource(const TTempDrive&)> Source;
  TPatch Patch;
  int TestOutcome;     // the error code of `t`, kOk when it passes
  int ExtractOutcome;  // the same for `x`
};

std::vector<TCase> Cases() {
  // More than the Inflate window passes on at once, so a limit can fall on
  // either side of a slide.
  const std::string words = WordBytes(300000, 21);
  const std::string noise = NoiseBytes(5000, 22);
  auto deflated = [words](const TTempDrive& d) {
    return OwnArchive(d, "w.txt", words, smDeflated);
  };
  auto stored = [noise](const TTempDrive& d) { return OwnArchive(d, "n.bin", noise, smStored); };
  auto empty = [](const TTempDrive& d) { return OwnArchive(d, "e.txt", "", smDeflated); };
  auto encryptedDeflated = [words](const TTempDrive& d) {
    return OwnArchive(d, "w.txt", words, smDeflated, kPassword);
  };
  auto encryptedStored = [noise](const TTempDrive& d) {
    return OwnArchive(d, "n.bin", noise, smStored, kPassword);
  };
  const TPatch none = [](std::string&, const TEntryAt&) {};
  return {
      {"deflated, as written", deflated, none, kOk, kOk},
      {"deflated, declared one byte less", deflated, DeclareTrueSizePlus(-1), kTooLong, kTooLong},
      {"deflated, declared one byte more", deflated, DeclareTrueSizePlus(1), kTooShort, kTooShort},
      // The case: a long stream with its own CRC behind a small size.
      {"deflated, declared 10", deflated, Declare(10), kTooLong, kTooLong},
      {"deflated, declared 0", deflated, Declare(0), kTooLong, kTooLong},
      // Exactly the first chunk the window passes on.
      {"deflated, declared 262144", deflated, Declare(262144), kTooLong, kTooLong},
      {"deflated, far more declared", deflated, Declare(100000000), kTooShort, kTooShort},
      {"empty deflated, as written", empty, none, kOk, kOk},
      {"empty deflated, declared 1", empty, Declare(1), kTooShort, kTooShort},
      {"stored, as written", stored, none, kOk, kOk},
      {"stored, declared one byte less", stored, DeclareTrueSizePlus(-1), kTooLong, kTooLong},
      {"stored, declared one byte more", stored, DeclareTrueSizePlus(1), kTooShort, kTooShort},
      {"stored, declared 0", stored, Declare(0), kTooLong, kTooLong},
      // The 12-byte encryption header is not data.
      {"encrypted deflated, as written", encryptedDeflated, none, kOk, kOk},
      {"encrypted deflated, declared one byte less", encryptedDeflated, DeclareTrueSizePlus(-1),
       kTooLong, kTooLong},
      {"encrypted stored, as written", encryptedStored, none, kOk, kOk},
      {"encrypted stored, declared one byte more", encryptedStored, DeclareTrueSizePlus(1),
       kTooShort, kTooShort},
      // The central directory declares the size when the local header defers it.
      {"deferred local values", deflated, DeferToDescriptor, kOk, kOk},
      {"deferred local values, central size one byte less", deflated,
       [](std::string& zip, const TEntryAt& at) {
         DeferToDescriptor(zip, at);
         Put32(zip, at.Central + 24, uint32_t(GetLE(zip, at.Central + 24, 4) - 1));
       },
       kTooLong, kTooLong},
      {"Deflate64, declared one byte less",
       [](const TTempDrive&) { return Fixture("deflate64.zip", "big.txt"); },
       DeclareTrueSizePlus(-1), kTooLong, kTooLong},
      // Shrink decodes to the end of its data, Implode to the declared size.
      {"Shrink, declared one byte less",
       [](const TTempDrive&) { return Fixture("legacy/generated/shrink.zip", "text.txt"); },
       DeclareTrueSizePlus(-1), kTooLong, kTooLong},
      {"Implode, declared one byte more",
       [](const TTempDrive&) { return Fixture("legacy/generated/implode-8k3.zip", "text.txt"); },
       DeclareTrueSizePlus(1), kTooShort, kTooShort},
      // The local header disagrees with the central directory.
      {"central size 100,000,000, local size true", deflated,
       [](std::string& zip, const TEntryAt& at) { Put32(zip, at.Central + 24, 100000000); },
       kLocalHeader, kLocalHeader},
      {"local size one byte less", stored,
       [](std::string& zip, const TEntryAt& at) {
         Put32(zip, at.Local + 22, uint32_t(GetLE(zip, at.Local + 22, 4) - 1));
       },
       kLocalHeader, kLocalHeader},
      {"central Deflate, local stored", deflated,
       [](std::string& zip, const TEntryAt& at) { Put16(zip, at.Local + 8, 0); }, kLocalHeader,
       kLocalHeader},
      {"central stored, local Deflate", stored,
       [](std::string& zip, const TEntryAt& at) { Put16(zip, at.Local + 8, 8); }, kLocalHeader,
       kLocalHeader},
  };
}

// An unzipper on C:\Arc\a.zip extracting to C:\Out, recording item failures.
struct TOpened {
  TAbUnZipper Unzipper;
  TFailureLog Log;
  TOpened() {
    Log.Attach(Unzipper);
    Unzipper.SetPassword(kPassword);
    Unzipper.SetFileName("C:\\Arc\\a.zip");
    Unzipper.SetBaseDirectory("C:\\Out");
  }
  int IndexOf(const std::string& name) {
    for (int i = 0; i < Unzipper.Count(); ++i)
      if (Unzipper.ItemAt(i).FileName() == name) return i;
    ADD_FAILURE() << "no item " << name;
    return 0;
  }
};

int TestOutcome(const std::string& entry) {
  TOpened opened;
  try {
    opened.Unzipper.Archive()->TestOne(opened.IndexOf(entry));
  } catch (const EAbException& e) {
    return e.ErrorCode;
  }
  return kOk;
}

// Extracts the entry as the restore does; its failure is reported, not raised.
int ExtractOutcome(const std::string& entry) {
  TOpened opened;
  opened.Unzipper.ExtractMatching(entry);
  if (opened.Log.Failures.empty()) return kOk;
  EXPECT_EQ(opened.Log.Failures.size(), 1u);
  return opened.Log.Failures[0].ErrorCode;
}

// What extracting the entry to a stream leaves in the stream.
std::string StreamOutput(const std::string& entry) {
  TOpened opened;
  TMemoryStream out;
  try {
    opened.Unzipper.Archive()->ExtractOneToStream(opened.IndexOf(entry), out);
  } catch (const EAbException&) {
  }
  const std::vector<uint8_t>& bytes = out.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Compares long contents without printing them.
void ExpectSameBytes(const std::string& actual, const std::string& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << "the bytes differ";
}

}  // namespace

TEST(DeclaredSizeTest, TestAndExtractionFailTheSameWayAndNothingPassesTheDeclaredSize) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TTempDrive drive;
    TSource source = c.Source(drive);
    ASSERT_FALSE(source.Zip.empty());
    const TEntryAt at = EntryNamed(source.Zip, source.Entry);
    c.Patch(source.Zip, at);
    const size_t declared = GetLE(source.Zip, at.Central + 24, 4);
    drive.Write("Arc/a.zip", source.Zip);
    drive.MakeFolder("Out");
    // Something the failed extraction must leave as it is.
    drive.Write("Out/" + source.Entry, "old");

    EXPECT_EQ(TestOutcome(source.Entry), c.TestOutcome);
    EXPECT_EQ(ExtractOutcome(source.Entry), c.ExtractOutcome);
    EXPECT_EQ(drive.List("Out"), std::vector<std::string>{source.Entry}) << "no temporary file";
    ExpectSameBytes(drive.Read("Out/" + source.Entry),
                    c.ExtractOutcome == kOk ? source.Content : std::string("old"));

    // To a stream, what was decoded stays written, but never a byte past
    // the declared size; a header disagreement writes nothing.
    ExpectSameBytes(StreamOutput(source.Entry), c.ExtractOutcome == kLocalHeader
                                                    ? std::string()
                                                    : source.Content.substr(0, declared));
  }
}
