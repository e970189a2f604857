/*
 * Puts a thin layer over the Win32 API: one top-level window per TWindow with child controls keyed
 * by integer ids, a message-only pump window for one-shot timers, and a message box. Initialise
 * must run first, since it registers both window classes. Each class stores its C++ owner in
 * GWLP_USERDATA at WM_NCCREATE. WindowProc hands each message of the top-level window, and of the
 * panel, picture and meter controls made from the same class, to TWindow::Handle. Handle answers
 * colours, painting and notifications and forwards clicks, edits, row selections and tree
 * expansion to the owner's callbacks. FUpdating is set around the changes the code makes itself,
 * so the notifications those raise are not reported as the user's.
 */
#include "platform/win32ui/Win32Ui.h"

#include <windows.h>
// The common controls and the shell need the types of <windows.h> first.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/win32/Utf16.h"

namespace W32Ui {

namespace {

const wchar_t kWindowClass[] = L"ZelvoraWindow";
const wchar_t kPumpClass[] = L"ZelvoraPump";

HWND Hwnd(void* window) {
  return static_cast<HWND>(window);
}

COLORREF ColorOf(uint32_t color, int systemColor) {
  // Two sentinel values pick system colours: kDefaultColor gives the caller's systemColor and
  // kButtonFace the button face. Any other value keeps its low 24 bits as a COLORREF, laid out
  // 0x00BBGGRR.
  if (color == kDefaultColor) return GetSysColor(systemColor);
  if (color == kButtonFace) return GetSysColor(COLOR_BTNFACE);
  return COLORREF(color & 0xFFFFFF);
}

std::string TextOf(HWND window) {
  // Sized to the length plus one for the terminator, then cut to the count GetWindowTextW copied.
  std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, &text[0], int(text.size()))));
  return Utf8Of(text);
}

