/*
 * Connects the platform's forms to native windows. Each TWin32WindowView builds one W32Ui::TWindow
 * from a TForm's definition and keeps two maps between control names and the window's integer ids.
 * It turns the window's callbacks (close box, clicks, edits, row and folder choices, tree
 * expansion) into calls on the form, and the form's state changes come back through the Show*
 * overrides. The folder tree is filled lazily: FPaths maps each tree item to its Windows path,
 * Populate reads sub-folders when a node opens, and SelectPath walks a path, opening nodes on the
 * way. TWin32Backend owns the message pump, drives the application loop and gives each window
 * timer a one-shot system timer that is armed again after each tick.
 */
#include "platform/win32ui/Win32Backend.h"

#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// FileList and Grid both become a list view; the trailing return covers a value the switch does
// not name.
W32Ui::TKind KindOf(TControlKind kind) {
  switch (kind) {
    case TControlKind::Panel:
      return W32Ui::TKind::Panel;
    case TControlKind::Image:
      return W32Ui::TKind::Picture;
    case TControlKind::Label:
      return W32Ui::TKind::Label;
    case TControlKind::Button:
      return W32Ui::TKind::Button;
    case TControlKind::Edit:
      return W32Ui::TKind::Edit;
    case TControlKind::CheckBox:
      return W32Ui::TKind::CheckBox;
    case TControlKind::Gauge:
      return W32Ui::TKind::Gauge;
    case TControlKind::Meter:
      return W32Ui::TKind::Meter;
    case TControlKind::FileList:
    case TControlKind::Grid:
      return W32Ui::TKind::List;
    case TControlKind::FolderTree:
      return W32Ui::TKind::Tree;
  }
  return W32Ui::TKind::Label;
}

// AutoSize is set for every label, and Default only for a button whose name equals the window
// definition's DefaultButton, which the native window answers when asked for the button Enter
// presses.
W32Ui::TStyle StyleOf(const TControlDef& def, const TWindowDef& window) {
  W32Ui::TStyle style;
  style.FontName = def.FontName;
  style.FontSize = def.FontSize;
  style.Bold = def.Bold;
  style.FontColor = def.FontColor;
  style.ForeColor = def.ForeColor;
  style.BackColor = def.BackColor;
  style.WordWrap = def.WordWrap;
  style.Centered = def.Centered;
  style.ReadOnly = def.ReadOnly;
  style.Checked = def.Checked;
  style.AutoSize = def.Kind == TControlKind::Label;
  style.Default = def.Kind == TControlKind::Button && def.Name == window.DefaultButton;
  style.Suffix = def.Suffix;
  return style;
}

// The sub-folders of a folder, hidden and system ones left out, in the
// search's Turkish listing order.
std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<std::string> names;
  // folder.back() needs a non-empty folder; "C:\" stays as it is and "C:\Data" becomes "C:\Data\".
  const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
  TSearchRec rec;
  // FindFirst and FindNext return 0 while an entry is found; the attribute test keeps only entries
  // marked as folders.
  for (int found = FindFirst(prefix + "*.*", faDirectory, rec); found == 0; found = FindNext(rec)) {
    if (rec.Attr & faDirectory) names.push_back(rec.Name);
  }
  FindClose(rec);
  return names;
}

}  // namespace

// ---------------------------------------------------------------------- view

