// The restore wizard in native windows; a suite of its own, since both
// programs name their main window TAnaForm.
#include <memory>
#include <string>
#include <vector>

#include "desktop/KlasoreGozatFormUnit.h"
#include "restore/AnaUnit.h"
#include "tests/support/SuiteArchives.h"
#include "tests/win32ui/Win32Fixture.h"

namespace {

namespace Probe = NativeProbe;
// The window name that every probe call in the test addresses.
constexpr const char* kMain = "AnaForm";

class RestoreWindowsTest : public Win32Test {
 protected:
  // The application is made first and the picker next, because the form is built from both.
  // Pumping messages after Show lets the form finish appearing before any probe reads it.
  void Start() {
    Application = std::make_unique<TApplication>(Backend, "C:\\Zelvora\\Restorekeep.exe");
    Picker = std::make_unique<TKlasoreGozatRef>(*Application);
    Form = std::make_unique<TAnaForm>(*Application, *Picker);
    Picker->Create();
    Form->Show();
    Probe::Pump();
  }

  // Members are destroyed in reverse order, so Form goes before Picker and Application.
  std::unique_ptr<TApplication> Application;
  std::unique_ptr<TKlasoreGozatRef> Picker;
  std::unique_ptr<TAnaForm> Form;
};

}  // namespace

TEST_F(RestoreWindowsTest, ClickingThroughRestoresTheRowChosenInTheList) {
  MakeSuiteFolders();
  // The file names sort from oldest to newest, and a.db holds different text so that a restore
  // shows in its content.
  MakeDataBackup(Drive, "202401151230.zip", "ocak");
  MakeDataBackup(Drive, "202402011000.zip", "şubat");
  MakeDataBackup(Drive, "202403011500.zip", "mart");
  Drive.Write("Zelvora/Data/a.db", "şimdi");
  Start();
  const Probe::TWindowInfo main = Probe::Window(kMain);
  EXPECT_EQ(main.Caption, "Yedek Geri Yükleme");
  EXPECT_FALSE(main.SystemMenu || main.MinimiseBox || main.MaximiseBox || main.SizingBorder);
  ExpectTextsFit(kMain);

  Probe::Click(kMain, "sButton2");  // İleri: the list of the backup folder
  ASSERT_TRUE(Probe::Control(kMain, "yedek_grid").Visible);
  const std::vector<std::vector<std::string>> rows = Probe::Rows(kMain, "yedek_grid");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"15/01/2024 12:30", "202401151230.zip"}));
  EXPECT_EQ(rows[2][1], "202403011500.zip");
  // Rows are indexed from zero, so 2 is the third and newest backup.
  EXPECT_EQ(Probe::SelectedRow(kMain, "yedek_grid"), 2);  // the newest

  Probe::SelectRow(kMain, "yedek_grid", 1);
  // The probe's row index 1 becomes record number 2, because RecNo counts from one.
  EXPECT_EQ(Form->kl().RecNo(), 2);
  Probe::Click(kMain, "sButton2");  // Başlat
  EXPECT_EQ(Probe::Control(kMain, "sButton2").Text, "Son");
  EXPECT_TRUE(Probe::Control(kMain, "sLabel3").Visible);
  // a.db now holds the content of the second backup chosen in the list, not that of the newest
  // one.
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.db"), "şubat");
  ExpectTextsFit(kMain);  // the closing lines too

  Probe::Click(kMain, "sButton2");  // Son
  EXPECT_TRUE(Form->Closed());
}
