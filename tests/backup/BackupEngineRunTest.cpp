// The backup run with the engine's zipper: the meter, the archive it writes,
// a second run in the same minute, an empty data folder and the order of the
// files in the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/backup/VozidirProcess.h"
#include "tests/backup/WizardFixture.h"

namespace {

const std::string kArchive = "Zelvora/Yedek/202403070905.zip";

}  // namespace

TEST_F(WizardTest, TheEngineRunFeedsAbMeter1AndWritesTheDataFiles) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", std::string(50000, 'a'));
  Drive.Write("Zelvora/Data/b.ldf", "b");
  Start({}, "engine", "press sButton2\npress sButton2\n");
  Run();
  EXPECT_TRUE(MessageBoxes().empty());
  std::vector<std::string> meter;
  for (const THeadlessRecord& r : Backend->Records("gauge")) {
    if (r.Control == "AbMeter1") meter.push_back(r.Value);
  }
  ASSERT_FALSE(meter.empty());
  // Progress between the ends was shown.
  EXPECT_TRUE(std::any_of(meter.begin(), meter.end(), [](const std::string& value) {
    const int position = std::stoi(value);
    return position > 0 && position < 100;
  })) << meter.size();
  EXPECT_FALSE(Form->Visible("AbMeter1"));
  // Each meter change and each save report pumps messages.
  EXPECT_GT(Backend->Records("pump").size(), meter.size());
  EXPECT_EQ(CompareArchiveWithFolder(Drive.Host(kArchive), Drive.Host("Zelvora/Data"),
                                     TAnaForm::kPassword),
            "");
}

TEST_F(WizardTest, ASecondRunInTheSameMinuteWaitsForTheNextAndLeavesTheFirstArchiveAlone) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/a.mdf", "first");
  Start({}, "engine", "press sButton2\npress sButton2\n");
  Run();
  const std::string first = Drive.Read(kArchive);
  Drive.Write("Zelvora/Data/a.mdf", "second");
  Drive.Write("Zelvora/Data/b.ldf", "new");
  Clock.Advance(20000);  // 09:05:57.010, still the minute of the first archive
  Start({}, "engine", "press sButton2\npress sButton2\n");
  Run();
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_EQ(Drive.Read(kArchive), first);
  EXPECT_EQ(CompareArchiveWithFolder(Drive.Host("Zelvora/Yedek/202403070906.zip"),
                                     Drive.Host("Zelvora/Data"), TAnaForm::kPassword),
            "");
  // The wait was said in the window and in the log, and lasted to the minute.
  const std::string output = Output.str();
  EXPECT_NE(output.find("AnaForm.durum: Bu dakikanın yedeği zaten var; bir sonraki dakika "
                        "bekleniyor."),
            std::string::npos)
      << output;
  const std::vector<std::string> log = LogLines(Drive, "Zelvora/Vozidir.log");
  ASSERT_EQ(log.size(), 3u);
  // The processes are stopped first (1 s), then the name is taken at 09:05:58.010.
  EXPECT_NE(log[1].find("wait for next minute archive=\"C:\\Zelvora\\Yedek\\202403070905.zip\" "
                        "duration=1.990s result=OK"),
            std::string::npos)
      << log[1];
  EXPECT_NE(log[2].find("backup archive=\"C:\\Zelvora\\Yedek\\202403070906.zip\""),
            std::string::npos)
      << log[2];
}

TEST_F(WizardTest, AnEmptyDataFolderGivesAnArchiveWithoutEntries) {
  MakeSuiteFolders();
  Drive.MakeFolder("Zelvora/Data/Resimler");
  Drive.Write("Zelvora/Data/.gizli", "hidden");
  Start({}, "engine", "press sButton2\npress sButton2\n");
  Run();
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_EQ(Form->Control("sGauge1").GaugeMax, 0);
  // Only the end record: 22 bytes beginning with its signature.
  const std::string archive = Drive.Read(kArchive);
  ASSERT_EQ(archive.size(), 22u);
  EXPECT_EQ(archive.substr(0, 4), std::string("PK\5\6", 4));
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{500, 500, 5000, 1000}));
}

TEST_F(WizardTest, TheArchiveHoldsTheDataFilesInTurkishOrder) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  MakeSuiteFolders();
  const std::vector<std::string> listed = {
      "1_yedek.ldf",  "cari.dat", "Çizelge.xls",   "Güncelleme.ini", "ılık.txt",
      "Irsaliye.dat", "iade.txt", "İlaç_Stok.txt", "ödeme.log",      "Ödeme_2.log",
      "Sipariş.dat",  "şube.dat", "ürün.jpg",      "ZELVORA_DB.mdf",
  };
  for (auto name = listed.rbegin(); name != listed.rend(); ++name)
    Drive.Write("Zelvora/Data/" + *name, *name);
  Start({}, "engine", "press sButton2\npress sButton2\n");
  Run();
  EXPECT_TRUE(MessageBoxes().empty());
  // Python's zipfile: the names in the central directory, whose local headers
  // follow one another in the same order.
  const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    offsets = [i.header_offset for i in infos]
    if offsets != sorted(offsets): sys.exit('local headers out of order')
    for i in infos: print(i.filename.split('/')[-1])
)";
  std::string output;
  ASSERT_EQ(RunCommand("PYTHONIOENCODING=utf-8 python3 -c " + ShellQuote(script) + " " +
                           ShellQuote(Drive.Host(kArchive)),
                       output),
            0)
      << output;
  std::vector<std::string> stored;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) stored.push_back(line);
  EXPECT_EQ(stored, listed);
}