TWin32WindowView::TWin32WindowView(TForm& form) : FForm(form) {
  // A CloseOnly set of border icons becomes the native window's close-box flag.
  const TWindowDef& def = form.Def();
  FWindow = std::make_unique<W32Ui::TWindow>(def.Name, def.Caption, def.ClientWidth,
                                             def.ClientHeight,
                                             def.BorderIcons == TBorderIcons::CloseOnly,
                                             def.StayOnTop, def.FontName, def.FontSize);
  // Controls are built in the form's order, so a parent must come before its children, since Build
  // looks the parent's id up by name.
  for (const TControlState* control : form.Controls()) Build(*control);

  // The callbacks are set once every control is built; each maps the native id back to a name
  // through FNames, whose at throws for an id that was never built.
  FWindow->OnCloseBox = [this] { FForm.CloseBox(); };
  FWindow->OnClick = [this](int id) { FForm.Click(FNames.at(id)); };
  // FEditing names the edit box whose text the form is being told of, so ShowCaption, called back
  // while the form takes the new caption, leaves that box's text and caret alone.
  FWindow->OnTextEdited = [this](int id, const std::string& text) {
    FEditing = FNames.at(id);
    FForm.SetCaption(FEditing, text);
    FEditing.clear();
  };
  // The list counts rows from 0 and the form from 1: list row 0 becomes SelectRow(name, 1). The
  // row the table then stands on is shown back.
  FWindow->OnRowSelected = [this](int id, int row) {
    const std::string name = FNames.at(id);
    FForm.SelectRow(name, row + 1);
    ShowCurrentRow(FForm.Control(name));
  };
  FWindow->OnExpanding = [this](int id, W32Ui::TItem node) { Populate(id, node); };
  // Nodes with no recorded path are ignored; the form gets the node's Windows path, and its answer
  // is shown back through ShowFolder.
  FWindow->OnNodeSelected = [this](int id, W32Ui::TItem node) {
    const auto path = FPaths.find(node);
    if (path == FPaths.end()) return;
    const std::string name = FNames.at(id);
    FForm.SelectFolder(name, path->second);
    ShowFolder(FForm.Control(name));
  };
}

int TWin32WindowView::Id(const std::string& name) const {
  const auto found = FIds.find(name);
  // Every Show* call relies on this: a name that was never built stops here.
  ZASSERT(found != FIds.end(), "TWin32WindowView: no control of that name");
  return found->second;
}

void TWin32WindowView::Build(const TControlState& control) {
  const TControlDef& def = control.Def;
  // Parent 0 stands for the window itself; a named parent must already have been built.
  const int parent = def.Parent.empty() ? 0 : Id(def.Parent);
  const int id = FWindow->Add(def.Name, KindOf(def.Kind), parent, control.Left, control.Top,
                              def.Width, def.Height, StyleOf(def, FForm.Def()));
  // Both maps are filled before the drives are added and the caption and gauge are shown, because
  // those calls look the id up by name.
  FIds[def.Name] = id;
  FNames[id] = def.Name;
  if (def.Kind == TControlKind::FolderTree) AddDrives(id);
  // ShowCaption and ShowGauge each ignore the kinds they do not apply to, so every control can be
  // passed through both.
  ShowCaption(control);
  ShowGauge(control);
  FWindow->SetVisible(id, control.Visible);
}

void TWin32WindowView::Show() {
  FWindow->Show();
}

void TWin32WindowView::Hide() {
  FWindow->Hide();
}

void TWin32WindowView::ShowVisible(const TControlState& control) {
  FWindow->SetVisible(Id(control.Def.Name), control.Visible);
}

void TWin32WindowView::ShowPosition(const TControlState& control) {
  FWindow->Move(Id(control.Def.Name), control.Left, control.Top);
}

void TWin32WindowView::ShowCaption(const TControlState& control) {
  // Only kinds whose native control shows a caption are written; images, gauges, meters, lists and
  // trees are left out here.
  switch (control.Def.Kind) {
    case TControlKind::Label:
    case TControlKind::Button:
    case TControlKind::CheckBox:
    case TControlKind::Panel:
      FWindow->SetText(Id(control.Def.Name), control.Caption);
      break;
    case TControlKind::Edit:
      // What the user types stays as typed, caret and all.
      if (FEditing != control.Def.Name) FWindow->SetText(Id(control.Def.Name), control.Caption);
      break;
    default:
      break;
  }
}

void TWin32WindowView::ShowGauge(const TControlState& control) {
  if (control.Def.Kind == TControlKind::Gauge || control.Def.Kind == TControlKind::Meter)
    FWindow->SetMeter(Id(control.Def.Name), control.GaugePosition, control.GaugeMax);
}

