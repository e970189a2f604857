// corvelzip on archives with bytes in front (a self-extractor stub, junk): it
// lists, tests and extracts them with one warning line and exit status 0;
// an archive whose end record and directory disagree is refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/CorvelZipSupport.h"

namespace {

const std::map<std::string, std::string> kFiles = {{"a.txt", WordBytes(30000, 21)},
                                                   {"b.bin", NoiseBytes(4000, 22)}};

class CorvelZipPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, bytes] : kFiles) FScratch.Write(name, bytes);
  }
  TToolRun Run(const std::vector<std::string>& args) { return RunCorvelZip(args, FScratch.Root()); }
  // The archive corvelzip writes of kFiles.
  std::string OwnArchive() {
    const TToolRun run = Run({"a", "own.zip", "a.txt", "b.bin"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    return FScratch.Read("own.zip");
  }
  // l, t and x on ARCHIVE all exit 0 with exactly `warning` on the error
  // stream, and x writes every file byte for byte.
  void ExpectReadWith(const std::string& archive, const std::string& warning) {
    const TToolRun list = Run({"l", archive});
    EXPECT_EQ(list.Status, 0);
    EXPECT_EQ(list.Err, warning);
    EXPECT_NE(list.Out.find("2 entries"), std::string::npos) << list.Out;
    const TToolRun test = Run({"t", archive});
    EXPECT_EQ(test.Status, 0);
    EXPECT_EQ(test.Err, warning);
    EXPECT_NE(test.Out.find("No errors in " + archive + " (2 entries)"), std::string::npos)
        << test.Out;
    const std::string out = "out-" + archive;
    const TToolRun extract = Run({"x", "-d", out, archive});
    EXPECT_EQ(extract.Status, 0);
    EXPECT_EQ(extract.Err, warning);
    for (const auto& [name, bytes] : kFiles) EXPECT_EQ(FScratch.Read(out + "/" + name), bytes);
  }

  TScratch FScratch;
};

std::string WarningFor(const std::string& archive, size_t bytes) {
  return "corvelzip: " + archive + ": warning: " + std::to_string(bytes) +
         " extra bytes at the beginning or within the archive\n";
}

TEST_F(CorvelZipPrefixTest, BytesInFrontGiveOneWarningAndExitZero) {
  const std::string own = OwnArchive();
  ExpectReadWith("own.zip", "");
  FScratch.Write("prefixed.zip", std::string(43, '#') + own);
  ExpectReadWith("prefixed.zip", WarningFor("prefixed.zip", 43));
}

TEST_F(CorvelZipPrefixTest, AnEndRecordCountingTooManyEntriesIsRefused) {
  std::string zip = OwnArchive();
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  zip[end + 8] = zip[end + 10] = 3;
  FScratch.Write("counted.zip", zip);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"l", "counted.zip"},
                                               {"t", "counted.zip"},
                                               {"x", "-d", "out", "counted.zip"}}) {
    SCOPED_TRACE(args[0]);
    const TToolRun run = Run(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "corvelzip: counted.zip: Invalid file - not a PKZip file\n");
  }
  EXPECT_FALSE(FScratch.Exists("out/a.txt"));
}

// Info-ZIP's two kinds of self-extractor: a stub put in front with cat (the
// offsets do not count it) and the same adjusted with zip -A (they do).
TEST_F(CorvelZipPrefixTest, InfoZipSelfExtractorsTestAndExtract) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip is missing";
  const std::string stub = "MZ" + NoiseBytes(5118, 23);
  FScratch.Write("stub", stub);
  std::string output;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(FScratch.Root()) +
                           " && zip -q iz.zip a.txt b.bin && cat stub iz.zip > cat.zip" +
                           " && cp cat.zip adjusted.zip && zip -q -A adjusted.zip",
                       output),
            0)
      << output;
  ASSERT_NE(FScratch.Read("cat.zip"), FScratch.Read("adjusted.zip"));
  ExpectReadWith("cat.zip", WarningFor("cat.zip", stub.size()));
  ExpectReadWith("adjusted.zip", "");
}

}  // namespace
