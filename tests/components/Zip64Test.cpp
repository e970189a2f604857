// ZIP64 records. The zipper writes them with its limits lowered, so that
// small files take the layouts of files past 4 GiB; Info-ZIP, 7-Zip and
// Python check every field. Archives those peers write with ZIP64 records
// are tested and extracted by the unzipper as Python extracts them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ComponentSupport.h"
#include "archive/AbUnzper.h"
#include "archive/AbZipper.h"
#include "archive/deflate/AbDfBase.h"
#include "platform/FileSystem.h"
#include "platform/Random.h"

namespace {

const std::string kPassword = "735296482913572";

struct TSourceFile {
  std::string Name;
  std::string Bytes;
};

// Sizes around the lowered limit of 3,000: one below it, one whose
// uncompressed size only passes it, one passing with both sizes.
std::vector<TSourceFile> Sources() {
  return {
      {"empty.txt", ""},
      {"small.txt", WordBytes(100, 1)},
      {"text.txt", WordBytes(6000, 2)},
      {"noise.bin", NoiseBytes(5000, 3)},
      {"\xC5\x9F" "eker.txt", WordBytes(1000, 4)},  // şeker
  };
}

// Every entry and record as the ZIP64 rules for `limit` want them: exactly
// the entries with a value from the limit on have version 4.5, a central
// ZIP64 field, a local one with both sizes and an 8-byte-size descriptor;
// the ZIP64 end record is there as expected; and the bytes of every entry
// are those of its file.
const char* const kLayoutCheck = R"PY(
import os, struct, sys, zipfile
path, limit, zip64_end, root, pwd = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1', sys.argv[4], sys.argv[5].encode()
data = open(path, 'rb').read()
def blocks(extra):
    found, at = {}, 0
    while at + 4 <= len(extra):
        hid, size = struct.unpack('<HH', extra[at:at + 4])
        found[hid] = extra[at + 4:at + 4 + size]
        at += 4 + size
    return found
z = zipfile.ZipFile(path)
infos = z.infolist()
ends = sorted(i.header_offset for i in infos) + [z.start_dir]
for info in infos:
    big = max(info.file_size, info.compress_size, info.header_offset) >= limit
    classic = 20 if info.compress_type == 8 else 10
    assert info.extract_version == (45 if big else classic), (info.filename, info.extract_version)
    assert (1 in blocks(info.extra)) == big, info.filename
    at = info.header_offset
    (sig, version, flags, method, _, _, crc, csize, usize, nlen, elen) = struct.unpack('<IHHHHHIIIHH', data[at:at + 30])
    assert version == info.extract_version, info.filename
    local = blocks(data[at + 30 + nlen:at + 30 + nlen + elen])
    assert (1 in local) == big, info.filename
    if big:
        assert (csize, usize) == (0xFFFFFFFF, 0xFFFFFFFF), info.filename
        assert local[1] == struct.pack('<QQ', info.file_size, info.compress_size), info.filename
    end = at + 30 + nlen + elen + info.compress_size
    gap = ends[ends.index(at) + 1] - end
    if flags & 8:
        if big:
            assert data[end:end + gap] == struct.pack('<IQQ', info.CRC, info.compress_size, info.file_size), info.filename
        else:
            assert data[end:end + gap] == struct.pack('<III', info.CRC, info.compress_size, info.file_size), info.filename
    else:
        assert gap == 0, info.filename
    with open(os.path.join(root, info.filename), 'rb') as f:
        assert z.read(info, pwd=pwd or None) == f.read(), info.filename
assert (data[-42:-38] == b'PK\x06\x07') == zip64_end
print('ok', len(infos))
)PY";

// Extraction by the unzipper equals extraction by Python's zipfile.
const char* const kSameAsPython = R"PY(
import os, sys, zipfile
path, out, pwd = sys.argv[1], sys.argv[2], sys.argv[3].encode()
z = zipfile.ZipFile(path)
names = [n for n in z.namelist() if not n.endswith('/')]
for name in names:
    with open(os.path.join(out, name), 'rb') as f:
        assert f.read() == z.read(name, pwd=pwd or None), name
print('ok', len(names))
)PY";

// Tests every entry with the unzipper, then extracts all of them with their
// folders into C:\Back; failures are collected, never passed over.
std::vector<std::string> TestAndExtract(const std::string& archive, const std::string& password) {
  std::vector<std::string> failures;
  TAbUnZipper unzipper;
  unzipper.OnProcessItemFailure = [&](TAbBaseComponent&, TAbArchiveItem& item, TAbProcessType,
                                      TAbErrorClass, int32_t code) {
    failures.push_back(item.FileName() + ": " + std::to_string(code));
  };
  unzipper.SetFileName(archive);
  if (unzipper.ZipArchive() == nullptr) return {"not loaded"};
  unzipper.SetPassword(password);
  for (int i = 0; i < unzipper.Count(); ++i) {
    try {
      unzipper.ZipArchive()->TestOne(i);
    } catch (const std::exception& e) {
      failures.push_back(unzipper.ItemAt(i).FileName() + ": " + e.what());
    }
  }
  unzipper.SetExtractOptions(TAbExtractOptions{eoCreateDirs, eoRestorePath});
  unzipper.SetBaseDirectory("C:\\Back");
  unzipper.ExtractMatching("*");
  return failures;
}