void TWin32WindowView::ShowRows(const TControlState& control) {
  const int id = Id(control.Def.Name);
  // The columns are rebuilt before the rows, and SetRows then selects grid.Current and fits the
  // columns to the width left once the rows are in.
  const TGridContents grid = ReadGrid(FForm, control);
  FWindow->SetColumns(id, grid.Titles, grid.Widths);
  FWindow->SetRows(id, grid.Cells, grid.Colors, grid.Current);
}

void TWin32WindowView::ShowCurrentRow(const TControlState& control) {
  const TMemTable* table = control.Table;
  // RecNo counts from 1 and the list from 0, so RecNo 3 selects list row 2. With no table, or an
  // inactive one, -1 leaves no row selected.
  FWindow->SetCurrentRow(Id(control.Def.Name), table && table->Active() ? table->RecNo() - 1 : -1);
}

void TWin32WindowView::ShowFolder(const TControlState& control) {
  // An empty folder leaves the tree as it is, and the answer of SelectPath is not used.
  if (!control.Folder.empty()) SelectPath(Id(control.Def.Name), control.Folder);
}

// ---------------------------------------------------------------------- tree

void TWin32WindowView::AddDrives(int tree) {
  // Each drive is inserted after the one before it, the first at the top of the roots, so the
  // drives stay in letter order. Drives whose root folder does not exist are skipped. The node
  // text is "C:" and its path "C:\".
  W32Ui::TItem last = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string(1, letter) + ":";
    if (!DriveRoot(letter) || !DirectoryExists(name + "\\")) continue;
    last = FWindow->AddNode(tree, 0, last, name, W32Ui::TWindow::TNodeKind::Drive);
    FPaths[last] = name + "\\";
  }
}

void TWin32WindowView::Forget(int tree, W32Ui::TItem node) {
  // Drops the paths of a node and of all its descendants, deepest first, so no deleted item's
  // handle stays behind as a key of FPaths.
  for (W32Ui::TItem child : FWindow->Children(tree, node)) Forget(tree, child);
  FPaths.erase(node);
}

void TWin32WindowView::Populate(int tree, W32Ui::TItem node) {
  // at throws for a node with no recorded path; every node added by AddDrives or Populate gets
  // one.
  const std::string path = FPaths.at(node);
  const std::vector<std::string> names = SubFolders(path);
  // Vanished folders go; the rest stay, so a selected node survives a refresh.
  for (W32Ui::TItem child : FWindow->Children(tree, node)) {
    // Compared exactly, where Child ignores case.
    const std::string text = FWindow->NodeText(tree, child);
    bool present = false;
    for (const std::string& name : names) present = present || name == text;
    if (present) continue;
    Forget(tree, child);
    FWindow->DeleteNode(tree, child);
  }
  const std::string prefix = path.back() == '\\' ? path : path + "\\";
  // The merge below expects the kept children to be in the same order as names. Example: children
  // A, C and disk names A, B, C: A is kept, B is inserted after A, and C then matches at index 2.
  std::vector<W32Ui::TItem> children = FWindow->Children(tree, node);
  W32Ui::TItem previous = 0;
  for (size_t index = 0; index < names.size(); ++index) {
    if (index < children.size() && FWindow->NodeText(tree, children[index]) == names[index]) {
      previous = children[index];
      continue;
    }
    previous =
        FWindow->AddNode(tree, node, previous, names[index], W32Ui::TWindow::TNodeKind::Folder);
    FPaths[previous] = prefix + names[index];
    // Keeps children aligned with names, so the next index compares the next pair.
    children.insert(children.begin() + long(index), previous);
  }
  // Every node starts with an expand button (AddNode); a folder with no sub-folders loses it here.
  if (names.empty()) FWindow->SetHasChildren(tree, node, false);
}

// SameText makes "c:" find the "C:" drive. Parent 0 searches the roots, and 0 comes back when
// nothing matches.
W32Ui::TItem TWin32WindowView::Child(int tree, W32Ui::TItem parent, const std::string& name) const {
  for (W32Ui::TItem child : FWindow->Children(tree, parent))
    if (SameText(FWindow->NodeText(tree, child), name)) return child;
  return 0;
}

