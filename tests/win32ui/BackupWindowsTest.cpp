// The backup wizard and the folder picker in native windows, driven through
// the system's own messages.
#include <memory>
#include <string>
#include <vector>

#include "backup/AnaUnit.h"
#include "desktop/KlasoreGozatFormUnit.h"
#include "tests/win32ui/Win32Fixture.h"

namespace {

namespace Probe = NativeProbe;
constexpr const char* kMain = "AnaForm";
constexpr const char* kPicker = "KlasoreGozatForm";

class BackupWindowsTest : public Win32Test {
 protected:
  // Program entry as main() does it, without running the loop.
  void Start() {
    Application = std::make_unique<TApplication>(Backend, "C:\\Zelvora\\Vozidir.exe");
    Application->SetTitle("Zelvora Yedek");
    Picker = std::make_unique<TKlasoreGozatRef>(*Application);
    Form = std::make_unique<TAnaForm>(*Application, std::vector<std::string>{}, *Picker);
    Picker->Create();
    Form->Show();
    Probe::Pump();
  }

  std::unique_ptr<TApplication> Application;
  std::unique_ptr<TKlasoreGozatRef> Picker;
  std::unique_ptr<TAnaForm> Form;
};

// The picker's tree: nodes on the way to a path, each found by its text.
const Probe::TNode* NodeAt(const std::vector<Probe::TNode>& roots,
                           const std::vector<std::string>& path) {
  const std::vector<Probe::TNode>* level = &roots;
  const Probe::TNode* node = nullptr;
  for (const std::string& part : path) {
    node = nullptr;
    for (const Probe::TNode& candidate : *level)
      if (candidate.Text == part) node = &candidate;
    if (!node) return nullptr;
    level = &node->Children;
  }
  return node;
}

}  // namespace

TEST_F(BackupWindowsTest, TheWizardHasNoTitleBarButtonsAndThePickerOnlyItsCloseBox) {
  MakeSuiteFolders();
  Drive.MakeFolder("Zelvora/Başka Çizelge");
  Start();
  const Probe::TWindowInfo main = Probe::Window(kMain);
  ASSERT_TRUE(main.Found);
  EXPECT_TRUE(main.Visible);
  EXPECT_EQ(main.Caption, "Yedek Alma");
  EXPECT_EQ(main.ClientWidth, 570);
  EXPECT_EQ(main.ClientHeight, 380);
  EXPECT_TRUE(main.TitleBar);
  EXPECT_FALSE(main.SystemMenu || main.MinimiseBox || main.MaximiseBox || main.SizingBorder);

  Probe::Click(kMain, "sButton2");  // İleri
  Probe::Click(kMain, "sButton3");  // Seç
  const Probe::TWindowInfo picker = Probe::Window(kPicker);
  ASSERT_TRUE(picker.Visible);
  EXPECT_EQ(picker.Caption, "Klasöre Gözat");
  EXPECT_EQ(picker.ClientWidth, 301);
  EXPECT_TRUE(picker.SystemMenu);
  EXPECT_FALSE(picker.MinimiseBox || picker.MaximiseBox || picker.SizingBorder);
  EXPECT_TRUE(picker.TopMost);

  // Opened on the path box's folder, every node with the system's icon.
  const std::vector<Probe::TNode> tree = Probe::Tree(kPicker, "Klasorler");
  const Probe::TNode* yedek = NodeAt(tree, {"C:", "Zelvora", "Yedek"});
  ASSERT_NE(yedek, nullptr);
  EXPECT_TRUE(yedek->Selected);
  EXPECT_TRUE(NodeAt(tree, {"C:", "Zelvora"})->Expanded);
  EXPECT_TRUE(NodeAt(tree, {"C:"})->HasIcon);
  EXPECT_TRUE(yedek->HasIcon);

  ASSERT_TRUE(Probe::SelectNode(kPicker, "Klasorler", {"C:", "Zelvora", "Başka Çizelge"}));
  Probe::Click(kPicker, "sButton1");  // Tamam
  EXPECT_EQ(Picker->Form(), nullptr);
  EXPECT_EQ(Probe::Control(kMain, "sEdit1").Text, "C:\\Zelvora\\Başka Çizelge");

  Probe::Click(kMain, "sButton3");
  ASSERT_TRUE(Probe::Window(kPicker).Visible);
  Probe::CloseBox(kPicker);  // the picker's close box closes it
  EXPECT_EQ(Picker->Form(), nullptr);
  Probe::CloseBox(kMain);  // the wizard has none: the system's close does nothing
  EXPECT_FALSE(Form->Closed());
  EXPECT_TRUE(Probe::Window(kMain).Visible);
}

TEST_F(BackupWindowsTest, EveryTextFitsItsControlAndEveryControlItsPanel) {
  MakeSuiteFolders();
  Start();
  ExpectTextsFit(kMain);
  Probe::Click(kMain, "sButton2");
  Probe::Click(kMain, "sButton3");
  ExpectTextsFit(kPicker);
}

TEST_F(BackupWindowsTest, ClickingThroughBacksUpAndThePathBoxTakesNoFocusDuringTheRun) {
  MakeSuiteFolders();
  Drive.Write("Zelvora/Data/İlaç_Stok.mdf", "stok kayıtları");
  Start();
  Probe::Click(kMain, "sButton2");  // İleri
  EXPECT_TRUE(Probe::Control(kMain, "sEdit1").Visible);
  EXPECT_FALSE(Probe::Control(kMain, "Label1").Visible);
  EXPECT_EQ(Probe::Control(kMain, "sButton2").Text, "Başlat");

  // What the run does to the focused button it hides.
  Probe::Focus(kMain, "sButton2");
  for (const char* button : {"sButton1", "sButton2", "sButton3"}) Form->SetVisible(button, false);
  Probe::Pump();
  EXPECT_FALSE(Probe::Control(kMain, "sEdit1").Focused);
  for (const char* button : {"sButton1", "sButton2", "sButton3"}) Form->SetVisible(button, true);

  Probe::Click(kMain, "sButton2");  // Başlat: the whole run
  EXPECT_EQ(Probe::Control(kMain, "sButton2").Text, "Son");
  EXPECT_TRUE(Probe::Control(kMain, "sLabel3").Visible);
  EXPECT_FALSE(Probe::Control(kMain, "sEdit1").Visible);
  EXPECT_TRUE(Drive.Exists("Zelvora/Yedek/202403070905.zip"));
  EXPECT_EQ(Net.Commands(2), (std::vector<std::string>{"stop mssqlserver", "start mssqlserver"}));

  Probe::Click(kMain, "sButton2");  // Son
  EXPECT_TRUE(Form->Closed());
}
