#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/Processes.h"

namespace {

// The snapshot's name of `processId`, empty when it is not listed.
std::string NameInSnapshot(uint32_t processId) {
  TProcessSnapshot snapshot;
  TProcessEntry32 entry;
  for (bool more = snapshot.Process32First(entry); more; more = snapshot.Process32Next(entry)) {
    if (entry.th32ProcessID == processId) return entry.szExeFile;
  }
  return std::string();
}

}  // namespace

TEST(Processes, SnapshotListsThisProcess) {
  EXPECT_NE(NameInSnapshot(uint32_t(getpid())), "");
  TProcessSnapshot snapshot;
  TProcessEntry32 first, again;
  ASSERT_TRUE(snapshot.Process32First(first));
  while (snapshot.Process32Next(again)) {
  }
  EXPECT_FALSE(snapshot.Process32Next(again));
  ASSERT_TRUE(snapshot.Process32First(again));  // starts over
  EXPECT_EQ(again.th32ProcessID, first.th32ProcessID);
}

TEST(Processes, TerminateRefusesIdsThatAreNoProcess) {
  EXPECT_FALSE(TerminateProcess(0));  // would signal our own process group
  EXPECT_FALSE(TerminateProcess(0xFFFFFFFFu));
  EXPECT_FALSE(TerminateProcess(0x7FFFFFFFu));
}
