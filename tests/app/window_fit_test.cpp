// The main window on small, scaled screens: its minimum size fits, and at that size nothing is
// cut off.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>

#include "app_fixture.h"

namespace marrowfin::app {
namespace {

using testing::AppTest;
using testing::DeliverPostedEvents;

// Scaled screens less a panel, in logical pixels; the title bar needs some 32 of them.
struct ScaledScreen {
  const char* what;
  int width;
  int height;
};
constexpr ScaledScreen kScaledScreens[] = {
    {"1366 x 768 at 125 %, a 40-pixel panel", 1366 * 4 / 5, 728 * 4 / 5},
    {"1920 x 1080 at 200 %, a 48-pixel panel", 1920 / 2, (1080 - 48) / 2},
};
constexpr int kTitleBarHeight = 32;

// The widgets a user reads or clicks, which must never be smaller than they need.
bool MustFitWhole(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return !label->wordWrap();
  // A spin box sizes its own editor to the widest value it can hold.
  if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr) return false;
  return qobject_cast<QAbstractButton*>(widget) != nullptr ||
         qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr;
}

// Where a widget must lie to be seen whole: inside the window, or, in a page that scrolls, inside
// the width of its visible part (a page scrolls up and down, never sideways).
QRect VisibleBounds(QWidget* window, QWidget* widget, const QRect& at) {
  for (QWidget* parent = widget->parentWidget(); parent != nullptr;
       parent = parent->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
      const QRect view(scroll->viewport()->mapTo(window, QPoint(0, 0)), scroll->viewport()->size());
      return QRect(view.left(), at.top(), view.width(), at.height());
    }
  }
  return window->rect();
}

// The window fits each screen whole, with its status bar, from the first start on.
TEST_F(AppTest, MinimumSizeFitsSmallAndLargeScaledScreens) {
  StartWindow();
  window->layout()->activate();
  const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
  for (const ScaledScreen& screen : kScaledScreens) {
    SCOPED_TRACE(screen.what);
    EXPECT_LE(minimum.width(), screen.width);
    EXPECT_LE(minimum.height() + kTitleBarHeight, screen.height) << minimum.height();
    const QSize first =
        MainWindow::FirstSize(QSize(screen.width, screen.height)).expandedTo(minimum);
    EXPECT_LE(first.height() + kTitleBarHeight, screen.height) << first.height();
  }
  // The design's size is where it opens, not the least it can be.
  EXPECT_LT(minimum.height(), 625);
}

TEST_F(AppTest, NothingIsCutAtTheMinimumSize) {
  StartWindow();
  window->Navigate(2);
  window->resize(1, 1);  // the layout holds it at its minimum
  auto* pages = Find<QTabWidget>("pages");
  for (int page = 0; page < pages->count(); ++page) {
    SCOPED_TRACE(pages->tabText(page).toStdString());
    pages->setCurrentIndex(page);
    ASSERT_TRUE(DeliverPostedEvents());  // the page shown is laid out
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      if (!widget->isVisible() || !MustFitWhole(widget)) continue;
      SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") +
                   widget->objectName().toStdString());
      const QSize need = widget->minimumSizeHint();
      EXPECT_GE(widget->width(), need.width());
      EXPECT_GE(widget->height(), need.height());
      const QRect at(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
      EXPECT_TRUE(VisibleBounds(window.get(), widget, at).contains(at))
          << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    }
  }
}

}  // namespace
}  // namespace marrowfin::app
