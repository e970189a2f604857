/*
 * Describes the wizard window as data and waits out a taken archive minute while that window stays
 * responsive. WizardWindow lists its controls parents first: a left panel with an image and a
 * maker label, a bottom panel with two buttons and a hidden file list, and a right panel with a
 * heading, two word-wrapped labels and a hidden status label. WaitForNextMinute shows that status
 * label ("durum") during the wait and hides it again afterwards.
 */
#include "desktop/WizardWindowUnit.h"

#include <algorithm>
#include <vector>

#include "desktop/RunLogUnit.h"

namespace {

const char* const kLabel1 =
    "Uyarı : Sabit diskinize aldığınız bir yedek herhangi bir problem durumunda sabit diskinizde "
    "bilgilere ulaşılabildiğinde kullanılabilir. Sistem problemleri, elektrik kesintileri ve "
    "virüs tehliklerine karşı yedekleme sistemini belli periyotlarda mutlaka kullanınız.";

}  // namespace

TControlDef WizardControl(const std::string& name, TControlKind kind, const std::string& parent,
                          const std::string& caption, int left, int top, int width, int height,
                          bool visible) {
  TControlDef def;
  def.Name = name;
  def.Kind = kind;
  def.Parent = parent;
  def.Caption = caption;
  def.Left = left, def.Top = top, def.Width = width, def.Height = height;
  def.Visible = visible;
  return def;
}

TWindowDef WizardWindow(const std::string& caption, const std::string& title,
                        const std::string& label2) {
  using K = TControlKind;
  TWindowDef def;
  def.Name = "AnaForm";
  def.Caption = caption;
  def.ClientWidth = 570;
  def.ClientHeight = 380;

  std::vector<TControlDef>& c = def.Controls;
  // The panels tile the client area: left 160 plus right 410 at x=160 gives 570 wide, and 340 high
  // plus the 40-high bottom panel at y=340 gives 380.
  c.push_back(WizardControl("sPanel1", K::Panel, "", "", 0, 0, 160, 340));
  c.push_back(WizardControl("Image1", K::Image, "sPanel1", "", 8, 8, 144, 280));
  TControlDef maker = WizardControl("sLabel2", K::Label, "sPanel1", "Kelvortek", 8, 316, 144, 16);
  maker.FontColor = kWizardDarkBlue;
  c.push_back(maker);

  c.push_back(WizardControl("sPanel2", K::Panel, "", "", 0, 340, 570, 40));
  // The buttons end at 404+75=479 and 486+75=561, leaving an 8-pixel margin inside the 570-wide
  // bottom panel.
  c.push_back(WizardControl("sButton1", K::Button, "sPanel2", "İptal", 404, 8, 75, 25));
  c.push_back(WizardControl("sButton2", K::Button, "sPanel2", "İleri", 486, 8, 75, 25));
  c.push_back(WizardControl("Dosyalar", K::FileList, "sPanel2", "", 8, 8, 97, 25, false));

  c.push_back(WizardControl("sPanel3", K::Panel, "", "", 160, 0, 410, 340));
  TControlDef heading = WizardControl("sLabel1", K::Label, "sPanel3", title, 18, 20, 380, 24);
  heading.FontName = "Arial";
  heading.FontSize = 14;
  heading.Bold = true;
  heading.FontColor = kWizardDarkBlue;
  c.push_back(heading);
  TControlDef first = WizardControl("Label1", K::Label, "sPanel3", kLabel1, 18, 63, 375, 80);
  first.WordWrap = true;
  c.push_back(first);
  TControlDef second = WizardControl("Label2", K::Label, "sPanel3", label2, 18, 160, 375, 80);
  second.WordWrap = true;
  c.push_back(second);
  // Hidden until WaitForNextMinute shows it; it sits at the same top (316) as the maker label on
  // the left.
  c.push_back(WizardControl("durum", K::Label, "sPanel3", "", 18, 316, 375, 16, false));
  return def;
}

void WaitForNextMinute(TForm& form, const std::string& logFile, const std::string& takenPath,
                       uint32_t milliseconds) {
  // Sleeps in 250 ms slices and processes messages between them, so the window keeps repainting;
  // 600 ms is slept as 250, 250 and 100.
  constexpr uint32_t kAnswerEvery = 250;
  TRunLogStep step(logFile, "wait for next minute");
  step.Entry().Archive = takenPath;
  form.SetCaption("durum", "Bu dakikanın yedeği zaten var; bir sonraki dakika bekleniyor.");
  form.SetVisible("durum", true);
  // Processed before the first sleep so the status text is painted before waiting begins.
  form.Application().ProcessMessages();
  for (uint32_t waited = 0; waited < milliseconds; waited += kAnswerEvery) {
    form.Application().Sleep(std::min(kAnswerEvery, milliseconds - waited));
    form.Application().ProcessMessages();
  }
  form.SetVisible("durum", false);
  // Reached only when the whole wait has run.
  step.Succeeded();
}