// Walks the path from the drives down. "C:\Data\Logs" finds "C:" among the roots, then reads and
// expands C: to find "Data", then does the same for "Logs". Empty parts from doubled or trailing
// backslashes are skipped.
bool TWin32WindowView::SelectPath(int tree, const std::string& windowsPath) {
  W32Ui::TItem node = 0;
  size_t start = 0;
  while (start < windowsPath.size()) {
    size_t end = windowsPath.find('\\', start);
    if (end == std::string::npos) end = windowsPath.size();
    const std::string part = windowsPath.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (node) {
      // A node not yet opened has no children, so each parent is read from disk before its child
      // is searched for.
      Populate(tree, node);
      FWindow->Expand(tree, node);
    }
    node = Child(tree, node, part);
    if (!node) return false;
  }
  // A path made only of backslashes leaves node at 0.
  if (!node) return false;
  FWindow->SelectNode(tree, node);
  return true;
}

// ------------------------------------------------------------------- backend

TWin32Backend::TWin32Backend() {
  // The window classes are registered before the pump creates its message-only window, which uses
  // one of them.
  W32Ui::Initialise();
  FPump = std::make_unique<W32Ui::TPump>();
  FPump->OnTimer = [this](uintptr_t id) { Tick(id); };
}

std::unique_ptr<TWindowView> TWin32Backend::CreateView(TForm& form) {
  return std::make_unique<TWin32WindowView>(form);
}

void TWin32Backend::ProcessMessages() {
  FPump->ProcessMessages();
}

void TWin32Backend::Sleep(uint32_t milliseconds) {
  Clock().Sleep(milliseconds);
}

void TWin32Backend::Run(TApplication& application) {
  // Runs until the application terminates or HandleOne answers false for WM_QUIT or an error.
  while (!application.Terminated() && FPump->HandleOne()) {
  }
}

void TWin32Backend::MessageBox(const std::string& title, const std::string& text, TMsgIcon icon) {
  W32Ui::TIcon native = W32Ui::TIcon::Information;
  if (icon == TMsgIcon::Stop) native = W32Ui::TIcon::Stop;
  if (icon == TMsgIcon::Warning) native = W32Ui::TIcon::Warning;
  W32Ui::ShowMessage(title, text, native);
}

void TWin32Backend::Arm(TTimer& timer, TTimerSlot& slot) {
  // The slot is marked armed before the timer starts; starting an id that is already running
  // restarts its interval.
  slot.Armed = true;
  FPump->StartTimer(slot.Id, timer.Interval());
}

void TWin32Backend::TimerChanged(TTimer& timer) {
  auto found = FTimers.find(&timer);
  // A disabled timer keeps its slot and id, so enabling it again reuses the same system timer id.
  if (!timer.Enabled()) {
    if (found != FTimers.end()) {
      FPump->StopTimer(found->second.Id);
      found->second.Armed = false;
    }
    return;
  }
  if (found == FTimers.end())
    found = FTimers.emplace(&timer, TTimerSlot{FNextTimerId++, false}).first;
  Arm(timer, found->second);
}

void TWin32Backend::Tick(uintptr_t id) {
  TTimer* timer = nullptr;
  // The pump has already killed the system timer, so the slot is marked unarmed before Fire. If
  // the handler enables the timer again, TimerChanged arms it, and the check below skips it.
  for (auto& entry : FTimers) {
    if (entry.second.Id != id) continue;
    timer = entry.first;
    entry.second.Armed = false;
  }
  if (!timer) return;
  timer->Fire();
  // The handler may have disabled, re-armed or destroyed the window timer.
  const auto found = FTimers.find(timer);
  if (found != FTimers.end() && timer->Enabled() && !found->second.Armed)
    Arm(*timer, found->second);
}

void TWin32Backend::TimerDestroyed(TTimer& timer) {
  const auto found = FTimers.find(&timer);
  if (found == FTimers.end()) return;
  // Once the slot is erased, a tick that still names this id finds no timer in Tick and is
  // dropped.
  FPump->StopTimer(found->second.Id);
  FTimers.erase(found);
}
