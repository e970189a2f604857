/*
 * Paints and fills a set of Qt widgets: a percentage gauge, a fixed picture of a database drum, an
 * arrow and an archive box, a read-only grid with proportional columns, and a tree of drive
 * letters and host folders. The grid keeps caller-given width proportions in FWidths and refits
 * them to the viewport on every resize. The tree stores each node's Windows path under kPathRole
 * and reads a node's sub-folders only when it is expanded. SelectPath walks a Windows path down
 * that tree, expanding and populating nodes as it goes.
 */
#include "platform/qt/QtControls.h"

#include <QDir>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/DriveMap.h"
#include "platform/NameOrder.h"

namespace {

// Each tree node keeps its Windows path here, such as "C:\" for a drive or "C:\Data" for a folder;
// PathOf reads it back.
constexpr int kPathRole = Qt::UserRole;
constexpr int kIndent = 19;
constexpr int kRowHeight = 18;  // a grid's rows, as the Windows list draws them

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// The sub-folders of a host folder, hidden ones left out, in the Turkish
// listing order the searches use, not Qt's case folding (which puts Ç after Z).
QStringList SubFolders(const std::string& hostPath) {
  // Hidden folders are left out because QDir::Hidden is not in the filter; a missing or unreadable
  // folder gives an empty list.
  QStringList names = QDir(Text(hostPath)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return ComesBeforeInTurkishOrder(a.toStdString(), b.toStdString());
  });
  return names;
}

// A database drum with two bands.
void DrawCylinder(QPainter& painter, const QRectF& box) {
  // lid is the height of the top and bottom ellipses, and the side walls start and end half a lid
  // in so the arcs meet them: for a box 100 high, lid is 20 and the walls run from top+10 to
  // top+90.
  const qreal lid = box.height() / 5;
  QLinearGradient body(box.topLeft(), box.topRight());
  body.setColorAt(0, QColor(170, 190, 215));
  body.setColorAt(0.5, QColor(235, 240, 248));
  body.setColorAt(1, QColor(140, 160, 190));
  QPainterPath path;
  path.moveTo(box.left(), box.top() + lid / 2);
  path.lineTo(box.left(), box.bottom() - lid / 2);
  // The outline runs down the left wall, along the lower half of the bottom ellipse, up the right
  // wall and back along the lower half of the top ellipse; the full top ellipse is then painted
  // over it as the lid.
  path.arcTo(QRectF(box.left(), box.bottom() - lid, box.width(), lid), 180, 180);
  path.lineTo(box.right(), box.top() + lid / 2);
  path.arcTo(QRectF(box.left(), box.top(), box.width(), lid), 0, -180);
  painter.setPen(QPen(QColor(60, 75, 105), 1.2));
  painter.setBrush(body);
  painter.drawPath(path);
  painter.setBrush(QColor(220, 228, 240));
  painter.drawEllipse(QRectF(box.left(), box.top(), box.width(), lid));
  painter.setBrush(Qt::NoBrush);
  for (int band = 1; band <= 2; ++band) {
    // The two bands split the height below the lid into thirds: for a box 100 high (lid 20), they
    // start at top+26.67 and top+53.33.
    const qreal y = box.top() + band * (box.height() - lid) / 3;
    // drawArc takes sixteenths of a degree, so this draws the lower half of each band's ellipse.
    painter.drawArc(QRectF(box.left(), y, box.width(), lid), 180 * 16, 180 * 16);
  }
}

void DrawArrow(QPainter& painter, const QPointF& top, qreal length) {
  // half is a quarter of the length: the shaft is half wide and ends 55% down, where the head
  // widens to twice half. For length 18, the shaft is 4.5 wide, the head 9 wide at 9.9 down, and
  // the tip is at 18.
  const qreal half = length / 4;
  QPolygonF arrow;
  arrow << QPointF(top.x() - half / 2, top.y()) << QPointF(top.x() + half / 2, top.y())
        << QPointF(top.x() + half / 2, top.y() + length * 0.55)
        << QPointF(top.x() + half, top.y() + length * 0.55) << QPointF(top.x(), top.y() + length)
        << QPointF(top.x() - half, top.y() + length * 0.55)
        << QPointF(top.x() - half / 2, top.y() + length * 0.55);
  painter.setPen(QPen(QColor(20, 90, 30), 1));
  painter.setBrush(QColor(90, 200, 90));
  painter.drawPolygon(arrow);
}

// A closed archive box with a zip running down its front.
void DrawArchive(QPainter& painter, const QRectF& box) {
  QLinearGradient body(box.topLeft(), box.bottomLeft());
  body.setColorAt(0, QColor(250, 215, 120));
  body.setColorAt(1, QColor(215, 160, 60));
  painter.setPen(QPen(QColor(110, 75, 20), 1.2));
  painter.setBrush(body);
  painter.drawRoundedRect(box, 4, 4);
  const qreal x = box.center().x();
  painter.setPen(QPen(QColor(90, 90, 90), 1));
  // Zip teeth are drawn every 4 pixels, 4 pixels clear of the top and bottom; the pull tab is an
  // 8-pixel square whose bottom sits 4 pixels above the box's bottom.
  for (qreal y = box.top() + 4; y < box.bottom() - 4; y += 4) {
    painter.drawLine(QPointF(x - 3, y), QPointF(x + 3, y));
  }
  painter.setBrush(QColor(120, 120, 120));
  painter.drawRect(QRectF(x - 4, box.bottom() - 12, 8, 8));
}

}  // namespace

