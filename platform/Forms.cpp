/*
 * Implements the window layer: each TForm copies its definition into per-control state, and every
 * setter updates that state and passes the change to its view, which TDrawingView routes to one
 * drawing function per kind. User events enter through Click, SelectRow, SelectFolder and CloseBox
 * and run inside TApplication::HandleEvent, which counts nesting depth. Released forms are freed
 * only when that depth returns to zero, so a handler can close and release its own form. The first
 * form constructed becomes the main form, and destroying it marks the application terminated.
 * Timers report each real change of state to the backend.
 */
#include "platform/Forms.h"

#include "platform/DriveMap.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace {

// Keeps the part after the last '/' or '\', cuts it at its first dot and lowers all but the first
// character: "C:\Progs\ARSIV.EXE" gives "ARSIV", then "Arsiv"; "my.app.exe" gives "my". A
// one-character name is left as it is.
std::string DefaultTitle(const std::string& exeName) {
  const size_t slash = exeName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? exeName : exeName.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  if (name.size() > 1) name = name.substr(0, 1) + LowerCase(name.substr(1));
  return name;
}

// The full path a folder tree shows for a folder: as named on disk, without a
// trailing '\' except at a drive's root.
std::string TreePath(const std::string& folder) {
  // An empty host path falls back to expanding the folder as given; otherwise the path is rebuilt
  // from the host path.
  const std::string host = HostPathOf(folder);
  std::string path = host.empty() ? ExpandFileName(folder) : WindowsPathOf(host);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  // The loop stops at three characters so a drive root keeps its backslash: "C:\Data\" becomes
  // "C:\Data", while "C:\" stays.
  return path;
}

}  // namespace

// Every TChange value has a case, so each change reaches exactly one Show function.
void TDrawingView::Changed(const TControlState& control, TChange change) {
  switch (change) {
    case TChange::Visible:
      ShowVisible(control);
      break;
    case TChange::Caption:
      ShowCaption(control);
      break;
    case TChange::Position:
      ShowPosition(control);
      break;
    case TChange::Gauge:
      ShowGauge(control);
      break;
    case TChange::GridRows:
      ShowRows(control);
      break;
    case TChange::GridCurrent:
      ShowCurrentRow(control);
      break;
    case TChange::Folder:
      ShowFolder(control);
      break;
  }
}

// Titles and widths are always filled, even when no rows can be read.
TGridContents ReadGrid(const TForm& form, const TControlState& grid) {
  TGridContents contents;
  for (const TGridColumn& column : grid.Columns) {
    contents.Titles.push_back(column.Title);
    contents.Widths.push_back(column.Width);
  }
  TMemTable* table = grid.Table;
  // With no table, an inactive table or one not browsing, the grid gets no rows and Current stays
  // -1.
  if (!table || !table->Active() || table->State() != dsBrowse) return contents;
  const int current = table->RecNo();
  for (int row = 1; row <= table->RecordCount(); ++row) {
    table->SetRecNo(row);
    std::vector<std::string> texts;
    for (const TGridColumn& column : grid.Columns)
      texts.push_back(table->FieldByName(column.FieldName).AsString());
    contents.Cells.push_back(std::move(texts));
    contents.Colors.push_back(form.CellColor(grid.Def.Name, row));
  }
  // Reading moved the cursor to each row in turn, so it is put back; RecNo 0, as for an empty
  // table, is not restored.
  if (current > 0) table->SetRecNo(current);
  // RecNo counts from 1 and Current from 0, so record 3 is row 2, and RecNo 0 gives -1.
  contents.Current = current - 1;
  return contents;
}

std::string ExceptionBoxText(const std::exception& e) {
  std::string text = e.what();
  // An empty message becomes ".".
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

// ---------------------------------------------------------------- application

TApplication::TApplication(TWindowBackend& backend, const std::string& exeName)
    : FBackend(backend), FTitle(DefaultTitle(exeName)) {}

// The forms are destroyed while the application still exists, since each one reports to
// FormDestroyed.
TApplication::~TApplication() {
  FReleased.clear();
}

// A main form that closed while being created is never shown, and the loop does not run.
void TApplication::Run() {
  if (!FMainForm || FMainForm->Closed()) return;
  FMainForm->Show();
  FBackend.Run(*this);
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  ++FEventDepth;
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  }
  --FEventDepth;
  // Only the outermost handler frees released forms, so a nested handler cannot free a form that
  // an outer handler is still using.
  if (FEventDepth == 0) FreeReleased();
}

void TApplication::ShowException(const std::exception& e) {
  FBackend.MessageBox(FTitle, ExceptionBoxText(e), TMsgIcon::Stop);
}