struct TLimitCase {
  const char* Name;
  TAbZip64Limits Limits;
  bool Zip64End;
};

const TLimitCase kLimitCases[] = {
    // Some entries pass with sizes, the later ones with their offsets, and
    // the directory's offset passes too.
    {"SizesAndOffsets", {3000, 0xFFFF}, true},
    // Every value, zeros and the first offset included.
    {"EveryValue", {0, 0}, true},
    // Only the entry count: the end record alone changes.
    {"EntryCount", {0xFFFFFFFF, 2}, true},
    {"ClassicLimits", {}, false},
};

class Zip64WriteTest : public ::testing::TestWithParam<std::tuple<TLimitCase, bool>> {};

TEST_P(Zip64WriteTest, PeersAndUnzipperReadTheLayouts) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  const auto [limitCase, encrypted] = GetParam();
  const std::string password = encrypted ? kPassword : std::string();
  TTempDrive drive;
  for (const TSourceFile& file : Sources()) drive.Write("Data/" + file.Name, file.Bytes);
  drive.MakeFolder("Out");
  drive.MakeFolder("Back");
  {
    TAbZipper zipper;
    zipper.SetFileName("C:\\Out\\backup.zip");
    zipper.SetPassword(password);
    zipper.ZipArchive()->Zip64Limits = limitCase.Limits;
    zipper.AddMatching("C:\\Data\\*.*", 0);
    zipper.CloseFile();
  }
  const std::string archive = drive.Host("Out/backup.zip");
  std::string output;
  EXPECT_EQ(RunCommand("python3 -c " + ShellQuote(kLayoutCheck) + " " + ShellQuote(archive) + " " +
                           std::to_string(limitCase.Limits.SizesFrom) + " " +
                           (limitCase.Zip64End ? "1 " : "0 ") + ShellQuote(drive.Host("")) + " " +
                           ShellQuote(password),
                       output),
            0)
      << output;
  EXPECT_EQ(output, "ok 5\n");
  if (HaveTool("unzip")) {
    EXPECT_EQ(RunCommand("unzip -t -P " + ShellQuote(password) + " " + ShellQuote(archive), output),
              0)
        << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
  }
  if (HaveTool("7zz")) {
    const std::string option = encrypted ? " -p" + ShellQuote(password) : std::string();
    EXPECT_EQ(RunCommand("7zz t" + option + " " + ShellQuote(archive), output), 0) << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
  }

  EXPECT_EQ(TestAndExtract("C:\\Out\\backup.zip", password), std::vector<std::string>{});
  for (const TSourceFile& file : Sources())
    EXPECT_EQ(drive.Read("Back/Data/" + file.Name), file.Bytes) << file.Name;
}

std::string WriteCaseName(
    const ::testing::TestParamInfo<std::tuple<TLimitCase, bool>>& info) {
  return std::string(std::get<0>(info.param).Name) +
         (std::get<1>(info.param) ? "_Password" : "_Plain");
}

INSTANTIATE_TEST_SUITE_P(Limits, Zip64WriteTest,
                         ::testing::Combine(::testing::ValuesIn(kLimitCases), ::testing::Bool()),
                         WriteCaseName);

// An archive within the classic limits keeps the bytes the engine wrote
// before it knew ZIP64: size and CRC-32 below are those of that build, for
// a backup-like archive (password, descriptors, stored and deflated
// entries, a UTF-8 name) with fixed dates and cipher seed.
TEST(Zip64Classic, ArchiveWithinTheLimitsKeepsItsBytes) {
  TTempDrive drive;
  for (const TSourceFile& file : Sources()) {
    drive.Write("Data/" + file.Name, file.Bytes);
    SetFileDate("C:\\Data\\" + file.Name, 0x586F6000);  // 2024-03-15 12:00
  }
  drive.MakeFolder("Out");
  SetRandSeed(20261213);
  {
    TAbZipper zipper;
    zipper.SetFileName("C:\\Out\\backup.zip");
    zipper.SetPassword(kPassword);
    zipper.AddMatching("C:\\Data\\*.*", 0);
    zipper.CloseFile();
  }
  const std::string bytes = drive.Read("Out/backup.zip");
  EXPECT_EQ(bytes.size(), 6932u);
  EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, bytes.data(), int32_t(bytes.size())) ^ 0xFFFFFFFF,
            0xDDE86EB9u);
}

