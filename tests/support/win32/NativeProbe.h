// The native windows of the Win32 window backend as the tests see them: found
// by the names of their forms and controls, read and driven through the
// system's own messages, as a user's clicks and the system would. Includes no
// platform header, so tests of the forms can use it.
#pragma once

#include <string>
#include <vector>

namespace NativeProbe {

struct TWindowInfo {
  bool Found = false;
  std::string Caption;
  int ClientWidth = 0, ClientHeight = 0;
  bool TitleBar = false, SystemMenu = false, MinimiseBox = false, MaximiseBox = false;
  bool SizingBorder = false, TopMost = false, Visible = false;
};

struct TControlInfo {
  bool Found = false;
  std::string ClassName;  // in lower case: "static", "button", "edit", ...
  std::string Text;
  int Left = 0, Top = 0, Width = 0, Height = 0;  // in its parent's client area
  int ParentWidth = 0, ParentHeight = 0;          // the parent's client area
  // The room its text needs at the control's font: one line per line of the
  // text, or the height of the text wrapped at its width for a word-wrapped
  // label; for a button, its bevel; for a check box, the box.
  int NeededWidth = 0, NeededHeight = 0;
  bool Visible = false;  // itself shown, whatever its parents
  bool Focused = false;
};

struct TNode {
  std::string Text;
  bool HasIcon = false;
  bool Selected = false;
  bool Expanded = false;
  std::vector<TNode> Children;  // as far as they were read
};

// The shown or hidden top-level window of the form of that name.
TWindowInfo Window(const std::string& form);
// The names of its controls, in the order they were made.
std::vector<std::string> ControlNames(const std::string& form);
TControlInfo Control(const std::string& form, const std::string& name);

// A click on a button, as the mouse's (a programmatic BM_CLICK).
void Click(const std::string& form, const std::string& button);
void Focus(const std::string& form, const std::string& name);
// The title bar's close box.
void CloseBox(const std::string& form);

std::vector<TNode> Tree(const std::string& form, const std::string& tree);
// Selects the node at `path` (texts from a root), as the user's click does.
bool SelectNode(const std::string& form, const std::string& tree,
                const std::vector<std::string>& path);

// A report list's rows of cells, and its selected row (-1: none).
std::vector<std::vector<std::string>> Rows(const std::string& form, const std::string& list);
int SelectedRow(const std::string& form, const std::string& list);
// Selects a row, as the user's click does.
void SelectRow(const std::string& form, const std::string& list, int row);

// Handles what is queued for this thread's windows.
void Pump();

}  // namespace NativeProbe
