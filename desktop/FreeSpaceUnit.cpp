/*
 * Estimates the largest archive the suite's data files can produce and compares it, together with
 * the restored file sizes, against the free space of the backup and data folders. A shortfall
 * throws EBackupSpace or ERestoreSpace with the needed and free byte counts. Free space comes from
 * an injected query when one is given, else from DiskFree; a negative answer means unknown and
 * skips that check. When both folders are on one drive, each check counts both needs together.
 */
#include "desktop/FreeSpaceUnit.h"

#include "desktop/SuiteArchiveUnit.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"

namespace {

// Fixed sizes that SuiteArchiveSizeBound adds per archived file, plus kEndRecord once per archive.
constexpr int64_t kLocalHeader = 30;
constexpr int64_t kCentralHeader = 46;
constexpr int64_t kCipherHeader = 12;
constexpr int64_t kDataDescriptor = 16;
constexpr int64_t kEndRecord = 22;
// Extra fields of one header (time stamps, a Unicode path) stay well below this.
constexpr int64_t kExtraFields = 256;
// A file takes whole clusters.
constexpr int64_t kCluster = 4096;

// An empty query function falls back to DiskFree on the folder.
int64_t FreeSpaceOf(const std::string& folder, const TFreeSpaceQuery& freeSpace) {
  return freeSpace ? freeSpace(folder) : DiskFree(folder);
}

// Compares drive letters ignoring case; paths without a letter and colon, such as network paths,
// never count as the same drive.
bool SameDrive(const std::string& a, const std::string& b) {
  return a.size() >= 2 && b.size() >= 2 && a[1] == ':' && b[1] == ':' &&
         SameText(a.substr(0, 1), b.substr(0, 1));
}

std::string SpaceMessage(const char* drive, const std::string& folder, int64_t needed,
                         int64_t available) {
  return Format("%s sürücüsünde yeterli boş alan yok: %s için %lld bayt gerekli, %lld bayt boş. "
                "Hiçbir program ve hizmet durdurulmadı",
                drive, folder.c_str(), static_cast<long long>(needed),
                static_cast<long long>(available));
}

}  // namespace

std::vector<TSuiteDataFile> SuiteDataFileSizes() {
  std::vector<TSuiteDataFile> files;
  for (const std::string& name : SuiteDataFiles()) {
    TSuiteDataFile file;
    file.Path = SuiteDataPath(name);
    TSearchRec rec;
    // A file that is not found keeps the default Size; FindClose runs either way.
    if (FindFirst(file.Path, faAnyFile, rec) == 0) file.Size = rec.Size;
    FindClose(rec);
    files.push_back(file);
  }
  return files;
}

// Worked example: one 1000-byte file with a 20-character path gives name 60 and a bound of 22 +
// 1000 + 12 + 16 + 30 + 46 + 2 * (60 + 256) = 1758.
int64_t SuiteArchiveSizeBound(const std::vector<TSuiteDataFile>& files) {
  int64_t bound = kEndRecord;
  for (const TSuiteDataFile& file : files) {
    // A stored name is at most the path; each of its characters takes at most
    // two bytes more in a Unicode path field than in UTF-8, so count it three times.
    const int64_t name = 3 * int64_t(file.Path.size());
    // Name and extra fields count twice, once for the local header and once for the central one.
    bound += file.Size + kCipherHeader + kDataDescriptor + kLocalHeader + kCentralHeader +
             2 * (name + kExtraFields);
  }
  return bound;
}

EBackupSpace::EBackupSpace(const std::string& folder, int64_t needed, int64_t available)
    : Exception(SpaceMessage("Yedek klasörünün", folder, needed, available)) {}

ERestoreSpace::ERestoreSpace(const std::string& folder, int64_t needed, int64_t available)
    : Exception(SpaceMessage("Veri klasörünün", folder, needed, available)) {}

void CheckBackupSpace(const std::string& backupFolder, const std::vector<TSuiteDataFile>& files,
                      const TFreeSpaceQuery& freeSpace) {
  const int64_t available = FreeSpaceOf(backupFolder, freeSpace);
  // Unknown free space skips the check instead of failing.
  if (available < 0) return;
  const int64_t needed = SuiteArchiveSizeBound(files);
  if (available < needed) throw EBackupSpace(backupFolder, needed, available);
}

void CheckRestoreSpace(const std::string& backupFolder, const std::vector<TSuiteDataFile>& dataFiles,
                       const std::string& dataFolder, const std::vector<int64_t>& restoredSizes,
                       const TFreeSpaceQuery& freeSpace) {
  const int64_t safety = SuiteArchiveSizeBound(dataFiles);
  int64_t restored = 0;
  // Each size is rounded up to whole clusters: 5000 bytes counts as 8192, and 0 counts as 0.
  for (int64_t size : restoredSizes) restored += (size + kCluster - 1) / kCluster * kCluster;
  const bool oneDrive = SameDrive(ExpandFileName(backupFolder), ExpandFileName(dataFolder));
  const int64_t backupFree = FreeSpaceOf(backupFolder, freeSpace);
  // On one drive, the backup folder's check also counts the restored files and the data folder's
  // check also counts the archive bound, so both see the combined need.
  const int64_t backupNeeded = safety + (oneDrive ? restored : 0);
  if (backupFree >= 0 && backupFree < backupNeeded)
    throw EBackupSpace(backupFolder, backupNeeded, backupFree);
  const int64_t dataFree = FreeSpaceOf(dataFolder, freeSpace);
  const int64_t dataNeeded = restored + (oneDrive ? safety : 0);
  if (dataFree >= 0 && dataFree < dataNeeded) throw ERestoreSpace(dataFolder, dataNeeded, dataFree);
}
