// The restore wizard's real window; a suite of its own, since both programs
// name their main window TAnaForm.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "restore/AnaUnit.h"
#include "tests/support/SuiteArchives.h"
#include "tests/qt/QtFixture.h"

namespace {

// The object name TQtBackend::FindWindow looks up; Window and Child throw if no window or widget
// of that name is found.
constexpr const char* kMain = "AnaForm";

class RestoreWindowTest : public QtTest {
 protected:
  // Builds the program in the order its parts need: the picker is made from the application, the
  // form takes both, and Picker->Create() runs only once the form exists. processEvents lets the
  // shown window lay out before the first checks read its size and texts.
  void Start() {
    Application = std::make_unique<TApplication>(*Backend, "/opt/Restorekeep.exe");
    Picker = std::make_unique<TKlasoreGozatRef>(*Application);
    Form = std::make_unique<TAnaForm>(*Application, *Picker);
    Picker->Create();
    Form->Show();
    QApplication::processEvents();
  }

  // Members are destroyed in reverse order, so Form goes before Picker and Picker before
  // Application.
  std::unique_ptr<TApplication> Application;
  std::unique_ptr<TKlasoreGozatRef> Picker;
  std::unique_ptr<TAnaForm> Form;
};

}  // namespace

TEST_F(RestoreWindowTest, ClickingThroughRestoresTheRowChosenInTheStripedList) {
  MakeSuiteFolders();
  MakeDataBackup(Drive, "202401151230.zip", "ocak");
  MakeDataBackup(Drive, "202402011000.zip", "şubat");
  MakeDataBackup(Drive, "202403011500.zip", "mart");
  Drive.Write("Zelvora/Data/a.db", "şimdi");
  Start();
  EXPECT_EQ(Window(kMain).windowTitle().toStdString(), "Yedek Geri Yükleme");
  EXPECT_EQ(Window(kMain).grab().size(), QSize(570, 380));
  ExpectTextsFit(Window(kMain));
  EXPECT_EQ(Child<QLabel>(kMain, "sLabel1").text().toStdString(),
            "Yedekten Geri Yükleme İşlemleri");

  Click(kMain, "sButton2");  // İleri: the list of the backup folder
  auto& grid = Child<QTableWidget>(kMain, "yedek_grid");
  ASSERT_TRUE(grid.isVisible());
  // One row per backup in the folder, oldest first. The 12-digit name is read as a date, so
  // 202401151230.zip shows as 15/01/2024 12:30 in row 0.
  ASSERT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text().toStdString(), "Yedek Tarihi");
  EXPECT_EQ(grid.horizontalHeaderItem(1)->text().toStdString(), "Dosya Adı");
  EXPECT_EQ(grid.item(0, 0)->text().toStdString(), "15/01/2024 12:30");
  EXPECT_EQ(grid.item(2, 1)->text().toStdString(), "202403011500.zip");
  // Rows alternate white and grey, starting white.
  const QColor stripes[] = {Qt::white, QColor(222, 218, 218), Qt::white};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(grid.item(row, 0)->background().color(), stripes[row]);
  }
  EXPECT_EQ(grid.currentRow(), 2);  // the newest
  Grab(Window(kMain), "restore-page2");

  // Grid row 1 counts from 0, while RecNo counts from 1, so this click on the February backup
  // gives record 2.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                    grid.visualItemRect(grid.item(1, 0)).center());
  EXPECT_EQ(Form->kl().RecNo(), 2);

  Click(kMain, "sButton2");  // Başlat
  EXPECT_EQ(Child<QPushButton>(kMain, "sButton2").text().toStdString(), "Son");
  EXPECT_TRUE(Child(kMain, "sLabel3").isVisible());
  EXPECT_FALSE(grid.isVisible());
  EXPECT_TRUE(Backend->Messages().empty());
  // The data file now holds the chosen February backup's text, not the newest one preselected
  // before.
  EXPECT_EQ(Drive.Read("Zelvora/Data/a.db"), "şubat");
  // Its name comes from the virtual clock's minute: 2024-03-07 09:05:30 gives 202403070905.zip.
  EXPECT_FALSE(Drive.Read("Zelvora/Yedek/202403070905.zip").empty());  // the safety archive
  Grab(Window(kMain), "restore-finished");

  Click(kMain, "sButton2");  // Son
  EXPECT_TRUE(Form->Closed());
}
