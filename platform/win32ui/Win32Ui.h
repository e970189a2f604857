// The native windows of the Win32 window backend, behind an API of our own:
// a top-level window holding labels, buttons, check boxes, edit boxes,
// panels, painted meters and pictures, a report list and a folder tree.
// Includes no platform header, so its .cpp can use <windows.h>.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace W32Ui {

// Colour as Windows holds it (0x00BBGGRR), or one of these.
constexpr uint32_t kDefaultColor = 0x20000000;
constexpr uint32_t kButtonFace = 0xFF00000F;

// Pixels: a report list's rows, a tree's indent per level.
constexpr int kRowHeight = 18;
constexpr int kTreeIndent = 19;

enum class TKind { Label, Button, CheckBox, Edit, Panel, Picture, Meter, Gauge, List, Tree };

struct TStyle {
  std::string FontName;  // empty: the window's font
  int FontSize = 0;      // points; 0: the window's
  bool Bold = false;
  uint32_t FontColor = kDefaultColor;
  uint32_t ForeColor = kDefaultColor;  // filled part of meters
  uint32_t BackColor = kDefaultColor;
  bool WordWrap = false;
  bool Centered = false;
  bool ReadOnly = false;
  bool Checked = false;
  bool AutoSize = false;  // labels grow to their text
  bool Default = false;   // the button Enter presses
  std::string Suffix;     // after a gauge's percentage
};

// Makes the common controls and our window classes known, before the first
// window; calling it again does no harm.
void Initialise();

using TItem = intptr_t;  // a tree node

// The window property that holds, on a top-level window and on each of its
// controls, a pointer to its name (a const std::string): what tools and
// tests find them by.
constexpr wchar_t kNameProperty[] = L"ZelvoraName";

class TWindow {
 public:
  // A hidden window whose client area is `width` x `height`, no minimise or
  // maximise box; `closeBox` gives it the system menu and its close box.
  TWindow(const std::string& name, const std::string& caption, int width, int height,
          bool closeBox, bool stayOnTop, const std::string& fontName, int fontSize);
  ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  // A control at a rectangle of `parent` (0: the client area, else a panel's
  // id); gives its id.
  int Add(const std::string& name, TKind kind, int parent, int left, int top, int width,
          int height, const TStyle& style);
  void SetText(int id, const std::string& text);
  void SetVisible(int id, bool visible);
  void Move(int id, int left, int top);
  void SetMeter(int id, int position, int maximum);

  // Report list: column titles and widths scaled to the list's width; rows
  // of cells with one background colour each; `current` from 0, -1 for none.
  void SetColumns(int id, const std::vector<std::string>& titles, const std::vector<int>& widths);
  void SetRows(int id, const std::vector<std::vector<std::string>>& cells,
               const std::vector<uint32_t>& colors, int current);
  void SetCurrentRow(int id, int current);

  // Tree: nodes with a button until their children are read, each with the
  // system's icon of its kind. `after` a sibling, 0 for the first place.
  enum class TNodeKind { Drive, Folder };
  TItem AddNode(int id, TItem parent, TItem after, const std::string& text, TNodeKind kind);
  void DeleteNode(int id, TItem item);
  std::vector<TItem> Children(int id, TItem parent) const;  // parent 0: the roots
  std::string NodeText(int id, TItem item) const;
  void SetHasChildren(int id, TItem item, bool hasChildren);
  void Expand(int id, TItem item);
  void SelectNode(int id, TItem item);

  // Centred on the work area.
  void Show();
  void Hide();

  // Events of the user; none while the program itself changes a control.
  std::function<void()> OnCloseBox;
  std::function<void(int id)> OnClick;
  std::function<void(int id, const std::string& text)> OnTextEdited;
  std::function<void(int id, int row)> OnRowSelected;
  std::function<void(int id, TItem item)> OnExpanding;
  std::function<void(int id, TItem item)> OnNodeSelected;

  struct TControl;
  // The window procedure's entry into this window (panels share it).
  intptr_t Handle(void* window, unsigned message, uintptr_t wParam, intptr_t lParam, bool& done);

 private:
  TControl& Control(int id) const;
  intptr_t Notify(intptr_t lParam, bool& done);
  intptr_t ControlColor(uintptr_t wParam, intptr_t lParam, bool& done);
  TControl* ControlOf(void* window) const;
  void* FontFor(const TStyle& style);
  void FitLabel(TControl& control);
  void FitColumns(TControl& control);
  void Paint(void* window, void* dc, TControl& control);
  std::pair<int, int> NodeIcons(TNodeKind kind);

  std::string FName;
  void* FWindow = nullptr;
  void* FFont = nullptr;
  std::string FFontName;
  int FFontSize = 0;
  std::vector<std::unique_ptr<void, void (*)(void*)>> FGdiObjects;
  std::map<int, std::unique_ptr<TControl>> FControls;
  bool FUpdating = false;
  // The shell's icons of tree nodes, by kind, and its image list they index.
  std::map<TNodeKind, std::pair<int, int>> FNodeIcons;
  void* FSystemImages = nullptr;
};

// A hidden window that owns one-shot timers and runs the message loop.
class TPump {
 public:
  TPump();
  ~TPump();
  TPump(const TPump&) = delete;
  TPump& operator=(const TPump&) = delete;

  // Calls `onTimer(id)` once after `milliseconds`, unless stopped first.
  void StartTimer(uintptr_t id, uint32_t milliseconds);
  void StopTimer(uintptr_t id);
  std::function<void(uintptr_t id)> OnTimer;

  // Handles the pending messages and returns.
  void ProcessMessages();
  // Waits for one message and handles it; false when the queue says quit.
  bool HandleOne();

  void TimerMessage(uintptr_t id);

 private:
  void* FWindow = nullptr;
};

enum class TIcon { Stop, Warning, Information };
// Modal, with an OK button, owned by the active window.
void ShowMessage(const std::string& title, const std::string& text, TIcon icon);

}  // namespace W32Ui
