// Where the summary of an ended run goes — beside the main window, or docked under the run buttons
// where the screen has no room — and the way back to the last run with "上次结果"; the main window
// coming back from the notification area where it was, below its summary.

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/run_summary_window.h"
#include "app/window_memory.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

using testing::AppTest;
using testing::DeliverPostedEvents;
using testing::PumpUntil;
using testing::SilentNetwork;
using testing::U;

using namespace std::chrono_literals;

// Records the order in which windows are raised.
class RaiseRecorder final : public QObject {
 public:
  void Watch(QWidget* widget) { widget->installEventFilter(this); }
  std::vector<QObject*> raised;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ZOrderChange) raised.push_back(watched);
    return false;
  }
};

class RunSummaryTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StartWindow();
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    window->runController().SetNetworkFactory([] { return std::make_unique<SilentNetwork>(); });
  }
  // The window as small as it can be, at the top left of the screen: the screen has room beside
  // it.
  void MakeRoomBeside() {
    window->showNormal();
    window->move(0, 0);
    window->resize(window->minimumSizeHint());
    ASSERT_TRUE(PumpUntil([&] {
      return window->pos() == QPoint(0, 0) && window->size() == window->minimumSizeHint();
    }));
  }
  // Runs one item to its summary.
  RunSummaryWindow* Run() {
    const RunSummaryWindow* before = window->runPanel().lastSummary();
    window->itemList().AppendRow("n", "", "", "1");
    QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
    const bool ended = PumpUntil(
        [&] {
          return window->runPanel().lastSummary() != nullptr &&
                 window->runPanel().lastSummary() != before;
        },
        60s);
    EXPECT_TRUE(ended);
    window->itemList().DeleteAllRows();
    return ended ? window->runPanel().lastSummary() : nullptr;
  }
  // Beside the main window on the screen, a window of its own that covers none of it.
  void ExpectBeside(RunSummaryWindow* summary) {
    EXPECT_FALSE(window->runPanel().summaryDocked());
    EXPECT_EQ(summary->windowType(), Qt::Tool);
    EXPECT_TRUE(summary->isVisible());
    const QRect shown = summary->frameGeometry();
    EXPECT_FALSE(shown.intersects(window->frameGeometry()));
    EXPECT_TRUE(window->screen()->availableGeometry().contains(shown));
  }
  QAction* LastRunEntry(const char* caption) {
    for (QAction* action : window->runPanel().lastRunButton()->menu()->actions())
      if (action->text() == U(caption)) return action;
    return nullptr;
  }
};

TEST_F(RunSummaryTest, BesideTheMainWindowOrDockedUnderTheRunButtonsWhereThereIsNoRoom) {
  MakeRoomBeside();
  RunSummaryWindow* summary = Run();
  ASSERT_NE(summary, nullptr);
  ExpectBeside(summary);

  // Maximised, the window leaves no room on the screen: the summary goes under the run buttons,
  // in the window's layout, where it covers none of the window's controls.
  window->showMaximized();
  ASSERT_TRUE(PumpUntil([&] { return window->runPanel().summaryDocked(); }));
  ASSERT_TRUE(DeliverPostedEvents());
  EXPECT_EQ(window->runPanel().lastSummary(), summary) << "the same summary, moved";
  EXPECT_TRUE(summary->isVisible());
  EXPECT_EQ(summary->window(), window.get());
  const QRect docked(summary->parentWidget()->mapTo(window.get(), QPoint(0, 0)),
                     summary->parentWidget()->size());
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || summary->isAncestorOf(button)) continue;
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_FALSE(
        docked.intersects(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())));
  }
  // Docked, it closes by its own button.
  EXPECT_TRUE(summary->closeButton()->isVisible());

  // Room again: it goes beside the window again.
  MakeRoomBeside();
  ASSERT_TRUE(PumpUntil([&] { return !window->runPanel().summaryDocked(); }));
  ExpectBeside(summary);
  EXPECT_FALSE(summary->closeButton()->isVisible()) << "the title bar's close box closes it";

  // A new summary takes the old one's place and goes where there is room, here under the
  // buttons.
  window->showMaximized();
  ASSERT_TRUE(PumpUntil([&] { return window->isMaximized(); }));
  RunSummaryWindow* second = Run();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(window->runPanel().summaryDocked());
  QTest::mouseClick(second->closeButton(), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->runPanel().lastSummary(), nullptr);
  EXPECT_FALSE(Find<QWidget>("summaryDock")->isVisible()) << "the empty place goes";
}

