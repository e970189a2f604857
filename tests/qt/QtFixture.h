// The real windows under test: the Qt backend (QT_QPA_PLATFORM=offscreen from
// ctest), a temporary drive C: holding the suite's folders, a virtual clock
// for the runs' pauses, a recording `net`, real mouse clicks, an answerer
// for the modal error box, and grabs of what the windows show.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/KlasoreGozatFormUnit.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/qt/QtBackend.h"
#include "tests/support/TestSupport.h"

// What a window or widget shows. With $ZELVORA_SCREENSHOT_DIR set it is also
// saved there as a PNG, to look at when a test fails (docs/screenshots come
// from scripts/screenshots, with the window manager's frames).
inline QImage Grab(QWidget& widget, const std::string& name) {
  QApplication::processEvents();
  const QImage image = widget.grab().toImage();
  const char* folder = std::getenv("ZELVORA_SCREENSHOT_DIR");
  if (folder && *folder) {
    std::filesystem::create_directories(folder);
    const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
  }
  return image;
}

// Every text of the window, shown or not, fits its control at the font the
// control draws with, and every control its panel: nothing is cut off.
inline void ExpectTextsFit(QWidget& window) {
  constexpr int kUnbounded = 10000;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    const std::string name = widget->objectName().toStdString();
    if (name.empty() || name.rfind("qt_", 0) == 0) continue;  // Qt's own parts
    EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
        << name << " runs past its panel";
    const QFontMetrics metrics(widget->font());
    QSize needed;
    QSize room = widget->size();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
      room = label->contentsRect().size();
      const int width = label->wordWrap() ? room.width() : kUnbounded;
      needed = metrics.boundingRect(QRect(0, 0, width, kUnbounded),
                                    int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                                    label->text()).size();
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      needed = check->sizeHint();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      constexpr int kFrame = 4;  // the button's bevel on each side
      needed = QSize(metrics.horizontalAdvance(button->text()) + 2 * kFrame, metrics.height());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      needed = QSize(edit->minimumSizeHint().width() - metrics.maxWidth() +
                         metrics.horizontalAdvance(edit->text()),
                     metrics.height());
    } else {
      continue;
    }
    EXPECT_LE(needed.width(), room.width()) << name << " is too narrow for its text";
    EXPECT_LE(needed.height(), room.height()) << name << " is too low for its text";
  }
}

// Answers every modal message box with a click on OK, after grabbing the
// first one when given a name.
class TBoxAnswerer {
 public:
  explicit TBoxAnswerer(std::string screenshot = "") : FScreenshot(std::move(screenshot)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
    FTimer.start();
  }
  struct TBox {
    std::string Title;
    std::string Text;
    QMessageBox::Icon Icon;
    QSize Size;
  };
  const std::vector<TBox>& Boxes() const { return FBoxes; }

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    FBoxes.push_back(
        {box->windowTitle().toStdString(), box->text().toStdString(), box->icon(), box->size()});
    if (!FScreenshot.empty()) Grab(*box, FScreenshot);
    FScreenshot.clear();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  }

  std::string FScreenshot;
  QTimer FTimer;
  std::vector<TBox> FBoxes;
};

class QtTest : public ::testing::Test {
 protected:
  QtTest() : Clock(EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 30, 0)), Net(Drive) {
    // Run directly (not by ctest), the suite still draws nowhere.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetClock(&Clock);
    Backend = std::make_unique<TQtBackend>(Argc, Argv);
  }
  ~QtTest() override { SetClock(nullptr); }

  void MakeSuiteFolders() {
    Drive.MakeFolder("Zelvora/Data");
    Drive.MakeFolder("Zelvora/Yedek");
  }

  static QWidget& Window(const std::string& form) {
    QWidget* window = TQtBackend::FindWindow(form);
    if (!window) throw std::runtime_error("no window " + form);
    return *window;
  }
  template <class W = QWidget>
  static W& Child(const std::string& form, const std::string& name) {
    W* widget = Window(form).findChild<W*>(QString::fromStdString(name));
    if (!widget) throw std::runtime_error("no widget " + form + "." + name);
    return *widget;
  }
  // A real mouse click on a shown button.
  static void Click(const std::string& form, const std::string& button) {
    QTest::mouseClick(&Child<QAbstractButton>(form, button), Qt::LeftButton);
    QApplication::processEvents();
  }
  // The user opens the way to `path` (parts under a drive) and clicks its node.
  static void ClickFolder(QTreeWidget& tree, const std::vector<QString>& path) {
    QTreeWidgetItem* item = nullptr;
    for (const QString& part : path) {
      QTreeWidgetItem* found = nullptr;
      const int count = item ? item->childCount() : tree.topLevelItemCount();
      for (int i = 0; i < count && !found; ++i) {
        QTreeWidgetItem* child = item ? item->child(i) : tree.topLevelItem(i);
        if (child->text(0) == part) found = child;
      }
      ASSERT_NE(found, nullptr) << part.toStdString();
      item = found;
      if (&part != &path.back()) item->setExpanded(true);
    }
    tree.scrollToItem(item);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree.visualItemRect(item).center());
    QApplication::processEvents();
  }

  static inline int Argc = 1;
  static inline char Arg0[] = "qt_tests";
  static inline char* Argv[] = {Arg0, nullptr};

  TTempDrive Drive;
  TVirtualClock Clock;
  TRecordingNet Net;
  std::unique_ptr<TQtBackend> Backend;
};