// Outside any handler, the form is freed at once.
void TApplication::Release(std::unique_ptr<TForm> form) {
  FReleased.push_back(std::move(form));
  if (FEventDepth == 0) FreeReleased();
}

void TApplication::FreeReleased() {
  // Freeing a form may release another one: take them out first.
  while (!FReleased.empty()) {
    std::vector<std::unique_ptr<TForm>> released;
    // The swapped-out forms die at the end of this iteration; any form they release lands in the
    // now-empty FReleased, and the loop runs again.
    released.swap(FReleased);
  }
}

void TApplication::FormCreated(TForm& form) {
  // Only the first form registered becomes the main form; later forms leave it unchanged.
  if (!FMainForm) FMainForm = &form;
}

void TApplication::FormDestroyed(TForm& form) {
  if (FMainForm == &form) {
    FMainForm = nullptr;
    // Losing the main form ends the message loop.
    FTerminated = true;
  }
}

// ----------------------------------------------------------------------- form

EInvalidPath::EInvalidPath(const std::string& folder)
    : Exception("Error setting path: \"" + folder + "\"") {}

TForm::TForm(TApplication& application, TWindowDef def)
    : FApplication(application), FDef(std::move(def)) {
  for (const TControlDef& control : FDef.Controls) {
    // Names must be unique, because FIndex maps each name to a single position in FControls.
    ZASSERT(FIndex.count(control.Name) == 0, "TForm: two controls of one name");
    TControlState state;
    state.Def = control;
    state.Caption = control.Caption;
    state.Visible = control.Visible;
    state.Left = control.Left;
    state.Top = control.Top;
    FIndex[control.Name] = FControls.size();
    FControls.push_back(std::move(state));
  }
  // The view is created only after every control state exists, so it can read them all.
  FView = FApplication.Backend().CreateView(*this);
  FApplication.FormCreated(*this);
}

TForm::~TForm() {
  // The view goes first so it never outlives the form it draws.
  FView.reset();
  FApplication.FormDestroyed(*this);
}

void TForm::Show() {
  // Clearing FClosed lets a closed form be shown and closed again.
  FClosed = false;
  FShowing = true;
  FView->Show();
}

void TForm::Close() {
  if (FClosed) return;
  FClosed = true;
  if (FShowing) {
    FShowing = false;
    FView->Hide();
  }
  // Terminate only sets a flag; the loop ends once the running handler returns. FormClose runs
  // after the window is already hidden.
  if (FApplication.MainForm() == this) FApplication.Terminate();
  FormClose();
}

bool TForm::HasControl(const std::string& name) const {
  return FIndex.count(name) != 0;
}

const TControlState& TForm::Control(const std::string& name) const {
  const auto found = FIndex.find(name);
  ZASSERT(found != FIndex.end(), "TForm: the window has no control of that name");
  return FControls[found->second];
}

TControlState& TForm::Mutable(const std::string& name) {
  // Safe because this is a non-const member, so the form itself is not const.
  return const_cast<TControlState&>(Control(name));
}

std::vector<const TControlState*> TForm::Controls() const {
  std::vector<const TControlState*> controls;
  for (const TControlState& control : FControls) controls.push_back(&control);
  return controls;
}

bool TForm::ControlShowing(const std::string& name) const {
  // Parents come from the definition, which has no cycles by construction:
  // a parent must be defined before its children.
  for (const TControlState* control = &Control(name);;) {
    if (!control->Visible) return false;
    if (control->Def.Parent.empty()) return true;
    // An unknown parent name fails the assertion in Control.
    control = &Control(control->Def.Parent);
  }
}

void TForm::Notify(const TControlState& control, TChange change) {
  FView->Changed(control, change);
}

void TForm::SetVisible(const std::string& name, bool visible) {
  TControlState& control = Mutable(name);
  // Visibility and caption notify only on a real change; position and gauge setters always notify.
  if (control.Visible == visible) return;
  control.Visible = visible;
  Notify(control, TChange::Visible);
}

void TForm::SetCaption(const std::string& name, const std::string& caption) {
  TControlState& control = Mutable(name);
  if (control.Caption == caption) return;
  control.Caption = caption;
  Notify(control, TChange::Caption);
}

void TForm::SetPosition(const std::string& name, int left, int top) {
  TControlState& control = Mutable(name);
  control.Left = left;
  control.Top = top;
  Notify(control, TChange::Position);
}

void TForm::SetGaugeMax(const std::string& name, int maximum) {
  TControlState& control = Mutable(name);
  control.GaugeMax = maximum;
  Notify(control, TChange::Gauge);
}