// ---------------------------------------------------------------------- gauge

TQtGauge::TQtGauge(QWidget* parent, bool showText, const QString& suffix)
    : QWidget(parent), FShowText(showText), FSuffix(suffix) {}

void TQtGauge::SetColors(const QColor& filled, const QColor& empty) {
  FFilled = filled;
  FEmpty = empty;
  update();
}

// The values are not checked here: Percent and paintEvent clamp them, so a position outside
// 0..maximum still draws in range, and a maximum of zero or less draws empty.
void TQtGauge::SetValues(int position, int maximum) {
  FPosition = position;
  FMaximum = maximum;
  update();
}

int TQtGauge::Percent() const {
  if (FMaximum <= 0) return 0;
  // Widened to 64 bits so position * 100 cannot overflow; 3 of 8 gives 300 / 8 = 37, truncated.
  return int(std::clamp<int64_t>(int64_t(FPosition) * 100 / FMaximum, 0, 100));
}

void TQtGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // inner leaves one pixel all round for the border drawn afterwards.
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  // The filled width is the same fraction of the inner width, truncated: 1 of 3 over 100 pixels
  // fills 33.
  const int filledWidth =
      FMaximum > 0 ? int(std::clamp<int64_t>(int64_t(inner.width()) * FPosition / FMaximum, 0,
                                             inner.width()))
                   : 0;
  const QRect filled(inner.left(), inner.top(), filledWidth, inner.height());
  painter.fillRect(inner, FEmpty);
  painter.fillRect(filled, FFilled);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!FShowText) return;
  // The text is light over the filled part and dark over the rest.
  const QString text = QString::number(Percent()) + FSuffix;
  // The text is drawn twice, each time clipped to one side of the fill edge, so a digit that
  // straddles the edge is split between the two colours.
  painter.setClipRect(filled);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, text);
  // filled.right() is left + width - 1, so this clip begins just past the fill and the two do not
  // overlap; with nothing filled it begins at inner.left().
  painter.setClipRect(QRect(filled.right() + 1, inner.top(), inner.width(), inner.height()));
  painter.setPen(Qt::black);
  painter.drawText(inner, Qt::AlignCenter, text);
}

// -------------------------------------------------------------------- picture

TQtPicture::TQtPicture(QWidget* parent) : QWidget(parent) {}

void TQtPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();
  QLinearGradient ground(area.topLeft(), area.bottomLeft());
  ground.setColorAt(0, QColor(43, 53, 77));
  ground.setColorAt(1, QColor(95, 125, 170));
  painter.fillRect(area, ground);

  // Every shape is placed as a fraction of the widget size, so the picture scales with it: at 200
  // by 100 the drum is 100 by 28 at (50, 8).
  const qreal w = area.width();
  const qreal h = area.height();
  DrawCylinder(painter, QRectF(w * 0.25, h * 0.08, w * 0.5, h * 0.28));
  DrawArrow(painter, QPointF(w * 0.5, h * 0.40), h * 0.18);
  DrawArchive(painter, QRectF(w * 0.22, h * 0.62, w * 0.56, h * 0.22));
}

// ----------------------------------------------------------------------- grid

TQtGrid::TQtGrid(QWidget* parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  verticalHeader()->hide();
  // Sections never shrink below the minimum section size, so it is lowered to the row height as
  // well.
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  // No horizontal scroll bar is needed because FitColumns makes the columns fill the viewport
  // width exactly.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selected row looks the same with and without the focus.
  QPalette colours = palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);
}

void TQtGrid::SetColumns(const std::vector<QString>& titles, const std::vector<int>& widths) {
  // The column count follows the titles; the widths are proportions rather than pixels and are
  // refit on each resize.
  setColumnCount(int(titles.size()));
  QStringList labels;
  for (const QString& title : titles) labels << title;
  setHorizontalHeaderLabels(labels);
  FWidths = widths;
  FitColumns();
}

void TQtGrid::SetRows(const std::vector<std::vector<QString>>& cells,
                      const std::vector<QColor>& colors, int current) {
  // clearContents deletes the old items but keeps the headers; colors is indexed by row, so it
  // needs an entry for each row of cells.
  clearContents();
  setRowCount(int(cells.size()));
  for (int row = 0; row < int(cells.size()); ++row) {
    for (int column = 0; column < int(cells[row].size()); ++column) {
      auto item = std::make_unique<QTableWidgetItem>(cells[row][column]);
      // Items can be selected but not edited.
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      item->setBackground(colors[row]);
      setItem(row, column, item.release());  // the table owns its items
    }
  }
  SetCurrentRow(current);
}

