// Stored names are hostile input: corvelzip prints them with their control
// bytes escaped, and never extracts through a symbolic link that is already
// in the target folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/tools/CorvelZipSupport.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A name as stored, and as corvelzip prints it.
struct TNameCase {
  const char* Stored;
  const char* Shown;
};

const TNameCase kNames[] = {
    // An escape sequence that would clear the screen.
    {"esc\x1b[2J.txt", "esc\\x1b[2J.txt"},
    {"tab\tnl\nbell\a.txt", "tab\\x09nl\\x0abell\\x07.txt"},
    {"del\x7f.txt", "del\\x7f.txt"},
    // U+009B, the one-byte CSI of the C1 controls, in UTF-8.
    {"csi\xc2\x9b"
     "31m.txt",
     "csi\\xc2\\x9b31m.txt"},
    // Malformed UTF-8: stray bytes, a surrogate, an overlong '/', a cut character.
    {"bad\xff\xfe.txt", "bad\\xff\\xfe.txt"},
    {"sur\xed\xa0\x80.txt", "sur\\xed\\xa0\\x80.txt"},
    {"over\xc0\xaf.txt", "over\\xc0\\xaf.txt"},
    {"cut\xe2\x82.txt", "cut\\xe2\\x82.txt"},
    // Well-formed UTF-8 and a backslash stay as they are.
    {"t\xc3\xbcrk\xc3\xa7"
     "e \xc4\x9f\xc4\xb1\xc5\x9f \xe2\x82\xac.txt",
     "t\xc3\xbcrk\xc3\xa7"
     "e \xc4\x9f\xc4\xb1\xc5\x9f \xe2\x82\xac.txt"},
    {"back\\slash.txt", "back\\slash.txt"},
};

// Whether none of the stored names that need escaping, nor ESC anywhere,
// reached the text.
void ExpectNoRawName(const std::string& text) {
  EXPECT_FALSE(Contains(text, "\x1b")) << text;
  for (const TNameCase& name : kNames) {
    if (std::string(name.Stored) != name.Shown) {
      EXPECT_FALSE(Contains(text, name.Stored)) << text;
    }
  }
}

class CorvelZipNamesTest : public ::testing::Test {
 protected:
  TToolRun Run(const std::vector<std::string>& args) { return RunCorvelZip(args, FScratch.Root()); }
  void Link(const std::string& relative, const std::string& target) {
    fs::create_directories(fs::path(FScratch.Host(relative)).parent_path());
    fs::create_symlink(target, FScratch.Host(relative));
  }
  bool IsLink(const std::string& relative) { return fs::is_symlink(FScratch.Host(relative)); }
  // The names in a folder of the scratch, sorted.
  std::vector<std::string> Listing(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FScratch.Host(relative)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TScratch FScratch;
};

// ------------------------------------------------------------ printed names

TEST_F(CorvelZipNamesTest, ListTestAndExtractPrintControlBytesEscaped) {
  std::vector<TRawEntry> entries;
  for (const TNameCase& name : kNames) entries.push_back({name.Stored, "data"});
  WriteStoredZip(FScratch.Host("names.zip"), entries);

  const TToolRun list = Run({"l", "names.zip"});
  const TToolRun test = Run({"t", "names.zip"});
  const TToolRun extract = Run({"x", "-d", "out", "names.zip"});
  for (const TToolRun* run : {&list, &test, &extract}) {
    EXPECT_EQ(run->Status, 0) << run->Err;
    EXPECT_EQ(run->Err, "");
    ExpectNoRawName(run->Out);
  }
  for (const TNameCase& name : kNames) {
    SCOPED_TRACE(name.Shown);
    EXPECT_TRUE(Contains(list.Out, std::string("  ") + name.Shown + "\n")) << list.Out;
    EXPECT_TRUE(Contains(test.Out, std::string("  OK: ") + name.Shown + "\n")) << test.Out;
    EXPECT_TRUE(Contains(extract.Out, std::string("  extracted: ") + name.Shown + "\n"))
        << extract.Out;
  }
  // Only what is printed is escaped: the file has its stored name.
  EXPECT_EQ(FScratch.Read("out/esc\x1b[2J.txt"), "data");
}

TEST_F(CorvelZipNamesTest, ErrorLinesQuotingANameEscapeIt) {
  WriteStoredZip(FScratch.Host("bad.zip"), {{"crc\x1b[2J.txt", "damaged", false},
                                            {"../\x1b[31mup.txt", "climbs out"},
                                            {"fine.txt", "fine"}});
  const TToolRun test = Run({"t", "bad.zip"});
  EXPECT_EQ(test.Status, 1);
  EXPECT_TRUE(Contains(test.Err, "corvelzip: bad.zip: crc\\x1b[2J.txt: Failed CRC Check\n"))
      << test.Err;

  // The engine's message quotes the name a second time.
  const TToolRun extract = Run({"x", "--paths", "-d", "out", "bad.zip"});
  EXPECT_EQ(extract.Status, 1);
  EXPECT_TRUE(Contains(extract.Err,
                       "corvelzip: bad.zip: ../\\x1b[31mup.txt: Cannot extract "
                       "file - unsafe path: ..\\\\x1b[31mup.txt\n"))
      << extract.Err;
  EXPECT_TRUE(Contains(extract.Out, "  extracted: fine.txt\n")) << extract.Out;
  for (const TToolRun* run : {&test, &extract}) {
    EXPECT_FALSE(Contains(run->Err, "\x1b")) << run->Err;
    EXPECT_FALSE(Contains(run->Out, "\x1b")) << run->Out;
  }
}

TEST_F(CorvelZipNamesTest, TheProgressBarShowsNamesEscaped) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is missing";
  WriteStoredZip(FScratch.Host("names.zip"), {{"esc\x1b[2J.txt", "data"},
                                              {"csi\xc2\x9b"
                                               "31m.txt",
                                               "data"}});
  // Standard error on a pseudo-terminal, as it is read from there, raw.
  const std::string script =
      "import os, pty, subprocess, sys\n"
      "master, slave = pty.openpty()\n"
      "p = subprocess.run(sys.argv[1:], stderr=slave, stdout=subprocess.DEVNULL)\n"
      "os.close(slave)\n"
      "while True:\n"
      "  try: chunk = os.read(master, 65536)\n"
      "  except OSError: break\n"
      "  if not chunk: break\n"
      "  sys.stdout.buffer.write(chunk)\n"
      "sys.exit(p.returncode)";
  std::string output;
  ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(CORVELZIP_PATH) +
                           " t " + ShellQuote(FScratch.Host("names.zip")),
                       output),
            0)
      << output;
  EXPECT_TRUE(Contains(output, "% esc\\x1b[2J.txt")) << output;
  EXPECT_TRUE(Contains(output, "% csi\\xc2\\x9b31m.txt")) << output;
  // The bar's own sequences are there; the names' are not.
  EXPECT_TRUE(Contains(output, "\x1b[K")) << output;
  EXPECT_FALSE(Contains(output, "\x1b[2J")) << output;
  EXPECT_FALSE(Contains(output, "\xc2\x9b")) << output;
}