// Edit boxes break lines only at "\r\n".
std::string WithCrLf(const std::string& text) {
  // Example: "a\nb" becomes "a\r\nb".
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE comes among the first messages and carries the pointer given to CreateWindowExW.
  // Storing the owner then lets Handle see the later messages; earlier ones, and those Handle
  // leaves undone, go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<TWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner) {
    bool done = false;
    const intptr_t result = owner->Handle(window, message, wParam, lParam, done);
    if (done) return result;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Tab, Enter and Space work in our windows as in dialog boxes.
void Dispatch(MSG* message) {
  HWND root = message->hwnd ? GetAncestor(message->hwnd, GA_ROOT) : nullptr;
  wchar_t className[32] = {};
  // Only messages of windows whose root has our class go through IsDialogMessageW. A class name
  // longer than the buffer is cut and fails the comparison.
  if (root && GetClassNameW(root, className, 32) && std::wstring(className) == kWindowClass &&
      IsDialogMessageW(root, message))
    return;
  TranslateMessage(message);
  DispatchMessageW(message);
}

LRESULT CALLBACK PumpProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
  }
  if (message == WM_TIMER) {
    // The timer is killed before the owner is called, so a handler that starts the same id again
    // gets a timer that stays.
    KillTimer(window, wParam);  // one-shot
    if (auto* pump = reinterpret_cast<TPump*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      pump->TimerMessage(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // As a class background, a system colour index plus one stands for that colour's brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);  // a second registration fails harmlessly
}

HFONT NewFont(const std::string& name, int points, bool bold) {
  HDC screen = GetDC(nullptr);
  // Points become pixels, and the negative height asks for the character height without internal
  // leading: 9 points at 96 dpi gives -MulDiv(9, 96, 72) = -12.
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, WideOf(name).c_str());
}

void DeleteGdiObject(void* object) {
  DeleteObject(static_cast<HGDIOBJ>(object));
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  SetDCBrushColor(dc, color);
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

COLORREF Blend(COLORREF from, COLORREF to, int step, int steps) {
  // Linear mix per channel in integer arithmetic: from 0 to 200 at step 1 of 4 gives 50. A steps
  // value below 1 counts as 1, so nothing is divided by zero.
  auto mix = [&](int a, int b) { return a + (b - a) * step / std::max(steps, 1); };
  return RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
             mix(GetBValue(from), GetBValue(to)));
}

// Fills `region` (then freed) row by row, or column by column, from one
// colour through a middle one to a last.
void FillGradient(HDC dc, HRGN region, const RECT& box, bool across, COLORREF first,
                  COLORREF middle, COLORREF last) {
  // The region clips the one-pixel lines to its shape. With 10 steps, half is 5: step 4 is four
  // fifths of the way to middle, and step 5 is middle itself.
  SelectClipRgn(dc, region);
  const int steps = across ? box.right - box.left : box.bottom - box.top;
  for (int step = 0; step < steps; ++step) {
    const int half = steps / 2;
    const COLORREF color = step < half ? Blend(first, middle, step, half)
                                       : Blend(middle, last, step - half, steps - half);
    const RECT line = across ? RECT{box.left + step, box.top, box.left + step + 1, box.bottom}
                             : RECT{box.left, box.top + step, box.right, box.top + step + 1};
    FillSolid(dc, line, color);
  }
  SelectClipRgn(dc, nullptr);
  // Clipping is cleared before the region is deleted, and this call deletes the region it was
  // given.
  DeleteObject(region);
}

// A database drum with two bands.
void PaintDrum(HDC dc, const RECT& box) {
  // The lid is a fifth of the box's height. The body runs between the lid's and the base's centre
  // lines and is joined with the bottom ellipse before the fill across.
  const int lid = (box.bottom - box.top) / 5;
  HRGN body = CreateRectRgn(box.left, box.top + lid / 2, box.right, box.bottom - lid / 2);
  HRGN base = CreateEllipticRgn(box.left, box.bottom - lid, box.right + 1, box.bottom + 1);
  CombineRgn(body, body, base, RGN_OR);
  DeleteObject(base);
  FillGradient(dc, body, box, true, RGB(170, 190, 215), RGB(235, 240, 248), RGB(140, 160, 190));
  SetDCPenColor(dc, RGB(60, 75, 105));
  MoveToEx(dc, box.left, box.top + lid / 2, nullptr);
  LineTo(dc, box.left, box.bottom - lid / 2);
  MoveToEx(dc, box.right - 1, box.top + lid / 2, nullptr);
  LineTo(dc, box.right - 1, box.bottom - lid / 2);
  // Arcs run anticlockwise from the left end: the lower half of each ellipse.
  const int middle = lid / 2;
  Arc(dc, box.left, box.bottom - lid, box.right, box.bottom, box.left, box.bottom - middle,
      box.right, box.bottom - middle);
  for (int band = 1; band <= 2; ++band) {
    // The two bands lie at a third and two thirds of the height left above the lid.
    const int y = box.top + band * (box.bottom - box.top - lid) / 3;
    Arc(dc, box.left, y, box.right, y + lid, box.left, y + middle, box.right, y + middle);
  }
  SetDCBrushColor(dc, RGB(220, 228, 240));
  // Drawn last, over the body, with the DC pen and brush that PaintPicture selected.
  Ellipse(dc, box.left, box.top, box.right, box.top + lid);
}

void PaintArrow(HDC dc, int x, int top, int length) {
  // The shaft is half as wide as the head and takes 55% of the length. Example: length 40 gives a
  // head 20 wide and a shaft 10 wide and 22 long.
  const int half = length / 4, shaft = length * 55 / 100;
  const POINT arrow[] = {{x - half / 2, top},         {x + half / 2, top},
                         {x + half / 2, top + shaft}, {x + half, top + shaft},
                         {x, top + length},           {x - half, top + shaft},
                         {x - half / 2, top + shaft}};
  SetDCPenColor(dc, RGB(20, 90, 30));
  SetDCBrushColor(dc, RGB(90, 200, 90));
  Polygon(dc, arrow, 7);
}

// A closed archive box with a zip running down its front.
void PaintArchive(HDC dc, const RECT& box) {
  FillGradient(dc, CreateRoundRectRgn(box.left, box.top, box.right + 1, box.bottom + 1, 8, 8),
               box, false, RGB(250, 215, 120), RGB(232, 188, 90), RGB(215, 160, 60));
  SetDCPenColor(dc, RGB(110, 75, 20));
  // The null brush leaves the gradient showing inside the outline.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, box.left, box.top, box.right, box.bottom, 8, 8);
  SelectObject(dc, oldBrush);
  const int x = (box.left + box.right) / 2;
  SetDCPenColor(dc, RGB(90, 90, 90));
  // Zip teeth every 4 pixels, keeping 4 pixels clear at top and bottom.
  for (int y = box.top + 4; y < box.bottom - 4; y += 4) {
    MoveToEx(dc, x - 3, y, nullptr);
    LineTo(dc, x + 4, y);
  }
  SetDCBrushColor(dc, RGB(120, 120, 120));
  Rectangle(dc, x - 4, box.bottom - 12, x + 4, box.bottom - 4);
}

// The left panel's picture: a database drum, an arrow and an archive box on a
// dark blue ground.
void PaintPicture(HDC dc, const RECT& area) {
  // GetClientRect starts at 0,0, so right and bottom are the width and height. Every part is
  // placed as a fraction of them and scales with the control.
  const int w = area.right, h = area.bottom;
  for (int y = 0; y < h; ++y)
    FillSolid(dc, RECT{0, y, w, y + 1}, Blend(RGB(43, 53, 77), RGB(95, 125, 170), y, h));
  // The DC pen and brush are selected so that the colour set by SetDCPenColor and SetDCBrushColor
  // in the parts takes effect; the old pen and brush are put back afterwards.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(DC_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(DC_BRUSH));
  PaintDrum(dc, RECT{w / 4, h * 8 / 100, w * 3 / 4, h * 36 / 100});
  PaintArrow(dc, w / 2, h * 40 / 100, h * 18 / 100);
  PaintArchive(dc, RECT{w * 22 / 100, h * 62 / 100, w * 78 / 100, h * 84 / 100});
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// The shell's small icon of a drive or of any folder, as an index into the
// system's image list. Folders are not looked at on disk: every one gets the
// folder icon (closed, or open when `open`).
int SystemIcon(TWindow::TNodeKind kind, bool open, HIMAGELIST* list) {
  SHFILEINFOW info = {};
  UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
  // For a drive the shell looks at "C:\" itself. For a folder, SHGFI_USEFILEATTRIBUTES makes it
  // answer from the attribute alone, so the name need not exist.
  const wchar_t* path = L"C:\\";
  DWORD attributes = 0;
  if (kind == TWindow::TNodeKind::Folder) {
    path = L"folder";
    attributes = FILE_ATTRIBUTE_DIRECTORY;
    flags |= SHGFI_USEFILEATTRIBUTES;
  }
  // With SHGFI_SYSICONINDEX the result is the system image list's handle, or 0 on failure, which
  // gives -1 here.
  const DWORD_PTR images = SHGetFileInfoW(path, attributes, &info, sizeof(info), flags);
  if (list && images) *list = reinterpret_cast<HIMAGELIST>(images);
  return images ? info.iIcon : -1;
}

}  // namespace

void Initialise() {
  INITCOMMONCONTROLSEX controls = {
      sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterWindowClass(kWindowClass, WindowProc);
  RegisterWindowClass(kPumpClass, PumpProc);
}

// Per-control state kept beside the native window: the text last set, the meter's position and
// maximum (100 until SetMeter), the relative column widths, and the row ground colours used when
// the list is drawn. Font is the window's shared font or one created for this control.
struct TWindow::TControl {
  std::string Name;
  int Id = 0;
  int Parent = 0;
  TKind Kind = TKind::Label;
  HWND Window = nullptr;
  TStyle Style;
  int Width = 0, Height = 0;
  HFONT Font = nullptr;
  HBRUSH Back = nullptr;  // owned by the window's GDI objects
  std::string Text;
  int Position = 0, Maximum = 100;
  std::vector<int> Widths;
  std::vector<COLORREF> RowColors;
};

namespace {

// A raised frame whose caption, if any, stands in its middle.
void PaintPanel(HDC dc, RECT area, const TWindow::TControl& control) {
  const std::wstring text = WideOf(control.Text);
  // A BackColor left at its default gives the button face.
  FillSolid(dc, area, ColorOf(control.Style.BackColor, COLOR_BTNFACE));
  DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
  SetTextColor(dc, ColorOf(control.Style.FontColor, COLOR_BTNTEXT));
  DrawTextW(dc, text.c_str(), int(text.size()), &area,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// A bar filled to position / maximum; a gauge writes the percentage across it.
void PaintMeter(HDC dc, const RECT& area, const TWindow::TControl& control) {
  RECT inner{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
  const int innerWidth = std::max(0, int(inner.right - inner.left));
  // Computed in 64 bits so that width times position cannot overflow, then clamped to the bar. A
  // maximum of 0 or less leaves the bar empty. Example: width 200 and position 30 of 120 fill 50
  // pixels.
  const int64_t filledWidth =
      control.Maximum > 0
          ? std::clamp<int64_t>(int64_t(innerWidth) * control.Position / control.Maximum, 0,
                                innerWidth)
          : 0;
  const RECT filled{inner.left, inner.top, inner.left + int(filledWidth), inner.bottom};
  const RECT empty{filled.right, inner.top, inner.right, inner.bottom};
  FillSolid(dc, empty, ColorOf(control.Style.BackColor, COLOR_WINDOW));
  FillSolid(dc, filled, ColorOf(control.Style.ForeColor, COLOR_HIGHLIGHT));
  FrameRect(dc, &area, GetSysColorBrush(COLOR_BTNSHADOW));
  if (control.Kind == TKind::Gauge) {
    // The text is light over the filled part and dark over the rest.
    const int percent =
        control.Maximum > 0
            ? int(std::clamp<int64_t>(int64_t(control.Position) * 100 / control.Maximum, 0, 100))
            : 0;
    // Example: position 30 of 120 shows "25" followed by the suffix.
    const std::wstring label = std::to_wstring(percent) + WideOf(control.Style.Suffix);
    // The label is drawn twice over the whole bar, each time clipped to one part, so its letters
    // change colour where the fill ends; SaveDC and RestoreDC undo the clip.
    for (const auto& part :
         {std::make_pair(filled, RGB(255, 255, 255)), std::make_pair(empty, RGB(0, 0, 0))}) {
      const int saved = SaveDC(dc);
      IntersectClipRect(dc, part.first.left, part.first.top, part.first.right, part.first.bottom);
      SetTextColor(dc, part.second);
      DrawTextW(dc, label.c_str(), int(label.size()), &inner,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      RestoreDC(dc, saved);
    }
  }
}

}  // namespace

// ------------------------------------------------------------------- window

TWindow::TWindow(const std::string& name, const std::string& caption, int width, int height,
                 bool closeBox, bool stayOnTop, const std::string& fontName, int fontSize)
    : FName(name), FFontName(fontName), FFontSize(fontSize) {
  // The style has no sizing frame or maximize box. AdjustWindowRectEx turns the requested client
  // size into the outer size, so width and height are the client area's.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | (closeBox ? WS_SYSMENU : 0);
  const DWORD exStyle = WS_EX_CONTROLPARENT | (stayOnTop ? WS_EX_TOPMOST : 0);
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  FFont = NewFont(fontName, fontSize, false);
  FGdiObjects.emplace_back(FFont, DeleteGdiObject);
  // Passing this as the creation parameter is what lets WindowProc store the owner at WM_NCCREATE.
  FWindow = CreateWindowExW(exStyle, kWindowClass, WideOf(caption).c_str(), style, CW_USEDEFAULT,
                            CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
  // Each window and control carries a pointer to its name under kNameProperty; the destructor
  // removes these properties.
  SetPropW(Hwnd(FWindow), kNameProperty, const_cast<std::string*>(&FName));
}

TWindow::~TWindow() {
  // Messages sent while the window goes away find no owner any more.
  HWND window = Hwnd(FWindow);
  // Handle checks FWindow, so it returns at once for the messages DestroyWindow sends.
  FWindow = nullptr;
  if (!window) return;
  for (const auto& entry : FControls) RemovePropW(entry.second->Window, kNameProperty);
  RemovePropW(window, kNameProperty);
  // Destroying the top-level window destroys its child controls with it.
  DestroyWindow(window);
}

TWindow::TControl& TWindow::Control(int id) const {
  // at throws for an unknown id.
  return *FControls.at(id);
}

TWindow::TControl* TWindow::ControlOf(void* window) const {
  // Linear search by native handle. It gives null for the top-level window and for windows that
  // are not controls, which is how Handle tells its own drawn controls apart.
  for (const auto& entry : FControls)
    if (entry.second->Window == window) return entry.second.get();
  return nullptr;
}

void* TWindow::FontFor(const TStyle& style) {
  // A style naming no font, no size and no bold shares the window's font. Otherwise a new font is
  // made, taking any unset name or size from the window, and it is kept until the window goes.
  if (style.FontName.empty() && style.FontSize <= 0 && !style.Bold) return FFont;
  HFONT font = NewFont(style.FontName.empty() ? FFontName : style.FontName,
                       style.FontSize > 0 ? style.FontSize : FFontSize, style.Bold);
  FGdiObjects.emplace_back(font, DeleteGdiObject);
  return font;
}

int TWindow::Add(const std::string& name, TKind kind, int parent, int left, int top, int width,
                 int height, const TStyle& style) {
  auto control = std::make_unique<TControl>();
  control->Name = name;
  // From 100: the keyboard's IDOK and IDCANCEL name no control of ours.
  control->Id = int(FControls.size()) + 100;
  control->Parent = parent;
  control->Kind = kind;
  control->Style = style;
  control->Width = width;
  control->Height = height;
  control->Font = static_cast<HFONT>(FontFor(style));
  // A brush is made only for a colour of the control's own; ControlColor otherwise uses the
  // panel's brush or the system's.
  if (style.BackColor != kDefaultColor) {
    control->Back = CreateSolidBrush(ColorOf(style.BackColor, COLOR_BTNFACE));
    FGdiObjects.emplace_back(control->Back, DeleteGdiObject);
  }

  // Panels, pictures, meters and gauges keep our own class, so their WM_PAINT reaches Paint.
  const wchar_t* className = kWindowClass;
  DWORD windowStyle = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  switch (kind) {
    case TKind::Label:
      className = L"STATIC";
      windowStyle |= SS_NOPREFIX | (style.Centered   ? SS_CENTER
                                    : style.WordWrap ? SS_LEFT
                                                     : SS_LEFTNOWORDWRAP);
      break;
    case TKind::Button:
      className = L"BUTTON";
      windowStyle |= WS_TABSTOP | (style.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      break;
    case TKind::CheckBox:
      className = L"BUTTON";
      windowStyle |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case TKind::Edit:
      className = L"EDIT";
      windowStyle |= WS_TABSTOP | ES_AUTOHSCROLL | (style.ReadOnly ? ES_READONLY : 0);
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case TKind::Panel:
      windowStyle |= WS_CLIPCHILDREN;
      exStyle = WS_EX_CONTROLPARENT;  // Tab walks into it
      break;
    case TKind::Picture:
    case TKind::Meter:
    case TKind::Gauge:
      break;
    case TKind::List:
      className = WC_LISTVIEWW;
      windowStyle |= WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                     LVS_NOSORTHEADER;
      break;
    case TKind::Tree:
      className = WC_TREEVIEWW;
      windowStyle |=
          WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
      break;
  }
  // A parent id must already have been added, or Control throws.
  HWND parentWindow = parent ? Control(parent).Window : Hwnd(FWindow);
  // The id given as the HMENU comes back as the control id in WM_COMMAND.
  control->Window = CreateWindowExW(exStyle, className, L"", windowStyle, left, top, width, height,
                                    parentWindow, reinterpret_cast<HMENU>(intptr_t(control->Id)),
                                    GetModuleHandleW(nullptr), this);
  // The name's address stays valid: the TControl lives on the heap, and only the unique_ptr moves
  // into FControls.
  SetPropW(control->Window, kNameProperty, &control->Name);
  // Later controls lie over earlier ones.
  SetWindowPos(control->Window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The control is created without WS_VISIBLE, so nothing needs redrawing yet; it shows only after
  // SetVisible.
  SendMessageW(control->Window, WM_SETFONT, WPARAM(control->Font), FALSE);
  if (kind == TKind::CheckBox)
    SendMessageW(control->Window, BM_SETCHECK, style.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
  if (kind == TKind::List) {
    SendMessageW(control->Window, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // Rows as tall as an image of its small image list (the list frees it).
    SendMessageW(control->Window, LVM_SETIMAGELIST, LVSIL_SMALL,
                 LPARAM(ImageList_Create(1, kRowHeight, ILC_COLOR, 1, 0)));
  }
  if (kind == TKind::Tree) {
    SendMessageW(control->Window, TVM_SETBKCOLOR, 0, RGB(255, 255, 255));
    SendMessageW(control->Window, TVM_SETINDENT, kTreeIndent, 0);
  }
  const int id = control->Id;
  FControls[id] = std::move(control);
  return id;
}

void TWindow::SetText(int id, const std::string& text) {
  TControl& control = Control(id);
  control.Text = text;
  FUpdating = true;
  // FUpdating keeps the EN_CHANGE raised here from reaching OnTextEdited, so only typing is
  // reported.
  SetWindowTextW(control.Window,
                 WideOf(control.Kind == TKind::Edit ? WithCrLf(text) : text).c_str());
  FUpdating = false;
  if (control.Kind == TKind::Label && control.Style.AutoSize) FitLabel(control);
  InvalidateRect(control.Window, nullptr, TRUE);
}

// Labels grow to their text: word-wrapped ones in height only.
void TWindow::FitLabel(TControl& control) {
  HDC dc = GetDC(control.Window);
  HGDIOBJ old = SelectObject(dc, control.Font);
  const std::wstring text = WideOf(control.Text);
  // With word break, the label's width limits the lines and only the height is measured; without
  // it, a width of 0 measures a single line. The label never shrinks below its defined size.
  RECT bounds{0, 0, control.Style.WordWrap ? control.Width : 0, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &bounds,
            DT_CALCRECT | DT_NOPREFIX | (control.Style.WordWrap ? DT_WORDBREAK : 0));
  SelectObject(dc, old);
  ReleaseDC(control.Window, dc);
  const int width =
      control.Style.WordWrap ? control.Width : std::max(control.Width, int(bounds.right));
  SetWindowPos(control.Window, nullptr, 0, 0, width, std::max(control.Height, int(bounds.bottom)),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWindow::SetVisible(int id, bool visible) {
  // SW_SHOWNA shows the control without activating it, so the focus stays where it was.
  ShowWindow(Control(id).Window, visible ? SW_SHOWNA : SW_HIDE);
}

void TWindow::Move(int id, int left, int top) {
  SetWindowPos(Control(id).Window, nullptr, left, top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWindow::SetMeter(int id, int position, int maximum) {
  TControl& control = Control(id);
  control.Position = position;
  control.Maximum = maximum;
  // Drawn at once: the work it measures may keep the queue waiting.
  InvalidateRect(control.Window, nullptr, FALSE);
  UpdateWindow(control.Window);
}

// ---------------------------------------------------------------------- list

void TWindow::SetColumns(int id, const std::vector<std::string>& titles,
                         const std::vector<int>& widths) {
  TControl& control = Control(id);
  // Deleting column 0 until the call fails removes every column.
  while (SendMessageW(control.Window, LVM_DELETECOLUMN, 0, 0)) {
  }
  for (size_t index = 0; index < titles.size(); ++index) {
    std::wstring title = WideOf(titles[index]);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = &title[0];
    // A column with no width given is 50 pixels wide.
    column.cx = index < widths.size() ? widths[index] : 50;
    SendMessageW(control.Window, LVM_INSERTCOLUMNW, index, LPARAM(&column));
  }
  // The widths are kept as proportions for FitColumns.
  control.Widths = widths;
  FitColumns(control);
}

// Spreads the client width in proportion to the widths, and the last column takes what is left, so
// rounding leaves no gap. Widths 1, 1, 2 over 300 pixels give 75, 75 and 150; over 301 they give
// 75, 75 and 151.
void TWindow::FitColumns(TControl& control) {
  int total = 0;
  for (int width : control.Widths) total += width;
  // With no widths, or widths adding up to 0 or less, the columns keep their inserted widths.
  if (total <= 0) return;
  RECT client;
  GetClientRect(control.Window, &client);
  const int available = client.right - client.left;
  int used = 0;
  for (size_t column = 0; column < control.Widths.size(); ++column) {
    const bool last = column + 1 == control.Widths.size();
    const int width = last ? available - used : control.Widths[column] * available / total;
    SendMessageW(control.Window, LVM_SETCOLUMNWIDTH, column, width);
    used += width;
  }
}

void TWindow::SetRows(int id, const std::vector<std::vector<std::string>>& cells,
                      const std::vector<uint32_t>& colors, int current) {
  TControl& control = Control(id);
  // FUpdating keeps the LVN_ITEMCHANGED notifications of the rebuild from reaching OnRowSelected.
  FUpdating = true;
  SendMessageW(control.Window, LVM_DELETEALLITEMS, 0, 0);
  control.RowColors.clear();
  for (size_t row = 0; row < cells.size(); ++row) {
    // A row with no colour given gets the window colour.
    control.RowColors.push_back(
        ColorOf(row < colors.size() ? colors[row] : kDefaultColor, COLOR_WINDOW));
    for (size_t column = 0; column < cells[row].size(); ++column) {
      std::wstring text = WideOf(cells[row][column]);
      LVITEMW item = {};
      item.mask = LVIF_TEXT;
      item.iItem = int(row);
      item.iSubItem = int(column);
      item.pszText = &text[0];
      // Column 0 inserts the row and later columns set its sub-items. LVM_SETITEMTEXTW takes the
      // row in wParam, and LVM_INSERTITEMW reads it from iItem.
      SendMessageW(control.Window, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW,
                   column == 0 ? 0 : row, LPARAM(&item));
    }
  }
  FUpdating = false;
  FitColumns(control);  // a scroll bar may have come or gone
  SetCurrentRow(id, current);
}

void TWindow::SetCurrentRow(int id, int current) {
  TControl& control = Control(id);
  FUpdating = true;
  LVITEMW state = {};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Item -1 clears the selected and focused state of every row. A current index outside the rows
  // then leaves none selected.
  SendMessageW(control.Window, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&state));
  const int count = int(SendMessageW(control.Window, LVM_GETITEMCOUNT, 0, 0));
  if (current >= 0 && current < count) {
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(control.Window, LVM_SETITEMSTATE, current, LPARAM(&state));
    SendMessageW(control.Window, LVM_ENSUREVISIBLE, current, FALSE);
  }
  FUpdating = false;
}

// ---------------------------------------------------------------------- tree

TItem TWindow::AddNode(int id, TItem parent, TItem after, const std::string& text,
                       TNodeKind kind) {
  HWND tree = Control(id).Window;
  const std::pair<int, int> icons = NodeIcons(kind);
  // The shell's image list is attached once it is known and the tree has none yet.
  if (FSystemImages && !SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0))
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(FSystemImages));
  std::wstring name = WideOf(text);
  TVINSERTSTRUCTW insert = {};
  // Parent 0 places the node among the roots, and after 0 puts it first.
  insert.hParent = parent ? reinterpret_cast<HTREEITEM>(parent) : TVI_ROOT;
  insert.hInsertAfter = after ? reinterpret_cast<HTREEITEM>(after) : TVI_FIRST;
  insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  if (icons.first >= 0) {
    insert.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.iImage = icons.first;
    insert.item.iSelectedImage = icons.second;
  }
  insert.item.pszText = &name[0];
  // A cChildren of 1 gives every new node an expand button before its children are read; Populate
  // takes it away from a folder that has none.
  insert.item.cChildren = 1;
  return TItem(SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
}

// The closed and open icons of a node's kind, asked of the shell once.
std::pair<int, int> TWindow::NodeIcons(TNodeKind kind) {
  const auto known = FNodeIcons.find(kind);
  if (known != FNodeIcons.end()) return known->second;
  HIMAGELIST images = nullptr;
  // Only the first call passes the list handle out; both indices are into the system's small image
  // list. A failing shell call gives -1, and AddNode then sets no images.
  const std::pair<int, int> icons{SystemIcon(kind, false, &images), SystemIcon(kind, true, nullptr)};
  if (images) FSystemImages = images;
  FNodeIcons[kind] = icons;
  return icons;
}

void TWindow::DeleteNode(int id, TItem item) {
  // FUpdating keeps a selection change caused by deleting the selected node from being reported.
  FUpdating = true;
  SendMessageW(Control(id).Window, TVM_DELETEITEM, 0, item);
  FUpdating = false;
}

std::vector<TItem> TWindow::Children(int id, TItem parent) const {
  HWND tree = Control(id).Window;
  std::vector<TItem> children;
  // Parent 0 lists the root items.
  TItem child = parent ? TItem(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, parent))
                       : TItem(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  while (child) {
    children.push_back(child);
    child = TItem(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, child));
  }
  return children;
}

std::string TWindow::NodeText(int id, TItem item) const {
  wchar_t buffer[MAX_PATH + 1] = {};
  TVITEMW node = {};
  node.mask = TVIF_TEXT;
  node.hItem = reinterpret_cast<HTREEITEM>(item);
  node.pszText = buffer;
  // Text longer than MAX_PATH characters is cut; the zeroed buffer keeps it terminated.
  node.cchTextMax = MAX_PATH;
  SendMessageW(Control(id).Window, TVM_GETITEMW, 0, LPARAM(&node));
  return Utf8Of(buffer);
}

void TWindow::SetHasChildren(int id, TItem item, bool hasChildren) {
  TVITEMW node = {};
  node.mask = TVIF_CHILDREN;
  node.hItem = reinterpret_cast<HTREEITEM>(item);
  node.cChildren = hasChildren ? 1 : 0;
  SendMessageW(Control(id).Window, TVM_SETITEMW, 0, LPARAM(&node));
}

void TWindow::Expand(int id, TItem item) {
  FUpdating = true;
  SendMessageW(Control(id).Window, TVM_EXPAND, TVE_EXPAND, item);
  FUpdating = false;
}

void TWindow::SelectNode(int id, TItem item) {
  FUpdating = true;
  // FUpdating keeps the TVN_SELCHANGED raised here from reaching OnNodeSelected, so showing the
  // form's folder does not report it back to the form.
  SendMessageW(Control(id).Window, TVM_SELECTITEM, TVGN_CARET, item);
  SendMessageW(Control(id).Window, TVM_ENSUREVISIBLE, 0, item);
  FUpdating = false;
}

// --------------------------------------------------------- window as a whole

void TWindow::Show() {
  RECT work, frame;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(Hwnd(FWindow), &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Centred in the work area, the screen without the taskbar: a work area 0 to 1920 wide and a
  // window 600 wide give a left edge of 660.
  SetWindowPos(Hwnd(FWindow), nullptr, (work.left + work.right - width) / 2,
               (work.top + work.bottom - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(Hwnd(FWindow), SW_SHOW);
  SetForegroundWindow(Hwnd(FWindow));
}

void TWindow::Hide() {
  ShowWindow(Hwnd(FWindow), SW_HIDE);
}

// ------------------------------------------------------------------ messages

intptr_t TWindow::Handle(void* window, unsigned message, uintptr_t wParam, intptr_t lParam,
                         bool& done) {
  if (!FWindow) return 0;  // going away
  HWND hwnd = Hwnd(window);
  switch (message) {
    case WM_CLOSE: {
      // Only the top-level window closes here; a control's WM_CLOSE goes to DefWindowProcW.
      if (hwnd != Hwnd(FWindow)) return 0;
      done = true;
      const auto request = OnCloseBox;  // it may free this window
      if (request) request();
      return 0;
    }
    case DM_GETDEFID: {
      // Enter presses the window's confirming button.
      for (const auto& entry : FControls) {
        // The first control marked Default that the loop finds answers, with DC_HASDEFID in the
        // high word. With none, done stays false and DefWindowProcW answers.
        if (!entry.second->Style.Default) continue;
        done = true;
        return MAKELRESULT(entry.first, DC_HASDEFID);
      }
      return 0;
    }
    case WM_COMMAND: {
      // The keyboard's Enter names the button by its id alone.
      TControl* control = lParam ? ControlOf(reinterpret_cast<void*>(lParam))
                          : FControls.count(LOWORD(wParam)) ? &Control(LOWORD(wParam))
                                                            : nullptr;
      if (!control) return 0;
      const int id = control->Id;
      // A check box's notifications are not reported. An edit box's EN_CHANGE is reported only
      // when SetText did not cause it.
      if (control->Kind == TKind::Button && HIWORD(wParam) == BN_CLICKED) {
        done = true;
        // The callback is copied first, as with OnCloseBox, so it stays alive while it runs even
        // if the handler frees this window.
        const auto click = OnClick;
        if (click) click(id);
      } else if (control->Kind == TKind::Edit && HIWORD(wParam) == EN_CHANGE && !FUpdating) {
        done = true;
        const auto edited = OnTextEdited;
        if (edited) edited(id, TextOf(control->Window));
      }
      return 0;
    }
    case WM_NOTIFY:
      return Notify(lParam, done);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
      return ControlColor(wParam, lParam, done);
    case WM_ERASEBKGND: {
      // Only our drawn controls skip the erase; the top-level window is erased with its class
      // brush.
      TControl* control = ControlOf(window);
      if (!control) return 0;
      done = true;
      return 1;  // painted whole in WM_PAINT
    }
    case WM_PAINT: {
      TControl* control = ControlOf(window);
      if (!control) return 0;
      done = true;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      Paint(window, dc, *control);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      // Themed buttons ask their panel for the ground around their corners.
      TControl* control = ControlOf(window);
      if (!control) return 0;
      done = true;
      Paint(window, reinterpret_cast<HDC>(wParam), *control);
      return 0;
    }
    default:
      return 0;
  }
}

void TWindow::Paint(void* window, void* context, TControl& control) {
  HDC dc = static_cast<HDC>(context);
  RECT area;
  GetClientRect(Hwnd(window), &area);
  HGDIOBJ oldFont = SelectObject(dc, control.Font);
  SetBkMode(dc, TRANSPARENT);
  // Every drawn control that is neither panel nor picture is painted as a meter, so gauges and
  // meters share that path. The font is selected for the panel's caption and the gauge's label.
  if (control.Kind == TKind::Panel)
    PaintPanel(dc, area, control);
  else if (control.Kind == TKind::Picture)
    PaintPicture(dc, area);
  else
    PaintMeter(dc, area, control);
  SelectObject(dc, oldFont);
}

intptr_t TWindow::Notify(intptr_t lParam, bool& done) {
  const auto* header = reinterpret_cast<NMHDR*>(lParam);
  // Notifications from windows that are not our controls, such as a list's header, return 0 with
  // done left false.
  TControl* control = ControlOf(header->hwndFrom);
  if (!control) return 0;
  const int id = control->Id;
  if (control->Kind == TKind::List && header->code == NM_CUSTOMDRAW) {
    done = true;
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    // Asking for item notifications at prepaint is what lets each row's colours be set below.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    const size_t row = draw->nmcd.dwItemSpec;
    // The selected row looks the same with and without the focus.
    if (SendMessageW(control->Window, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) {
      // With CDIS_SELECTED cleared, the list does not draw its own highlight over the colours set
      // here.
      draw->nmcd.uItemState &= ~UINT(CDIS_SELECTED | CDIS_FOCUS);
      draw->clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
      draw->clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
    } else if (row < control->RowColors.size()) {
      draw->clrTextBk = control->RowColors[row];
    }
    return CDRF_DODEFAULT;
  }
  if (control->Kind == TKind::Tree && header->code == NM_CUSTOMDRAW) {
    done = true;
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // The selected folder stays marked while the buttons have the focus.
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && (draw->nmcd.uItemState & CDIS_SELECTED)) {
      draw->clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
      draw->clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
    }
    return CDRF_DODEFAULT;
  }
  // Only a row becoming selected is reported, not the old row losing its selection.
  if (control->Kind == TKind::List && header->code == LVN_ITEMCHANGED && !FUpdating) {
    const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
        !(change->uOldState & LVIS_SELECTED)) {
      done = true;
      const auto selected = OnRowSelected;
      if (selected) selected(id, change->iItem);
    }
    return 0;
  }
  if (control->Kind == TKind::Tree && header->code == TVN_ITEMEXPANDINGW) {
    const auto* change = reinterpret_cast<NMTREEVIEWW*>(lParam);
    done = true;
    const auto expanding = OnExpanding;
    // FALSE lets the node open; by then Populate has filled it. A collapse is marked done but not
    // reported.
    if ((change->action & TVE_EXPAND) && expanding) expanding(id, TItem(change->itemNew.hItem));
    return FALSE;
  }
  if (control->Kind == TKind::Tree && header->code == TVN_SELCHANGEDW && !FUpdating) {
    const auto* change = reinterpret_cast<NMTREEVIEWW*>(lParam);
    done = true;
    const auto selected = OnNodeSelected;
    // A change to no item is not reported.
    if (selected && change->itemNew.hItem) selected(id, TItem(change->itemNew.hItem));
    return 0;
  }
  return 0;
}

intptr_t TWindow::ControlColor(uintptr_t wParam, intptr_t lParam, bool& done) {
  // Answers WM_CTLCOLORSTATIC and WM_CTLCOLOREDIT with the brush the control's ground is painted
  // with. Returning 0 with done left false leaves the system's colours.
  TControl* control = ControlOf(reinterpret_cast<void*>(lParam));
  if (!control) return 0;
  const bool edit = control->Kind == TKind::Edit;
  // Controls without a colour of their own show their panel's.
  const TControl* panel = control->Parent ? &Control(control->Parent) : nullptr;
  // An edit box never takes its panel's colour, only one of its own.
  HBRUSH back = control->Back ? control->Back : (!edit && panel) ? panel->Back : nullptr;
  // A read-only edit box keeps an edit box's white, as the other window
  // system draws it, not the grey Windows gives it.
  const bool readOnlyEdit = edit && control->Style.ReadOnly;
  if (!back && control->Style.FontColor == kDefaultColor && !readOnlyEdit) return 0;
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc, ColorOf(control->Style.FontColor, COLOR_WINDOWTEXT));
  if (back) {
    LOGBRUSH brush;
    // The brush's own colour becomes the text background, so the text cells match the filled
    // ground.
    GetObjectW(back, sizeof(brush), &brush);
    SetBkColor(dc, brush.lbColor);
  } else {
    back = GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE);
    SetBkColor(dc, GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
  }
  done = true;
  // The system does not free the brush returned here: the control's and the panel's brushes belong
  // to FGdiObjects, and system colour brushes to the system.
  return intptr_t(back);
}

// ---------------------------------------------------------------------- pump

TPump::TPump() {
  // HWND_MESSAGE makes an invisible message-only window that exists to receive WM_TIMER; this is
  // stored at WM_NCCREATE for PumpProc.
  FWindow = CreateWindowExW(0, kPumpClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
}

TPump::~TPump() {
  if (FWindow) DestroyWindow(Hwnd(FWindow));
}

void TPump::StartTimer(uintptr_t id, uint32_t milliseconds) {
  // Intervals below USER_TIMER_MINIMUM, 0 included, are raised to it.
  SetTimer(Hwnd(FWindow), id, std::max<uint32_t>(milliseconds, USER_TIMER_MINIMUM), nullptr);
}

void TPump::StopTimer(uintptr_t id) {
  KillTimer(Hwnd(FWindow), id);
}

void TPump::TimerMessage(uintptr_t id) {
  const auto tick = OnTimer;  // it may stop or free the timer
  if (tick) tick(id);
}

void TPump::ProcessMessages() {
  MSG message;
  // Drains the queue without waiting. A WM_QUIT taken from it is posted again, so the GetMessageW
  // in HandleOne still sees it and Run ends.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));  // for the loop that waits for it
      return;
    }
    Dispatch(&message);
  }
}

bool TPump::HandleOne() {
  MSG message;
  // GetMessageW waits for a message and returns 0 for WM_QUIT and -1 on error; both end Run.
  if (GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
  Dispatch(&message);
  return true;
}

void ShowMessage(const std::string& title, const std::string& text, TIcon icon) {
  UINT flags = MB_OK;
  switch (icon) {
    case TIcon::Stop:
      flags |= MB_ICONSTOP;
      break;
    case TIcon::Warning:
      flags |= MB_ICONWARNING;
      break;
    case TIcon::Information:
      flags |= MB_ICONINFORMATION;
      break;
  }
  // The active window owns the box, so it stays above that window and disables it while the box is
  // shown.
  MessageBoxW(GetActiveWindow(), WideOf(text).c_str(), WideOf(title).c_str(), flags);
}

}  // namespace W32Ui
