// The suite's run lock: one holder at a time, let go of when the holder
// dies, and what an unfinished run was making removed by the next holder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/SuiteRunUnit.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class SuiteRunLockTest : public ::testing::Test {
 protected:
  SuiteRunLockTest() {
    Drive.MakeFolder("Zelvora/Data");
    Drive.MakeFolder("Zelvora/Yedek");
    Drive.MakeFolder("Kopya");
  }
  TTempDrive Drive;
};

}  // namespace

TEST_F(SuiteRunLockTest, OneHolderAtATime) {
  auto first = std::make_unique<TSuiteRunLock>();
  try {
    TSuiteRunLock second;
    FAIL() << "a second holder got the lock";
  } catch (const ESuiteBusy& e) {
    EXPECT_EQ(std::string(e.what()),
              "Başka bir yedekleme ya da geri yükleme çalışıyor; aynı anda yalnızca biri "
              "çalışabilir. O bittikten sonra yeniden deneyin");
  }
  first.reset();
  EXPECT_NO_THROW(TSuiteRunLock());
}

TEST_F(SuiteRunLockTest, AKilledHolderLetsGoAndWhatItWasMakingIsRemoved) {
  // Files of the killed run and of others, by host path, and whether the
  // next holder must remove them.
  const std::vector<std::pair<std::string, bool>> files = {
      {"Zelvora/Yedek/202403070905.zip", true},    // its archive, unfinished
      {"Zelvora/Yedek/ABZ1F.TMP", true},           // the save's whole archive
      {"Zelvora/Temp/VMS2A.TMP", true},            // a swap file
      {"Zelvora/zvr3B.TMP", true},                 // a settings file half written
      {"Kopya/202403070905.zip", false},           // a copy it had finished
      {"Zelvora/Yedek/202403061800.zip", false},   // an older backup
      {"Zelvora/Yedek/notes.tmp", false},          // nobody's temporary file
  };
  const pid_t child = ::fork();
  if (child == 0) {
    TSuiteRunLock lock;
    for (const auto& [file, removed] : files) Drive.Write(file, "x");
    lock.Started("C:\\Zelvora\\Yedek\\202403070905.zip");
    lock.Started("C:\\Kopya\\202403070905.zip");
    lock.Finished("C:\\Kopya\\202403070905.zip");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const auto& [file, removed] : files) ASSERT_TRUE(Drive.Exists(file)) << file;

  TSuiteRunLock next;
  for (const auto& [file, removed] : files) EXPECT_EQ(Drive.Exists(file), !removed) << file;
}

TEST_F(SuiteRunLockTest, WhatARunFinishedStays) {
  {
    TSuiteRunLock lock;
    Drive.Write("Zelvora/Yedek/202403070905.zip", "done");
    lock.Started("C:\\Zelvora\\Yedek\\202403070905.zip");
    lock.Finished("C:\\Zelvora\\Yedek\\202403070905.zip");
  }
  TSuiteRunLock next;
  EXPECT_EQ(Drive.Read("Zelvora/Yedek/202403070905.zip"), "done");
}