// ------------------------------------------------------ links in the folder

TEST_F(CorvelZipNamesTest, ExtractWithPathsNeverWritesThroughALinkInTheFolder) {
  FScratch.Write("outside/kept.txt", "keep");
  FScratch.Write("out/real/.keep", "");
  FScratch.Write("out/sub/.keep", "");
  Link("out/away", FScratch.Host("outside"));               // a folder outside
  Link("out/here", "real");                                 // a folder inside
  Link("out/sub/deeper", FScratch.Host("outside"));         // one level down
  Link("out/file.txt", FScratch.Host("outside/kept.txt"));  // the file itself
  Link("out/dangling", FScratch.Host("outside/none"));      // to nothing yet
  const struct {
    const char* Entry;
    const char* Link;
  } kRefused[] = {
      {"away/evil.txt", "away"},
      // Names are looked up without regard to case, so this one goes through it too.
      {"AWAY/case.txt", "AWAY"},
      {"away/made/", "away"},
      {"here/inside.txt", "here"},
      {"sub/deeper/evil.txt", "sub/deeper"},
      {"file.txt", "file.txt"},
      {"dangling/evil.txt", "dangling"},
  };
  std::vector<TRawEntry> entries;
  for (const auto& c : kRefused) entries.push_back({c.Entry, "through a link"});
  entries.push_back({"sub/ok.txt", "beside the link"});
  entries.push_back({"fine/ok.txt", "fine"});
  WriteStoredZip(FScratch.Host("a.zip"), entries);

  const TToolRun run = Run({"x", "--paths", "-d", "out", "a.zip"});
  EXPECT_EQ(run.Status, 1);
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.Entry);
    EXPECT_TRUE(Contains(run.Err, std::string("corvelzip: a.zip: ") + c.Entry +
                                      ": Cannot extract file - path goes through a symbolic "
                                      "link: " +
                                      c.Link + "\n"))
        << run.Err;
    EXPECT_FALSE(Contains(run.Out, c.Entry)) << run.Out;
  }
  EXPECT_TRUE(Contains(run.Err, "corvelzip: a.zip: 7 of 9 entries failed\n")) << run.Err;
  // The other entries are extracted.
  EXPECT_EQ(FScratch.Read("out/sub/ok.txt"), "beside the link");
  EXPECT_EQ(FScratch.Read("out/fine/ok.txt"), "fine");
  // Nothing went through a link: the folders behind them are as they were.
  EXPECT_EQ(Listing("outside"), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(FScratch.Read("outside/kept.txt"), "keep");
  EXPECT_EQ(Listing("out/real"), std::vector<std::string>{".keep"});
  for (const char* link :
       {"out/away", "out/here", "out/sub/deeper", "out/file.txt", "out/dangling"})
    EXPECT_TRUE(IsLink(link)) << link;
}

TEST_F(CorvelZipNamesTest, ExtractWithoutPathsRefusesOnlyALinkInPlaceOfTheFile) {
  FScratch.Write("outside/kept.txt", "keep");
  Link("out/away", FScratch.Host("outside"));
  Link("out/file.txt", FScratch.Host("outside/kept.txt"));
  WriteStoredZip(FScratch.Host("a.zip"),
                 {{"some/folder/file.txt", "replaced?"}, {"away/evil.txt", "bare name"}});

  const TToolRun run = Run({"x", "-d", "out", "a.zip"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "corvelzip: a.zip: some/folder/file.txt: Cannot extract file - path goes through a "
            "symbolic link: file.txt\n"
            "corvelzip: a.zip: 1 of 2 entries failed\n");
  // Without --paths the stored folders are dropped, so a link named like one is not on the way.
  EXPECT_EQ(FScratch.Read("out/evil.txt"), "bare name");
  EXPECT_EQ(FScratch.Read("outside/kept.txt"), "keep");
  EXPECT_EQ(Listing("outside"), std::vector<std::string>{"kept.txt"});
  EXPECT_TRUE(IsLink("out/file.txt"));
}

}  // namespace
