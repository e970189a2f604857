/*
 * Reads and drives the windows of the Win32 backend by the name the backend attaches to each as a
 * window property pointing at a std::string. A form is looked up among the calling thread's
 * top-level windows, its controls among all its descendants that carry a name, sorted by control
 * id. Readers return structures whose Found stays false when nothing matches; drivers send the
 * messages a user's action would cause and then Pump, so the handlers have run before the call
 * returns. Every call works on windows of the calling thread only.
 */
#include "tests/support/win32/NativeProbe.h"

#include <windows.h>
// The common controls need the types of <windows.h> first.
#include <commctrl.h>

#include <algorithm>
#include <cctype>

#include "platform/win32/Utf16.h"
#include "platform/win32ui/Win32Ui.h"

namespace NativeProbe {

namespace {

const std::string* NameOf(HWND window) {
  // Null for a window the backend gave no name.
  return static_cast<const std::string*>(GetPropW(window, W32Ui::kNameProperty));
}

// Returning FALSE ends the enumeration at the first window of that name; the LPARAM carries the
// wanted name and the result.
BOOL CALLBACK FindTopLevel(HWND window, LPARAM found) {
  auto* search = reinterpret_cast<std::pair<const std::string*, HWND>*>(found);
  const std::string* name = NameOf(window);
  if (!name || *name != *search->first) return TRUE;
  search->second = window;
  return FALSE;
}

HWND TopLevel(const std::string& form) {
  std::pair<const std::string*, HWND> search{&form, nullptr};
  // Only this thread's top-level windows are searched, so a form made on another thread is not
  // found.
  EnumThreadWindows(GetCurrentThreadId(), FindTopLevel, LPARAM(&search));
  return search.second;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM found) {
  // EnumChildWindows descends into grandchildren too, so controls inside panels are collected;
  // unnamed windows are skipped.
  if (NameOf(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// Every named control of the form, panels' children too, in the order they
// were made.
std::vector<HWND> Children(const std::string& form) {
  std::vector<HWND> children;
  if (HWND top = TopLevel(form)) EnumChildWindows(top, CollectChild, LPARAM(&children));
  // std::sort is not stable, so controls sharing an id come in no fixed order.
  std::sort(children.begin(), children.end(),
            [](HWND a, HWND b) { return GetDlgCtrlID(a) < GetDlgCtrlID(b); });
  return children;
}

HWND ControlWindow(const std::string& form, const std::string& name) {
  for (HWND child : Children(form))
    if (*NameOf(child) == name) return child;
  return nullptr;
}

std::string TextOf(HWND window) {
  // One more element for the terminator; the resize keeps only the characters actually copied.
  std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, &text[0], int(text.size()))));
  return Utf8Of(text);
}

// In lower case: the system gives its classes' names in its own case.
std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  // Names longer than 63 characters are cut short.
  GetClassNameW(window, name, 64);
  std::string text = Utf8Of(name);
  // Lowered byte by byte, so "Button" becomes "button".
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// DrawText's rectangle for the text at the window's font, at most `width`
// wide when wrapping.
SIZE TextExtent(HWND window, const std::wstring& text, int width, UINT format) {
  HDC dc = GetDC(window);
  // Selecting the control's own font makes the sizes match what it draws; the old object is put
  // back before the DC is released.
  HGDIOBJ old = SelectObject(dc, HFONT(SendMessageW(window, WM_GETFONT, 0, 0)));
  RECT bounds{0, 0, width, 0};
  // DT_CALCRECT only measures: with width 0 and no wrapping the rectangle grows to the widest
  // line, with DT_WORDBREAK it keeps the width and grows in height; DT_NOPREFIX counts an
  // ampersand as a character.
  DrawTextW(dc, text.c_str(), int(text.size()), &bounds, format | DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top};
}

void MeasureText(HWND window, const RECT& client, TControlInfo& info) {
  const std::wstring text = WideOf(info.Text);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  if (text.empty()) return;
  if (info.ClassName == "static") {
    // Only SS_LEFT labels are measured wrapped at the client width, and their NeededWidth stays 0
    // since their width is the control's own.
    const bool wraps = (style & SS_TYPEMASK) == SS_LEFT;
    const SIZE size = wraps ? TextExtent(window, text, client.right, DT_WORDBREAK)
                            : TextExtent(window, text, 0, 0);
    info.NeededWidth = wraps ? 0 : size.cx;
    info.NeededHeight = size.cy;
  } else if (info.ClassName == "button") {
    const SIZE size = TextExtent(window, text, 0, DT_SINGLELINE);
    const bool checkBox = (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
    // A check box adds the check mark's width plus 4; a push button adds 4 on each side, so text
    // 50 wide needs 58.
    const int frame = checkBox ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 2 * 4;
    info.NeededWidth = size.cx + frame;
    info.NeededHeight = size.cy;
  } else if (info.ClassName == "edit") {
    const SIZE size = TextExtent(window, text, 0, DT_SINGLELINE);
    info.NeededWidth = size.cx + 4;  // the margins inside the box
    info.NeededHeight = size.cy;
  }
}

void ReadNodes(HWND tree, HTREEITEM first, std::vector<TNode>& nodes) {
  // Depth first: each node's children are read before its next sibling, and only those already in
  // the tree appear.
  for (HTREEITEM item = first; item; item = TreeView_GetNextSibling(tree, item)) {
    wchar_t text[MAX_PATH + 1] = {};
    TVITEMW read = {};
    read.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE;
    read.hItem = item;
    read.pszText = text;
    // One less than the buffer, so a cut text still ends in the zeroed last element.
    read.cchTextMax = MAX_PATH;
    read.stateMask = TVIS_SELECTED | TVIS_EXPANDED;
    SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&read));
    TNode node;
    node.Text = Utf8Of(text);
    // An icon needs both an image index of 0 or more and a normal image list on the tree.
    node.HasIcon = read.iImage >= 0 && TreeView_GetImageList(tree, TVSIL_NORMAL) != nullptr;
    node.Selected = (read.state & TVIS_SELECTED) != 0;
    node.Expanded = (read.state & TVIS_EXPANDED) != 0;
    ReadNodes(tree, TreeView_GetChild(tree, item), node.Children);
    nodes.push_back(std::move(node));
  }
}

HTREEITEM FindNode(HWND tree, HTREEITEM first, const std::string& text) {
  for (HTREEITEM item = first; item; item = TreeView_GetNextSibling(tree, item)) {
    wchar_t buffer[MAX_PATH + 1] = {};
    TVITEMW read = {};
    read.mask = TVIF_TEXT;
    read.hItem = item;
    read.pszText = buffer;
    read.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&read));
    // Only `first` and its siblings are compared; the search does not descend.
    if (Utf8Of(buffer) == text) return item;
  }
  return nullptr;
}

}  // namespace

