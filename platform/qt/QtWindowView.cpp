/*
 * Builds a Qt top-level window for a TForm and keeps its widgets in step with the form's control
 * state. The constructor makes one widget per control and records each by name in FWidgets, so
 * that later controls can find their parent and the Show* methods can find their widget. The
 * user's input goes back to the form through signal connections whose context is FGuard, reaching
 * Click, SetCaption, SelectRow and SelectFolder. FUpdating is raised whenever the view itself
 * writes to a widget, so those writes are not passed back to the form as the user's own. A close
 * request from the window system becomes the form's CloseBox instead of closing the window.
 */
#include "platform/qt/QtWindowView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/qt/QtControls.h"

namespace {

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// A colour as Windows holds it (0x00BBGGRR); the system and default colours
// come from the palette.
QColor ColorOf(TColor color, const QPalette& palette, QPalette::ColorRole fallback) {
  if (color == clDefault) return palette.color(fallback);
  if (color == clBtnFace) return palette.color(QPalette::Button);
  // Reads the low byte as red, the next as green and the third as blue, and drops the top byte:
  // 0x0000FF00 gives QColor(0, 255, 0).
  return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

Qt::WindowFlags FlagsOf(const TWindowDef& def) {
  // CustomizeWindowHint turns off the default title-bar buttons, so only the hints added here
  // appear: a close button for CloseOnly, and never minimize or maximize.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (def.BorderIcons == TBorderIcons::CloseOnly) flags |= Qt::WindowCloseButtonHint;
  if (def.StayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

QLabel* NewLabel(QWidget& parent, const TControlDef& def) {
  auto* label = new QLabel(&parent);  // owned by its parent widget
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(def.WordWrap);
  label->setAlignment((def.Centered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  return label;
}

// A panel: a raised frame whose caption, if any, stands in its middle.
QLabel* NewPanel(QWidget& parent) {
  auto* panel = new QLabel(&parent);
  panel->setTextFormat(Qt::PlainText);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setAlignment(Qt::AlignCenter);
  return panel;
}

}  // namespace

// --------------------------------------------------------------------- window

TQtWindow::TQtWindow() = default;

void TQtWindow::closeEvent(QCloseEvent* event) {
  // The form decides; it hides the window itself when it closes.
  event->ignore();
  // Copied before the call because the handler may destroy the view, whose destructor clears
  // OnCloseRequest; calling the member directly could destroy the std::function while it runs.
  const std::function<void()> request = OnCloseRequest;  // it may free this view
  if (request) request();
}

// ----------------------------------------------------------------------- view

TQtWindowView::TQtWindowView(TForm& form)
    : FForm(form), FWindow(new TQtWindow), FGuard(std::make_unique<QObject>()) {
  const TWindowDef& def = form.Def();
  FWindow->setObjectName(Text(def.Name));
  FWindow->setWindowFlags(FlagsOf(def));
  FWindow->setWindowTitle(Text(def.Caption));
  FWindow->setFixedSize(def.ClientWidth, def.ClientHeight);
  FWindow->setFont(QFont(Text(def.FontName), def.FontSize));
  // Captures this; the destructor clears the handler before the view goes away.
  FWindow->OnCloseRequest = [this] { FForm.CloseBox(); };
  for (const TControlState* control : form.Controls()) {
    const std::string& parent = control->Def.Parent;
    // A parent must come before its children in form.Controls(), because Widget() asserts when the
    // name is not yet registered.
    QWidget& parentWidget = parent.empty() ? *FWindow : Widget(parent);
    Build(*control, parentWidget);
  }
}

TQtWindowView::~TQtWindowView() {
  // Freed first because the window itself is only deleted later, through deleteLater, and could
  // still emit signals into this freed view and its form.
  FGuard.reset();
  FWindow->OnCloseRequest = nullptr;
  // Hidden now, since the window's deletion waits for the event loop.
  FWindow->hide();
}

QWidget& TQtWindowView::Widget(const std::string& name) const {
  const auto found = FWidgets.find(name);
  ZASSERT(found != FWidgets.end(), "TQtWindowView: no widget of that name");
  return *found->second;
}

QWidget* TQtWindowView::Build(const TControlState& control, QWidget& parent) {
  const TControlDef& def = control.Def;
  // Copied by value because the lambdas below capture it and outlive this call.
  const std::string name = def.Name;
  QWidget* widget = nullptr;
  switch (def.Kind) {
    case TControlKind::Panel:
      widget = NewPanel(parent);
      break;
    case TControlKind::Image:
      widget = new TQtPicture(&parent);
      break;
    case TControlKind::Label:
      widget = NewLabel(parent, def);
      break;
    case TControlKind::Button: {
      auto* button = new QPushButton(&parent);
      QObject::connect(button, &QPushButton::clicked, FGuard.get(),
                       [this, name] { FForm.Click(name); });
      widget = button;
      break;
    }
    case TControlKind::Edit: {
      auto* edit = new QLineEdit(&parent);
      edit->setReadOnly(def.ReadOnly);
      // Focus passed on from a hidden button would select its whole text, as
      // if it waited for input; a click still reaches it.
      if (def.ReadOnly) edit->setFocusPolicy(Qt::ClickFocus);
      QObject::connect(edit, &QLineEdit::textEdited, FGuard.get(),
                       [this, name](const QString& text) {
                         // textEdited fires only for the user's typing, not for setText; FUpdating
                         // also covers changes the view makes during an update.
                         if (!FUpdating) FForm.SetCaption(name, text.toStdString());
                       });
      widget = edit;
      break;
    }
    case TControlKind::CheckBox: {
      auto* check = new QCheckBox(&parent);
      check->setChecked(def.Checked);
      widget = check;
      break;
    }
    case TControlKind::Gauge:
    case TControlKind::Meter:
      widget = new TQtGauge(&parent, def.Kind == TControlKind::Gauge, Text(def.Suffix));
      break;
    case TControlKind::FileList:
      widget = new QListWidget(&parent);
      break;
    case TControlKind::Grid: {
      auto* grid = new TQtGrid(&parent);
      QObject::connect(grid, &QTableWidget::currentCellChanged, FGuard.get(),
                       [this, name](int row, int, int previousRow, int) {
                         // Qt counts rows from 0 and the form counts them from 1, so clicking the
                         // third row (row 2) calls SelectRow(name, 3). A row of -1 means the
                         // selection was cleared, and a move within the same row is ignored.
                         if (FUpdating || row < 0 || row == previousRow) return;
                         FForm.SelectRow(name, row + 1);
                         // Shows the row the form's table actually moved to, which may differ from
                         // the one clicked.
                         ShowCurrentRow(FForm.Control(name));
                       });
      widget = grid;
      break;
    }
    case TControlKind::FolderTree: {
      auto* tree = new TQtFolderTree(&parent);
      QObject::connect(tree, &QTreeWidget::currentItemChanged, FGuard.get(),
                       [this, name](QTreeWidgetItem* current, QTreeWidgetItem*) {
                         // A null item means the tree lost its current item; nothing is sent to
                         // the form.
                         if (FUpdating || !current) return;
                         FForm.SelectFolder(name, TQtFolderTree::PathOf(*current));
                         ShowFolder(FForm.Control(name));
                       });
      widget = tree;
      break;
    }
  }
  widget->setObjectName(Text(name));
  // Registered before ShowCaption and ShowGauge, because both look the widget up by name.
  FWidgets[name] = widget;
  widget->setGeometry(control.Left, control.Top, def.Width, def.Height);
  Style(*widget, def);
  // The first caption and gauge values are written as the view's own, so a widget built with text
  // does not report it back as an edit.
  FUpdating = true;
  ShowCaption(control);
  ShowGauge(control);
  FUpdating = false;
  widget->setVisible(control.Visible);
  return widget;
}

void TQtWindowView::Style(QWidget& widget, const TControlDef& def) {
  // The window's font is kept unless the control gives a family, size or boldness. Once any of
  // these is given, setBold always applies, so a Bold of false clears inherited boldness.
  if (!def.FontName.empty() || def.FontSize > 0 || def.Bold) {
    QFont font = widget.font();
    if (!def.FontName.empty()) font.setFamily(Text(def.FontName));
    if (def.FontSize > 0) font.setPointSize(def.FontSize);
    font.setBold(def.Bold);
    widget.setFont(font);
  }
  QPalette colours = widget.palette();
  // One colour serves as text for labels (WindowText), edits (Text) and buttons (ButtonText)
  // alike.
  if (def.FontColor != clDefault) {
    const QColor text = ColorOf(def.FontColor, colours, QPalette::WindowText);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      colours.setColor(role, text);
  }
  // Gauges paint their own bar and background, so they always get both colours, with Highlight and
  // Base standing in for the defaults. Other widgets change only when BackColor is given.
  if (auto* gauge = dynamic_cast<TQtGauge*>(&widget)) {
    gauge->SetColors(ColorOf(def.ForeColor, colours, QPalette::Highlight),
                     ColorOf(def.BackColor, colours, QPalette::Base));
  } else if (def.BackColor != clDefault) {
    colours.setColor(QPalette::Window, ColorOf(def.BackColor, colours, QPalette::Window));
    colours.setColor(QPalette::Base, ColorOf(def.BackColor, colours, QPalette::Base));
    // Without autoFillBackground, a plain widget does not paint its Window colour.
    widget.setAutoFillBackground(true);
  }
  widget.setPalette(colours);
}

// ------------------------------------------------------------ window as whole

void TQtWindowView::Show() {
  // Centres the window on the primary screen's available area. For example, an 800x600 area at the
  // origin has its centre at (399, 299), so a 400x300 window is placed at (199, 149).
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    FWindow->move(area.center() - QPoint(FWindow->width() / 2, FWindow->height() / 2));
  }
  FWindow->show();
  if (QGuiApplication::platformName() != "offscreen") {  // which cannot raise windows
    FWindow->raise();
    FWindow->activateWindow();
  }
}

void TQtWindowView::Hide() {
  FWindow->hide();
}

// -------------------------------------------------------------------- changes

void TQtWindowView::Changed(const TControlState& control, TChange change) {
  // Everything the base class redraws for a change made on the form's side counts as the view's
  // own, so the widget signals it triggers are ignored.
  FUpdating = true;
  TDrawingView::Changed(control, change);
  FUpdating = false;
}

void TQtWindowView::ShowVisible(const TControlState& control) {
  Widget(control.Def.Name).setVisible(control.Visible);
}

void TQtWindowView::ShowPosition(const TControlState& control) {
  Widget(control.Def.Name).move(control.Left, control.Top);
}

void TQtWindowView::ShowCaption(const TControlState& control) {
  QWidget& widget = Widget(control.Def.Name);
  const QString caption = Text(control.Caption);
  // Dispatches by widget type: panels are QLabels too, and FitLabel leaves them alone by checking
  // the control's kind. Check boxes and push buttons share QAbstractButton. Other widgets ignore
  // the caption.
  if (auto* label = qobject_cast<QLabel*>(&widget)) {
    label->setText(caption);
    FitLabel(control);
  } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    button->setText(caption);
  } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
    edit->setText(caption);
    // Shows the start of long text rather than its end, where setText leaves the cursor.
    edit->setCursorPosition(0);
  }
}

// Labels grow to their text, as the original's self-sizing labels do:
// word-wrapped ones in height only.
void TQtWindowView::FitLabel(const TControlState& control) {
  const TControlDef& def = control.Def;
  if (def.Kind != TControlKind::Label) return;
  auto& label = static_cast<QLabel&>(Widget(def.Name));
  if (def.WordWrap) {
    // A label never shrinks below its defined size. For example, a 100x13 wrapped label whose text
    // needs 40 pixels at width 100 becomes 100x40.
    label.resize(def.Width, std::max(def.Height, label.heightForWidth(def.Width)));
  } else {
    const QSize hint = label.sizeHint();
    label.resize(std::max(def.Width, hint.width()), std::max(def.Height, hint.height()));
  }
}

void TQtWindowView::ShowGauge(const TControlState& control) {
  if (auto* gauge = dynamic_cast<TQtGauge*>(&Widget(control.Def.Name)))
    gauge->SetValues(control.GaugePosition, control.GaugeMax);
}

void TQtWindowView::ShowRows(const TControlState& control) {
  auto& grid = static_cast<TQtGrid&>(Widget(control.Def.Name));
  // Each call rebuilds the columns and then every row from the form's data.
  const TGridContents contents = ReadGrid(FForm, control);
  std::vector<QString> titles;
  for (const std::string& title : contents.Titles) titles.push_back(Text(title));
  grid.SetColumns(titles, contents.Widths);

  std::vector<std::vector<QString>> cells;
  for (const std::vector<std::string>& row : contents.Cells) {
    std::vector<QString> texts;
    for (const std::string& text : row) texts.push_back(Text(text));
    cells.push_back(std::move(texts));
  }
  std::vector<QColor> colours;
  for (const TColor color : contents.Colors)
    colours.push_back(ColorOf(color, grid.palette(), QPalette::Base));
  grid.SetRows(cells, colours, contents.Current);
}

void TQtWindowView::ShowCurrentRow(const TControlState& control) {
  // Restored rather than cleared, since this is also called from the grid's own handler and from
  // within Changed, where the flag must stay raised.
  const bool updating = FUpdating;
  FUpdating = true;
  auto& grid = static_cast<TQtGrid&>(Widget(control.Def.Name));
  const TMemTable* table = control.Table;
  // RecNo counts from 1; a missing or inactive table clears the selection with -1.
  grid.SetCurrentRow(table && table->Active() ? table->RecNo() - 1 : -1);
  FUpdating = updating;
}

void TQtWindowView::ShowFolder(const TControlState& control) {
  const bool updating = FUpdating;
  FUpdating = true;
  auto& tree = static_cast<TQtFolderTree&>(Widget(control.Def.Name));
  // An empty folder keeps the tree's present selection.
  if (!control.Folder.empty()) tree.SelectPath(control.Folder);
  FUpdating = updating;
}