// Brought back from the notification area, the main window is where it was hidden, in the state
// it had, and its summary above it.
TEST_F(RunSummaryTest, TheWindowComesBackWhereItWasWithItsSummaryAboveIt) {
  MakeRoomBeside();
  const QPoint place(30, 40);
  window->move(place);
  ASSERT_TRUE(PumpUntil([&] { return window->pos() == place; }));
  RunSummaryWindow* summary = Run();
  ASSERT_NE(summary, nullptr);
  // A window moved by the user through the window manager has no place of its own in Qt.
  window->setAttribute(Qt::WA_Moved, false);

  RaiseRecorder recorder;
  recorder.Watch(window.get());
  recorder.Watch(summary);
  window->close();
  ASSERT_FALSE(window->isVisible());
  window->RestoreMainWindow();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->pos(), place);
  EXPECT_TRUE(window->testAttribute(Qt::WA_Moved)) << "the window names its place when shown";
  EXPECT_TRUE(summary->isVisible());
  ASSERT_FALSE(recorder.raised.empty());
  EXPECT_EQ(recorder.raised.back(), summary) << "the summary is raised after the window";

  // A maximised window comes back maximised.
  window->showMaximized();
  ASSERT_TRUE(PumpUntil([&] { return window->isMaximized(); }));
  window->close();
  window->RestoreMainWindow();
  EXPECT_TRUE(window->isMaximized());
}

TEST_F(RunSummaryTest, LastRunShowsTheSummaryAgainAndOpensThePackageFolderAlsoAfterARestart) {
  QPushButton* lastRun = window->runPanel().lastRunButton();
  EXPECT_EQ(lastRun->text(), U("上次结果"));
  EXPECT_FALSE(lastRun->isEnabled()) << "no run yet";

  const QSize size = window->size();
  RunSummaryWindow* summary = Run();
  ASSERT_NE(summary, nullptr);
  ASSERT_TRUE(DeliverPostedEvents());
  // Here the screen has no room beside the window: docked, the summary never makes the window
  // larger, and its buttons are in view.
  EXPECT_TRUE(window->runPanel().summaryDocked());
  EXPECT_EQ(window->size(), size);
  const QWidget* dock = summary->parentWidget();
  EXPECT_TRUE(dock->rect().contains(QRect(summary->openFolderButton()->mapTo(dock, QPoint(0, 0)),
                                          summary->openFolderButton()->size())));
  const QStringList values = summary->ValueTexts();
  const QString package = summary->PackageText();
  summary->close();
  // Closed outside any event handler, the window is deleted once asked explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(window->runPanel().lastSummary(), nullptr);
  EXPECT_TRUE(lastRun->isVisible());
  EXPECT_TRUE(lastRun->isEnabled());

  const QString packageFolder = QFileInfo(Qs(window->saveTarget().packagePath)).absolutePath();
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the same start" : "after a restart");
    ASSERT_NE(LastRunEntry("查看结果"), nullptr);
    LastRunEntry("查看结果")->trigger();
    RunSummaryWindow* again = window->runPanel().lastSummary();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->ValueTexts(), values);
    EXPECT_EQ(again->PackageText(), package);
    opened.clear();
    ASSERT_NE(LastRunEntry("打开数据包文件夹"), nullptr);
    LastRunEntry("打开数据包文件夹")->trigger();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(packageFolder)});
    EXPECT_EQ(LastRunEntry("打开报告"), nullptr) << "no run writes a report yet";

    window.reset();
    MakeWindow();
    ASSERT_TRUE(window->RunStartup());
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    lastRun = window->runPanel().lastRunButton();
    EXPECT_TRUE(lastRun->isEnabled());
  }

  // A report beside the package is opened from there too.
  window.reset();
  WindowMemory memory = WindowMemory::Load(folder);
  ASSERT_TRUE(memory.lastRun.has_value());
  const QString report = packageFolder + QStringLiteral("/report.html");
  memory.lastRun->reportPath = report;
  ASSERT_TRUE(memory.Save(folder));
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  ASSERT_NE(LastRunEntry("打开报告"), nullptr);
  opened.clear();
  LastRunEntry("打开报告")->trigger();
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(report)});
}

}  // namespace
}  // namespace marrowfin::app