// A saved ZIP64 archive is loaded and saved again: the ZIP64 fields are
// rewritten from the values, not doubled, and go away when the limits are
// the classic ones again.
TEST(Zip64Rewrite, ResavingReplacesTheZip64Fields) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "needs unzip";
  TTempDrive drive;
  for (const TSourceFile& file : Sources()) drive.Write("Data/" + file.Name, file.Bytes);
  drive.MakeFolder("Out");
  drive.MakeFolder("Back");
  {
    TAbZipper zipper;
    zipper.SetFileName("C:\\Out\\a.zip");
    zipper.ZipArchive()->Zip64Limits = {0, 0};
    zipper.AddMatching("C:\\Data\\*.*", 0);
    zipper.CloseFile();
  }
  for (const bool lowered : {true, false}) {
    SCOPED_TRACE(lowered);
    {
      TAbZipper zipper;
      zipper.SetFileName("C:\\Out\\a.zip");
      if (lowered) zipper.ZipArchive()->Zip64Limits = {3000, 0xFFFF};
      zipper.SetArchiveComment(lowered ? "lowered" : "classic");
      zipper.CloseFile();
    }
    const std::string bytes = drive.Read("Out/a.zip");
    EXPECT_EQ(bytes.find("PK\x06\x06") != std::string::npos, lowered);
    std::string output;
    EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(drive.Host("Out/a.zip")), output), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    EXPECT_EQ(TestAndExtract("C:\\Out\\a.zip", ""), std::vector<std::string>{});
  }
}

// Archives with ZIP64 records from the peers: each made in C:\Src from
// text.txt and noise.bin by a shell command, with the password or without.
struct TPeerCase {
  const char* Name;
  const char* Tool;
  const char* Command;  // %P: the password option for the tool, or nothing
  bool Encrypted;
};

const TPeerCase kPeerCases[] = {
    {"InfoZipForced", "zip", "zip -q -fz %P ../peer.zip text.txt noise.bin", false},
    {"InfoZipForcedPassword", "zip", "zip -q -fz %P ../peer.zip text.txt noise.bin", true},
    {"InfoZipFromStdin", "zip", "cat text.txt | zip -q %P ../peer.zip -", false},
    {"InfoZipFromStdinPassword", "zip", "cat text.txt | zip -q %P ../peer.zip -", true},
    {"SevenZipFromStdin", "7zz", "cat noise.bin | 7zz a -tzip -bd %P -sinoise.bin ../peer.zip",
     false},
    {"SevenZipFromStdinPassword", "7zz",
     "cat text.txt | 7zz a -tzip -bd %P -sitext.txt ../peer.zip", true},
    {"PythonForced", "python3",
     "python3 -c \"import zipfile\n"
     "with zipfile.ZipFile('../peer.zip', 'w') as z:\n"
     "  for name, method in (('text.txt', 8), ('noise.bin', 0)):\n"
     "    info = zipfile.ZipInfo(name)\n"
     "    info.compress_type = method\n"
     "    with z.open(info, 'w', force_zip64=True) as f:\n"
     "      f.write(open(name, 'rb').read())\"",
     false},
};

std::string PasswordOption(const TPeerCase& peer) {
  if (!peer.Encrypted) return "";
  return std::string(peer.Tool) == "7zz" ? "-p" + kPassword : "-P " + kPassword;
}

class Zip64PeerTest : public ::testing::TestWithParam<TPeerCase> {};

TEST_P(Zip64PeerTest, UnzipperTestsAndExtractsAsPythonDoes) {
  const TPeerCase& peer = GetParam();
  if (!HaveTool(peer.Tool) || !HaveTool("python3")) GTEST_SKIP() << "needs " << peer.Tool;
  TTempDrive drive;
  drive.Write("Src/text.txt", WordBytes(70000, 5));
  drive.Write("Src/noise.bin", NoiseBytes(20000, 6));
  drive.MakeFolder("Back");
  std::string command = peer.Command;
  if (const size_t at = command.find("%P"); at != std::string::npos)
    command.replace(at, 2, PasswordOption(peer));
  std::string output;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(drive.Host("Src")) + " && " + command, output), 0)
      << output;
  // The peer did write ZIP64 records.
  ASSERT_NE(drive.Read("peer.zip").find("\x01\x00\x10\x00", 0, 4), std::string::npos);

  const std::string password = peer.Encrypted ? kPassword : std::string();
  EXPECT_EQ(TestAndExtract("C:\\peer.zip", password), std::vector<std::string>{});
  EXPECT_EQ(RunCommand("python3 -c " + ShellQuote(kSameAsPython) + " " +
                           ShellQuote(drive.Host("peer.zip")) + " " +
                           ShellQuote(drive.Host("Back")) + " " + ShellQuote(password),
                       output),
            0)
      << output;
  EXPECT_EQ(output.rfind("ok ", 0), 0u) << output;
}

INSTANTIATE_TEST_SUITE_P(Peers, Zip64PeerTest, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<TPeerCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
