// The restore program's run log: the safety archive and the restore, each
// with its archive, files, bytes, duration and result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/restore/RestoreFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Three presses of sButton2, fed as scripted input, carry the form through to restoring the newest
// listed archive.
const char* const kAllPresses = "press sButton2\npress sButton2\npress sButton2\n";

}  // namespace

TEST_F(RestoreTest, ARestoreLogsItsSafetyArchiveAndItsEntries) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", WordBytes(30000, 1));
  Drive.Write("Zelvora/Data/b.ldf", "bb");
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf", "b.ldf"});
  // c.dat is written after the archive, so the safety archive counts three files (30000 + 2 + 3 =
  // 30005 bytes) while the restore counts only the archived two (30000 + 2 = 30002).
  Drive.Write("Zelvora/Data/c.dat", "ccc");
  Start(kAllPresses);
  Run();
  // No message box means both steps ended well, so both lines carry result=OK.
  EXPECT_TRUE(MessageBoxes().empty());
  // The restore starts after the pauses (500 + 5000 ms) and three files of 10 ms.
  EXPECT_EQ(LogLines(Drive, "Zelvora/Restorekeep.log"),
            (std::vector<std::string>{
                "2024-03-07 09:05:30 safety archive "
                "archive=\"C:\\Zelvora\\Yedek\\202403070905.zip\" files=3 bytes=30005 "
                "duration=5.530s result=OK",
                "2024-03-07 09:05:35 restore archive=\"C:\\Zelvora\\Yedek\\202401151230.zip\" "
                "files=2 bytes=30002 duration=0.000s result=OK"}));
}

TEST_F(RestoreTest, AFailedEntryIsLoggedWithItsName) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", NoiseBytes(20000, 3));
  Drive.Write("Zelvora/Data/b.ldf", "bb");
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf", "b.ldf"});
  // A byte in the middle of a.mdf's data.
  FlipHostFileByte(Drive.Host("Zelvora/Yedek/202401151230.zip"), 200, 0x55);
  Start(kAllPresses);
  Run();
  ASSERT_EQ(MessageBoxes().size(), 1u);
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Restorekeep.log");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find(" safety archive "), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(" result=OK"), std::string::npos) << log[0];
  // rfind at position 0 can only match at the start, so this is a prefix check. The restore
  // reports files=0 bytes=0 because nothing was moved in, and the error text after the entry's
  // name is left open.
  EXPECT_EQ(log[1].rfind("2024-03-07 09:05:35 restore "
                         "archive=\"C:\\Zelvora\\Yedek\\202401151230.zip\" files=0 bytes=0 "
                         "duration=0.000s result=FAILED error=\"Zelvora/Data/a.mdf: ",
                         0),
            0u)
      << log[1];
}

TEST_F(RestoreTest, AFailedSafetyArchiveIsLoggedAndNothingIsRestored) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "aa");
  Drive.Write("Zelvora/Data/b.ldf", "bb");
  MakeArchive("C:\\Zelvora\\Yedek\\202401151230.zip", {"a.mdf"});
  Drive.Write("Zelvora/Data/a.mdf", "now");
  TRecordingNet net(Drive);
  // b.ldf goes after the listing, while a.mdf is added: the safety archive
  // cannot hold it.
  bool serviceStopped = false;
  // The flag is read before it is updated, so the 5000 ms sleep itself removes nothing. From the
  // first 10 ms sleep after it, taken while a.mdf is added, b.ldf is gone before its turn.
  Clock.OnSleep = [this, &serviceStopped](uint32_t milliseconds) {
    if (serviceStopped && milliseconds == 10)
      std::filesystem::remove(Drive.Host("Zelvora/Data/b.ldf"));
    serviceStopped = serviceStopped || milliseconds == 5000;
  };
  Start(kAllPresses);
  Run();
  // The hook holds the local flag by reference, so it is cleared before the flag goes out of
  // scope.
  Clock.OnSleep = nullptr;
  const std::vector<std::string> boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Restorekeep|stop|Cannot open file \"C:\\Zelvora\\Data\\b.ldf\". The system "
                      "cannot find the file specified.");
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Restorekeep.log");
  ASSERT_EQ(log.size(), 1u);
  const std::string error = boxes[0].substr(std::string("Restorekeep|stop|").size());
  // The listing saw two files, "now" and "bb" (3 + 2 = 5 bytes), and the run stopped after one 10
  // ms file step: 500 + 5000 + 10 ms = 5.510 s.
  EXPECT_EQ(log[0].rfind("2024-03-07 09:05:30 safety archive "
                         "archive=\"C:\\Zelvora\\Yedek\\202403070905.zip\" files=2 bytes=5 "
                         "duration=5.510s result=FAILED error=\"",
                         0),
            0u)
      << log[0];
  // The box adds a full stop the log line does not need.
  EXPECT_NE(log[0].find(error.substr(0, error.size() - 1)), std::string::npos) << log[0];
  // a.mdf keeps its current bytes, no safety archive stays beside the selected backup, and the
  // service was started again.
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.mdf"), "now");
  EXPECT_EQ(Drive.List("Zelvora/Yedek"), std::vector<std::string>{"202401151230.zip"});
  EXPECT_EQ(net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));
}