void TForm::SetGaugePosition(const std::string& name, int position) {
  TControlState& control = Mutable(name);
  control.GaugePosition = position;
  Notify(control, TChange::Gauge);
}

void TForm::BindGrid(const std::string& name, TMemTable& table, std::vector<TGridColumn> columns) {
  TControlState& control = Mutable(name);
  ZASSERT(control.Def.Kind == TControlKind::Grid, "TForm.BindGrid: the control is no grid");
  control.Table = &table;
  control.Columns = std::move(columns);
  Notify(control, TChange::GridRows);
}

void TForm::GridChanged(const std::string& name) {
  Notify(Control(name), TChange::GridRows);
}

TColor TForm::CellColor(const std::string& grid, int row) const {
  // A public non-virtual entry point that hands the decision to the overridable GetCellColor.
  return GetCellColor(grid, row);
}

TColor TForm::GetCellColor(const std::string&, int) const {
  return clWhite;
}

void TForm::SetSelectedFolder(const std::string& tree, const std::string& folder) {
  TControlState& control = Mutable(tree);
  ZASSERT(control.Def.Kind == TControlKind::FolderTree,
          "TForm.SetSelectedFolder: the control is no folder tree");
  // The check comes before any assignment, so a bad folder leaves the previous selection in place.
  if (folder.empty() || !DirectoryExists(folder)) throw EInvalidPath(folder);
  control.Folder = TreePath(folder);
  Notify(control, TChange::Folder);
}

const std::string& TForm::SelectedFolder(const std::string& tree) const {
  return Control(tree).Folder;
}

bool TForm::Click(const std::string& name) {
  if (!FShowing || !HasControl(name) || !ControlShowing(name)) return false;
  if (Control(name).Def.Kind != TControlKind::Button) return false;
  // Returns true even when the button has no handler; Press then does nothing.
  FApplication.HandleEvent([this, name] { Press(name); });
  return true;
}

void TForm::Press(const std::string& name) {
  const auto handler = FClickHandlers.find(name);
  if (handler == FClickHandlers.end()) return;
  // A copy: the handler may close and release this very form.
  const std::function<void()> run = handler->second;
  run();
}

bool TForm::SelectRow(const std::string& grid, int row) {
  if (!FShowing || !HasControl(grid) || !ControlShowing(grid)) return false;
  TControlState& control = Mutable(grid);
  if (!control.Table || !control.Table->Active()) return false;
  // Rows count from 1, as RecNo does; row 0 or a row past the last record is refused.
  if (row < 1 || row > control.Table->RecordCount()) return false;
  // Capturing by reference is fine because HandleEvent runs the lambda before returning.
  FApplication.HandleEvent([&] {
    control.Table->SetRecNo(row);
    Notify(control, TChange::GridCurrent);
  });
  return true;
}

bool TForm::SelectFolder(const std::string& tree, const std::string& folder) {
  if (!FShowing || !HasControl(tree) || !ControlShowing(tree)) return false;
  // EInvalidPath is caught by HandleEvent and shown in the error box; the call still returns true.
  FApplication.HandleEvent([&] { SetSelectedFolder(tree, folder); });
  return true;
}

bool TForm::CloseBox() {
  if (!FShowing || FDef.BorderIcons == TBorderIcons::None) return false;
  FApplication.HandleEvent([this] { Close(); });
  return true;
}

void TForm::OnClick(const std::string& button, std::function<void()> handler) {
  ZASSERT(HasControl(button), "TForm.OnClick: the window has no control of that name");
  // A second registration replaces the earlier handler.
  FClickHandlers[button] = std::move(handler);
}

// ---------------------------------------------------------------------- timer

TTimer::TTimer(TApplication& application, uint32_t interval)
    : FApplication(application), FInterval(interval) {}

TTimer::~TTimer() {
  FApplication.Backend().TimerDestroyed(*this);
}

void TTimer::SetEnabled(bool enabled) {
  if (FEnabled == enabled) return;
  FEnabled = enabled;
  // The backend is told only when the value actually changes; SetInterval behaves the same way.
  FApplication.Backend().TimerChanged(*this);
}

void TTimer::SetInterval(uint32_t interval) {
  if (FInterval == interval) return;
  FInterval = interval;
  FApplication.Backend().TimerChanged(*this);
}

void TTimer::Fire() {
  if (!FEnabled || !OnTimer) return;
  // Running a copy lets the handler reassign or clear OnTimer while it runs.
  const std::function<void()> run = OnTimer;
  FApplication.HandleEvent(run);
}
