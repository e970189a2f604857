// What the Linux stand-in of the file system does with what Linux has and
// Windows has not: pipes, sockets, permission bits, statvfs, /tmp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

// A Unix socket bound to a path, open as long as the object lives.
class TBoundSocket {
 public:
  explicit TBoundSocket(const std::string& host) : FHandle(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (FHandle < 0 || host.size() >= sizeof(address.sun_path)) return;
    host.copy(address.sun_path, host.size());
    FBound = ::bind(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~TBoundSocket() {
    if (FHandle >= 0) ::close(FHandle);
  }
  TBoundSocket(const TBoundSocket&) = delete;
  TBoundSocket& operator=(const TBoundSocket&) = delete;
  bool Bound() const { return FBound; }

 private:
  int FHandle;
  bool FBound = false;
};

}  // namespace

// Windows folders hold files and folders only. A pipe, socket or device
// here is neither listed nor opened: opening a pipe for reading would wait
// for a writer that never comes.
TEST(FileSystemPosix, PipesSocketsAndDanglingLinksAreNeitherFoundNorOpened) {
  TTempDrive drive;
  drive.Write("Mix/a.txt", "ordinary");
  drive.MakeFolder("Mix/Sub");
  ASSERT_EQ(::mkfifo(drive.Host("Mix/b.pipe").c_str(), 0644), 0);
  const TBoundSocket socket(drive.Host("Mix/c.sock"));
  ASSERT_TRUE(socket.Bound());
  ASSERT_EQ(::symlink("a.txt", drive.Host("Mix/d.link").c_str()), 0);
  ASSERT_EQ(::symlink("missing.txt", drive.Host("Mix/e.dangling").c_str()), 0);
  ASSERT_EQ(::symlink("b.pipe", drive.Host("Mix/f.pipelink").c_str()), 0);

  EXPECT_EQ(FindAll("C:\\Mix\\*.*", faAnyFile),
            (std::vector<std::string>{"a.txt", "d.link", "Sub"}));
  EXPECT_EQ(FindAll("C:\\Mix\\*.*", 0), (std::vector<std::string>{"a.txt", "d.link"}));
  EXPECT_EQ(FindAll("C:\\Mix\\b.pipe", faAnyFile), std::vector<std::string>{});
  EXPECT_EQ(ListFiles("C:\\Mix", "*.*"), (std::vector<std::string>{"a.txt", "d.link"}));

  const struct {
    const char* Path;
    uint16_t Mode;
    const char* Message;
  } refusals[] = {
      {"C:\\Mix\\b.pipe", fmOpenRead | fmShareDenyWrite,
       "Cannot open file \"C:\\Mix\\b.pipe\". Access is denied"},
      {"C:\\Mix\\b.pipe", fmOpenWrite, "Cannot open file \"C:\\Mix\\b.pipe\". Access is denied"},
      {"C:\\Mix\\b.pipe", fmOpenReadWrite,
       "Cannot open file \"C:\\Mix\\b.pipe\". Access is denied"},
      {"C:\\Mix\\b.pipe", fmCreate, "Cannot create file \"C:\\Mix\\b.pipe\". Access is denied"},
      {"C:\\Mix\\f.pipelink", fmOpenRead,
       "Cannot open file \"C:\\Mix\\f.pipelink\". Access is denied"},
      {"C:\\Mix\\c.sock", fmOpenRead, "Cannot open file \"C:\\Mix\\c.sock\". Access is denied"},
      {"C:\\Mix\\c.sock", fmCreate, "Cannot create file \"C:\\Mix\\c.sock\". Access is denied"},
      // A device, which no folder of the programs holds either.
      {"Z:\\dev\\null", fmOpenRead, "Cannot open file \"Z:\\dev\\null\". Access is denied"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.Path) + " mode " + std::to_string(r.Mode));
    EXPECT_EQ(MessageOf([&] { TFileStream stream(r.Path, r.Mode); }), r.Message);
  }
  // The link to the file opens as the file.
  TFileStream linked("C:\\Mix\\d.link", fmOpenRead | fmShareDenyWrite);
  char text[8];
  linked.ReadBuffer(text, 8);
  EXPECT_EQ(std::string(text, 8), "ordinary");
}

TEST(FileSystemPosix, HiddenIsADotAndReadOnlyAMissingWritePermission) {
  TTempDrive drive;
  drive.Write("Data/.hidden", "h");
  drive.Write("Data/locked.txt", "l");
  EXPECT_EQ(FileGetAttr("C:\\data\\.HIDDEN"), faArchive | faHidden);
  ASSERT_EQ(FileSetAttr("C:\\Data\\locked.txt", faReadOnly | faArchive), 0);
  struct stat info;
  ASSERT_EQ(::stat(drive.Host("Data/locked.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST(FileSystemPosix, TempPathFromTmpdirAndFreeSpaceFromStatvfs) {
  TTempDrive drive;
  ::unsetenv("ZELVORA_DRIVE_Z");
  {
    const TScopedVariable temp("TMPDIR", "/tmp");
    EXPECT_EQ(GetTempPath(), "Z:\\tmp\\");
  }
  EXPECT_EQ(GetTempFileName("C:\\Missing", "VMS"), "");
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  struct statvfs volume;
  ASSERT_EQ(::statvfs(drive.Root().c_str(), &volume), 0);
  const double free = double(volume.f_bavail) * double(volume.f_frsize);
  EXPECT_NEAR(double(DiskFree("C:\\")), free, 256.0 * 1024 * 1024);
}
