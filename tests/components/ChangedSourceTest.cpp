// Files that change or vanish while a zipper saves them: the save fails with
// a clear error, the archive that was there stays byte for byte, and no
// temporary file is left beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ComponentSupport.h"
#include "archive/AbExcept.h"
#include "archive/AbUtils.h"
#include "archive/AbZipper.h"
#include "platform/SysUtils.h"

namespace {

const std::string kPassword = "735296482913572";
const std::string kDiskPath = "C:\\Zelvora\\Data\\a.mdf";
const std::string kHostFile = "Zelvora/Data/a.mdf";
const std::string kArchivePath = "C:\\Backup\\b.zip";

// Large enough that progress is reported long before the end, with a
// stretch that deflates well and one that does not.
std::string SourceBytes() {
  return WordBytes(2 << 20, 21) + NoiseBytes(1 << 20, 22);
}

// Sets the last-write time to a fixed second far from now, so the change
// shows whatever the clock's resolution.
void SetOldWriteTime(const std::string& host) {
  const std::filesystem::path path = std::filesystem::u8path(host);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                             std::chrono::hours(24 * 365 * 10));
}

// Each change answers whether the system let it happen: Windows refuses to
// change a file that is open for reading with others denied to write.
bool AppendTo(const std::string& host, const std::string& bytes) {
  FILE* file = std::fopen(host.c_str(), "ab");
  if (file == nullptr) return false;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return true;
}

bool Resize(const std::string& host, size_t size) {
  std::error_code error;
  std::filesystem::resize_file(std::filesystem::u8path(host), size, error);
  return !error;
}

// Overwrites the file's bytes in place, keeping its size.
bool RewriteInPlace(const std::string& host, const std::string& bytes) {
  FILE* file = std::fopen(host.c_str(), "r+b");
  if (file == nullptr) return false;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  SetOldWriteTime(host);
  return true;
}

enum TWhen { wBeforeSave, wWhileCompressed };

struct TChangeCase {
  const char* Name;
  TWhen When;
  std::function<bool(const std::string& host, size_t size)> Change;
  // Empty: EAbFileChanged naming the file.
  std::string OpenError;
};

std::vector<TChangeCase> ChangeCases() {
  return {
      {"truncated while compressed", wWhileCompressed,
       [](const std::string& host, size_t size) { return Resize(host, size / 2); },
       ""},
      {"appended to while compressed", wWhileCompressed,
       [](const std::string& host, size_t) { return AppendTo(host, WordBytes(5000, 23)); }, ""},
      {"rewritten with the same size while compressed", wWhileCompressed,
       [](const std::string& host, size_t size) {
         return RewriteInPlace(host, NoiseBytes(size, 24));
       },
       ""},
      {"grown after it was listed", wBeforeSave,
       [](const std::string& host, size_t) { return AppendTo(host, "more"); }, ""},
      {"cut after it was listed", wBeforeSave,
       [](const std::string& host, size_t size) { return Resize(host, size - 1); },
       ""},
      {"deleted after it was listed", wBeforeSave,
       [](const std::string& host, size_t) {
         return std::filesystem::remove(std::filesystem::u8path(host));
       },
       "Cannot open file \"" + kDiskPath + "\". The system cannot find the file specified"},
  };
}

class ChangedSourceTest : public ::testing::TestWithParam<TAbZipSupportedMethod> {
 protected:
  // An archive with one entry already in it, as a second run of a day finds it.
  void SetUp() override {
    drive.Write("Zelvora/Data/old.txt", WordBytes(4000, 20));
    drive.MakeFolder("Backup");
    TAbZipper first;
    first.SetFileName(kArchivePath);
    first.SetPassword(kPassword);
    first.AddMatching("C:\\Zelvora\\Data\\old.txt", 0);
    first.CloseFile();
    archiveBefore = drive.Read("Backup/b.zip");
    ASSERT_EQ(ReadEntries(drive.Host("Backup/b.zip")).size(), 1u);
    drive.Write(kHostFile, source);
  }

