#include "platform/posix/FolderNames.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/SysUtils.h"

namespace {

constexpr uint32_t kNoticesWanted = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Folders kept at once; the least recently used one is let go beyond this.
constexpr size_t kKeptFolders = 32;

// The names of one folder, by their upper-case form.
struct TKeptFolder {
  dev_t Device = 0;
  ino_t Inode = 0;
  uint64_t LastUse = 0;
  std::unordered_map<std::string, std::vector<std::string>> Names;  // each list in byte order

  void Add(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return;
    std::vector<std::string>& same = Names[UpperCase(name)];
    const auto at = std::lower_bound(same.begin(), same.end(), name);
    if (at == same.end() || *at != name) same.insert(at, name);
  }

  void Remove(const std::string& name) {
    const auto key = Names.find(UpperCase(name));
    if (key == Names.end()) return;
    std::vector<std::string>& same = key->second;
    same.erase(std::remove(same.begin(), same.end(), name), same.end());
    if (same.empty()) Names.erase(key);
  }

  std::vector<std::string> Find(const std::string& name) const {
    const auto key = Names.find(UpperCase(name));
    return key == Names.end() ? std::vector<std::string>() : key->second;
  }
};

bool ReadFolder(const std::string& hostFolder, TKeptFolder& folder) {
  DIR* dir = ::opendir(hostFolder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) folder.Add(entry->d_name);
  ::closedir(dir);
  return true;
}

class TFolderIndex {
 public:
  ~TFolderIndex() {
    if (FNotices >= 0 && FOwner == ::getpid()) ::close(FNotices);
  }

  std::vector<std::string> Lookup(const std::string& hostFolder, const std::string& name) {
    const std::lock_guard<std::mutex> guard(FLock);
    struct stat info;
    if (::stat(hostFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    if (TKeptFolder* folder = NoticesReady() ? Kept(hostFolder, info) : nullptr) {
      folder->LastUse = ++FUses;
      return folder->Find(name);
    }
    TKeptFolder once;
    return ReadFolder(hostFolder, once) ? once.Find(name) : std::vector<std::string>();
  }

 private:
  // Whether this process has its own notice queue. A child made by fork
  // shares its parent's queue; reading from it would take the parent's
  // notices away, so the child starts one of its own.
  bool NoticesReady() {
    const pid_t self = ::getpid();
    if (FOwner == self) return FNotices >= 0;
    if (FNotices >= 0) ::close(FNotices);
    FFolders.clear();
    FWatchOf.clear();
    FOwner = self;
    FNotices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return FNotices >= 0;
  }

  // The kept names of `hostFolder` (whose stat is `info`), read now when not
  // kept yet; null when the folder cannot be watched or read.
  TKeptFolder* Kept(const std::string& hostFolder, const struct stat& info) {
    ApplyNotices();
    if (const auto known = FWatchOf.find(hostFolder); known != FWatchOf.end()) {
      TKeptFolder& folder = FFolders.at(known->second);
      if (folder.Device == info.st_dev && folder.Inode == info.st_ino) return &folder;
      FWatchOf.erase(known);  // the path names another folder now
    }
    MakeRoom();
    // Watched before it is read: a change made meanwhile arrives as a notice
    // afterwards, and applying a notice twice changes nothing.
    const int watch = ::inotify_add_watch(FNotices, hostFolder.c_str(), kNoticesWanted);
    if (watch < 0) return nullptr;
    TKeptFolder& folder = FFolders[watch];  // a folder reached by another path shares it
    if (folder.Device != info.st_dev || folder.Inode != info.st_ino) {
      folder = TKeptFolder();
      folder.Device = info.st_dev;
      folder.Inode = info.st_ino;
      if (!ReadFolder(hostFolder, folder)) {
        LetGo(watch);
        return nullptr;
      }
    }
    FWatchOf[hostFolder] = watch;
    return &folder;
  }

  void ApplyNotices() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(FNotices, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nothing more waiting
      for (ssize_t at = 0; at < n;) {
        const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
        Apply(*notice);
        at += ssize_t(sizeof(inotify_event) + notice->len);
      }
    }
  }

  void Apply(const inotify_event& notice) {
    if (notice.mask & IN_Q_OVERFLOW) {  // notices were lost: nothing kept can be trusted
      while (!FFolders.empty()) LetGo(FFolders.begin()->first);
      return;
    }
    const auto kept = FFolders.find(notice.wd);
    if (kept == FFolders.end()) return;
    if (notice.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      LetGo(notice.wd);
      return;
    }
    const std::string name = notice.len ? std::string(notice.name) : std::string();
    if (notice.mask & (IN_CREATE | IN_MOVED_TO)) kept->second.Add(name);
    if (notice.mask & (IN_DELETE | IN_MOVED_FROM)) kept->second.Remove(name);
  }

  void MakeRoom() {
    if (FFolders.size() < kKeptFolders) return;
    const auto oldest = std::min_element(
        FFolders.begin(), FFolders.end(),
        [](const auto& a, const auto& b) { return a.second.LastUse < b.second.LastUse; });
    LetGo(oldest->first);
  }

  void LetGo(int watch) {
    ::inotify_rm_watch(FNotices, watch);
    FFolders.erase(watch);
    for (auto path = FWatchOf.begin(); path != FWatchOf.end();)
      path = path->second == watch ? FWatchOf.erase(path) : std::next(path);
  }

  std::mutex FLock;
  int FNotices = -1;
  pid_t FOwner = 0;
  uint64_t FUses = 0;
  std::unordered_map<int, TKeptFolder> FFolders;  // by watch
  std::unordered_map<std::string, int> FWatchOf;  // host folder path to its watch
};

TFolderIndex& FolderIndex() {
  static TFolderIndex index;
  return index;
}

}  // namespace

std::vector<std::string> HostNamesWithoutCase(const std::string& hostFolder,
                                              const std::string& name) {
  return FolderIndex().Lookup(hostFolder, name);
}