void TQtGrid::SetCurrentRow(int current) {
  // A current row outside 0..rowCount()-1, such as -1, leaves no row selected and no current item.
  if (current < 0 || current >= rowCount()) {
    clearSelection();
    setCurrentItem(nullptr);
    return;
  }
  // Column 0 anchors the current cell, while the Rows flag selects the whole row.
  setCurrentCell(current, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollToItem(item(current, 0));
}

void TQtGrid::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  FitColumns();
}

void TQtGrid::FitColumns() {
  int total = 0;
  for (int width : FWidths) total += width;
  // With no widths, or all of them zero, the columns keep their present sizes.
  if (total <= 0) return;
  const int available = viewport()->width();
  int used = 0;
  for (int column = 0; column < int(FWidths.size()) && column < columnCount(); ++column) {
    const bool last = column + 1 == int(FWidths.size());
    // Each column but the last gets a truncated share; the last takes what remains, so rounding
    // leaves no gap. Widths 1, 1, 1 over 100 pixels give 33, 33 and 34.
    const int width = last ? available - used : FWidths[column] * available / total;
    setColumnWidth(column, width);
    used += width;
  }
}

// ---------------------------------------------------------------------- tree

TQtFolderTree::TQtFolderTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(kIndent);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  setPalette(colours);
  // Children are read on each expansion rather than up front, so expanding a node again refreshes
  // it.
  connect(this, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { Populate(*item); });
  AddDrives();
}

std::string TQtFolderTree::PathOf(const QTreeWidgetItem& item) {
  return item.data(0, kPathRole).toString().toStdString();
}

void TQtFolderTree::AddDrives() {
  // Only letters that DriveRoot maps to an existing host folder get a node.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> root = DriveRoot(letter);
    if (!root || !QDir(Text(*root)).exists()) continue;
    const QString name = QString(QChar(letter)) + ":";
    auto drive = std::make_unique<QTreeWidgetItem>(QStringList{name});
    drive->setData(0, kPathRole, name + "\\");
    drive->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    // The expand arrow shows before any children are read, so the user can expand the node, which
    // runs Populate.
    drive->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    addTopLevelItem(drive.release());  // the tree owns its items
  }
}

void TQtFolderTree::Populate(QTreeWidgetItem& item) {
  const std::string path = PathOf(item);
  // The node's Windows path is mapped back to its host folder so that folder can be listed.
  const QStringList names = SubFolders(HostPathOf(path));
  // Vanished folders go; the rest stay, so a selected node survives a refresh.
  for (int index = item.childCount() - 1; index >= 0; --index) {
    if (!names.contains(item.child(index)->text(0))) delete item.takeChild(index);
  }
  // Drive paths already end in a backslash and folder paths do not, so one is added only when it
  // is missing.
  const QString prefix = Text(path.back() == '\\' ? path : path + "\\");
  for (int index = 0; index < names.size(); ++index) {
    // Names and the remaining children are walked in step: a child whose name matches at the same
    // index is kept; otherwise a new node is inserted there, pushing later children down.
    if (index < item.childCount() && item.child(index)->text(0) == names[index]) continue;
    auto folder = std::make_unique<QTreeWidgetItem>(QStringList{names[index]});
    folder->setData(0, kPathRole, prefix + names[index]);
    folder->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    folder->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    item.insertChild(index, folder.release());
  }
  // An empty folder loses its arrow once it has been read.
  if (item.childCount() == 0)
    item.setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// A null parent searches the top-level drive nodes; names match without regard to case, and the
// first match wins.
QTreeWidgetItem* TQtFolderTree::Child(QTreeWidgetItem* parent, const QString& name) {
  const int count = parent ? parent->childCount() : topLevelItemCount();
  for (int index = 0; index < count; ++index) {
    QTreeWidgetItem* child = parent ? parent->child(index) : topLevelItem(index);
    if (QString::compare(child->text(0), name, Qt::CaseInsensitive) == 0) return child;
  }
  return nullptr;
}

bool TQtFolderTree::SelectPath(const std::string& windowsPath) {
  // "C:\Data\Old" splits into "C:", "Data" and "Old"; empty parts from doubled or trailing
  // backslashes are dropped.
  const QStringList parts = Text(windowsPath).split('\\', Qt::SkipEmptyParts);
  QTreeWidgetItem* item = nullptr;
  for (const QString& part : parts) {
    if (item && !item->isExpanded()) item->setExpanded(true);  // reads the children
    QTreeWidgetItem* child = Child(item, part);
    // An already expanded node may be out of date, so a miss repopulates it once before giving up.
    if (!child && item) {
      Populate(*item);
      child = Child(item, part);
    }
    if (!child) return false;
    item = child;
  }
  // A path that is empty or made only of backslashes selects nothing.
  if (!item) return false;
  setCurrentItem(item);
  scrollToItem(item);
  return true;
}