  // Opens the archive, lists the data file and saves, running `change` at
  // the given moment; the mid-way change runs once, at the first progress
  // report of the data file.
  void Save(TWhen when, const std::function<void()>& change) {
    TAbZipper zipper;
    zipper.SetFileName(kArchivePath);
    zipper.SetPassword(kPassword);
    zipper.SetCompressionMethodToUse(GetParam());
    zipper.OnArchiveItemProgress = [&](TAbBaseComponent&, TAbArchiveItem* item, uint8_t progress,
                                       bool&) {
      if (when != wWhileCompressed || changed || item == nullptr || progress >= 100 ||
          item->FileName() != "Zelvora/Data/a.mdf")
        return;
      changed = true;
      change();
    };
    zipper.AddMatching(kDiskPath, 0);
    if (when == wBeforeSave) {
      changed = true;
      change();
    }
    zipper.Save();
  }

  void ExpectArchiveUntouched() {
    const std::string after = drive.Read("Backup/b.zip");
    EXPECT_TRUE(after == archiveBefore) << "the archive changed: " << archiveBefore.size()
                                        << " bytes before, " << after.size() << " after";
    EXPECT_EQ(drive.List("Backup"), std::vector<std::string>{"b.zip"});
  }

  TTempDrive drive;
  const std::string source = SourceBytes();
  std::string archiveBefore;
  bool changed = false;
};

TEST_P(ChangedSourceTest, AChangedOrVanishedFileFailsTheSaveAndLeavesTheArchive) {
  for (const TChangeCase& c : ChangeCases()) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the same archive and file, whatever the last did.
    drive.Write("Backup/b.zip", archiveBefore);
    drive.Write(kHostFile, source);
    changed = false;
    const std::string host = drive.Host(kHostFile);
    bool applied = false;
    try {
      Save(c.When, [&] { applied = c.Change(host, source.size()); });
      // Refused while the file was read (Windows): what was read is whole.
      ASSERT_FALSE(applied) << "the save went through";
      EXPECT_EQ(c.When, wWhileCompressed);
      const std::vector<TRecordedEntry> entries = ReadEntries(drive.Host("Backup/b.zip"));
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[1].UncompressedSize, source.size());
      EXPECT_EQ(entries[1].Crc, AbCrcUpdate(0xFFFFFFFF, source.data(), source.size()) ^ 0xFFFFFFFF);
      continue;
    } catch (const EAbFileChanged& e) {
      EXPECT_TRUE(c.OpenError.empty()) << e.what();
      EXPECT_STREQ(e.what(), ("File changed while it was read: " + kDiskPath).c_str());
      EXPECT_EQ(e.ErrorCode, 45);
      TAbErrorClass errorClass = ecOther;
      int32_t errorCode = 0;
      AbClassifyException(e, errorClass, errorCode);
      EXPECT_EQ(errorClass, ecCorvel);
      EXPECT_EQ(errorCode, 45);
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.what(), c.OpenError);
    }
    EXPECT_TRUE(changed);
    ExpectArchiveUntouched();
  }
}

TEST_P(ChangedSourceTest, AnUnchangedFileIsSavedAndReadsBack) {
  Save(wWhileCompressed, [] {});
  EXPECT_TRUE(changed);  // progress came, and nothing was done with it
  const std::vector<TRecordedEntry> entries = ReadEntries(drive.Host("Backup/b.zip"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Name, "Zelvora/Data/a.mdf");
  EXPECT_EQ(entries[1].UncompressedSize, source.size());
  EXPECT_EQ(entries[1].Method, GetParam() == smStored ? 0 : 8);
  EXPECT_EQ(drive.List("Backup"), std::vector<std::string>{"b.zip"});
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  std::string output;
  EXPECT_EQ(
      RunCommand("unzip -t -P " + kPassword + " " + ShellQuote(drive.Host("Backup/b.zip")), output),
      0)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Methods, ChangedSourceTest, ::testing::Values(smStored, smDeflated),
                         [](const ::testing::TestParamInfo<TAbZipSupportedMethod>& info) {
                           return std::string(info.param == smStored ? "Stored" : "Deflated");
                         });

}  // namespace