TWindowInfo Window(const std::string& form) {
  TWindowInfo info;
  HWND window = TopLevel(form);
  // Found stays false and the other fields keep their defaults.
  if (!window) return info;
  info.Found = true;
  info.Caption = TextOf(window);
  RECT client;
  GetClientRect(window, &client);
  info.ClientWidth = client.right;
  info.ClientHeight = client.bottom;
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  // WS_CAPTION is two style bits, so both must be set for a title bar.
  info.TitleBar = (style & WS_CAPTION) == WS_CAPTION;
  info.SystemMenu = (style & WS_SYSMENU) != 0;
  info.MinimiseBox = (style & WS_MINIMIZEBOX) != 0;
  info.MaximiseBox = (style & WS_MAXIMIZEBOX) != 0;
  info.SizingBorder = (style & WS_THICKFRAME) != 0;
  info.TopMost = (exStyle & WS_EX_TOPMOST) != 0;
  // IsWindowVisible also needs every parent visible; a top-level window has none.
  info.Visible = IsWindowVisible(window) != 0;
  return info;
}

std::vector<std::string> ControlNames(const std::string& form) {
  std::vector<std::string> names;
  for (HWND child : Children(form)) names.push_back(*NameOf(child));
  return names;
}

TControlInfo Control(const std::string& form, const std::string& name) {
  TControlInfo info;
  HWND window = ControlWindow(form, name);
  if (!window) return info;
  info.Found = true;
  info.ClassName = ClassOf(window);
  info.Text = TextOf(window);
  RECT rect, client, parentClient;
  GetWindowRect(window, &rect);
  // The two corners, in screen coordinates, mapped into the parent's client coordinates.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  GetClientRect(window, &client);
  GetClientRect(GetParent(window), &parentClient);
  info.Left = rect.left;
  info.Top = rect.top;
  info.Width = rect.right - rect.left;
  info.Height = rect.bottom - rect.top;
  info.ParentWidth = parentClient.right;
  info.ParentHeight = parentClient.bottom;
  // The control's own style bit only, so a control on a hidden panel still counts as visible.
  info.Visible = (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
  info.Focused = GetFocus() == window;
  // The client width is the width a word-wrapped label is measured at.
  MeasureText(window, client, info);
  return info;
}

void Click(const std::string& form, const std::string& button) {
  // BM_CLICK makes the button press and release itself, so its parent gets the same notification a
  // mouse click gives.
  SendMessageW(ControlWindow(form, button), BM_CLICK, 0, 0);
  Pump();
}

void Focus(const std::string& form, const std::string& name) {
  SetFocus(ControlWindow(form, name));
  Pump();
}

void CloseBox(const std::string& form) {
  // The system command the close box sends, so the form's close handling runs as for a user.
  SendMessageW(TopLevel(form), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
}

std::vector<TNode> Tree(const std::string& form, const std::string& tree) {
  std::vector<TNode> nodes;
  HWND window = ControlWindow(form, tree);
  if (window) ReadNodes(window, TreeView_GetRoot(window), nodes);
  return nodes;
}

bool SelectNode(const std::string& form, const std::string& tree,
                const std::vector<std::string>& path) {
  HWND window = ControlWindow(form, tree);
  if (!window) return false;
  HTREEITEM item = nullptr;
  for (const std::string& part : path) {
    if (item) {
      // Expanding before looking lets a tree that adds children when a node opens fill them in
      // first.
      TreeView_Expand(window, item, TVE_EXPAND);  // read when it opens
      Pump();
    }
    // The first part is looked for among the roots, each later one among the previous match's
    // children.
    item = FindNode(window, item ? TreeView_GetChild(window, item) : TreeView_GetRoot(window),
                    part);
    if (!item) return false;
  }
  // Selecting through the tree raises the same selection notifications a click does.
  TreeView_SelectItem(window, item);
  Pump();
  return true;
}

std::vector<std::vector<std::string>> Rows(const std::string& form, const std::string& list) {
  HWND window = ControlWindow(form, list);
  std::vector<std::vector<std::string>> rows;
  if (!window) return rows;
  // The column count comes from the header; a list without columns gives rows with no cells.
  const int columns = Header_GetItemCount(ListView_GetHeader(window));
  for (int row = 0; row < ListView_GetItemCount(window); ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < columns; ++column) {
      wchar_t text[256] = {};
      LVITEMW item = {};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = 256;
      // wParam names the row, iSubItem the column; a cell longer than 255 characters is cut.
      SendMessageW(window, LVM_GETITEMTEXTW, row, LPARAM(&item));
      cells.push_back(Utf8Of(text));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

int SelectedRow(const std::string& form, const std::string& list) {
  HWND window = ControlWindow(form, list);
  // Starting from -1 finds the first selected row, or -1 when none is.
  return window ? ListView_GetNextItem(window, -1, LVNI_SELECTED) : -1;
}

void SelectRow(const std::string& form, const std::string& list, int row) {
  HWND window = ControlWindow(form, list);
  // Mask and state both hold the two flags, so both are set and no other state bit changes.
  ListView_SetItemState(window, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Pump();
}

void Pump() {
  MSG message;
  // Handles everything queued without waiting, including messages posted by the handlers it runs,
  // and returns once the queue is empty.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace NativeProbe
