// The Qt user-interface services: calls from other threads, the batched log, shutdown.

#include <QPlainTextEdit>
#include <QThread>
#include <atomic>
#include <set>
#include <thread>

#include "app_fixture.h"
#include "text/text.h"

namespace marrowfin::app {
namespace {

using testing::DeliverPostedEvents;
using testing::PumpUntil;
using testing::ShownMessage;

// Bundles a log view, the services under test and a record of every message presented, so each
// test gets a fresh set without opening a real dialog.
struct Services {
  Services() {
    ui.SetLogView(&log);
    // The presenter stands in for the message box. Besides the text and title, it records whether
    // it ran on the services' own thread, which the worker tests check.
    ui.SetMessagePresenter([this](const QString& text, const QString& title, ui::MessageIcon) {
      shown.push_back(
          {text.toStdString(), title.toStdString(), QThread::currentThread() == ui.thread()});
    });
  }
  std::string LogText() {
    // Lines still waiting in the batch reach the view only on a flush, so reading the view without
    // this would miss them.
    ui.FlushLog();
    return log.toPlainText().toStdString();
  }
  QPlainTextEdit log;
  QtUiServices ui;
  std::vector<ShownMessage> shown;
};

TEST(QtUiServicesTest, LinesOfManyThreadsArriveWholeAndBatched) {
  Services s;
  constexpr int kThreads = 10;
  constexpr int kLines = 300;
  int appends = 0;
  // Only changes that add characters are counted. Batching shows up as far fewer such changes than
  // lines.
  QObject::connect(s.log.document(), &QTextDocument::contentsChange,
                   [&](int, int, int added) { appends += added > 0; });
  std::vector<std::thread> threads;
  std::atomic<int> running{kThreads};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        s.ui.AppendLogLine(text::LogLine(text::Utf8ToGbk("  线程：") + std::to_string(t) +
                                         " line " + std::to_string(i) + " " +
                                         std::string(40, 'x')));
      // Workers decrement the counter while the user-interface thread reads it in the pump loop,
      // hence the atomic.
      --running;
    });
  // The user-interface thread keeps handling events while the threads log.
  ASSERT_TRUE(PumpUntil([&] { return running == 0; }));
  for (std::thread& thread : threads) thread.join();
  // After the joins every line has been handed over, but batches may still be queued. Pumping
  // continues until the view holds 10 × 300 = 3000 blocks.
  ASSERT_TRUE(PumpUntil([&] { return s.log.document()->blockCount() >= kThreads * kLines; }));

  std::set<std::string> seen;
  const QStringList lines = s.log.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kThreads * kLines);
  for (const QString& line : lines) {
    const std::string utf8 = line.toStdString();
    const std::size_t at = utf8.find("  线程：");
    ASSERT_NE(at, std::string::npos) << utf8;
    // Every line was built to end in forty x's, so a line without them was cut apart by another
    // thread's output.
    ASSERT_TRUE(utf8.ends_with(std::string(40, 'x'))) << "a line was split: " << utf8;
    // Keying on the text from the thread marker onward makes a duplicate collapse. 3000 distinct
    // keys from 3000 lines means each arrived exactly once.
    seen.insert(utf8.substr(at));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  // 3000 lines in fewer than 300 appending changes means more than ten lines per append on
  // average.
  EXPECT_LT(appends, kThreads * kLines / 10) << "the lines were appended in batches";
}

TEST(QtUiServicesTest, MessageFromAWorkerIsShownOnTheUiThreadAndWaitedFor) {
  Services s;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    s.ui.ShowMessage(text::Utf8ToGbk("来自线程"), {});
    returned = true;
  });
  // The worker returns only after the message is presented. Presenting happens on this thread, so
  // it must keep pumping here or the worker never comes back.
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  ASSERT_EQ(s.shown.size(), 1u);
  EXPECT_EQ(s.shown[0].text, "来自线程");
  EXPECT_EQ(s.shown[0].title, "信息：") << "the default title";
  EXPECT_TRUE(s.shown[0].onUiThread);
}

TEST(QtUiServicesTest, SummaryWaitsUntilTheWindowIsOpen) {
  Services s;
  int total = -1;
  s.ui.SetSummaryHandler([&](int t, int, int) { total = t; });
  s.ui.AppendLogLine(text::LogLine(text::Utf8ToGbk(" 文件写成功！")));
  std::atomic<bool> returned{false};
  std::string logAtSummary;
  // This handler replaces the first one and records the log as it stands when the summary is
  // handled. That checks that the line appended above was flushed first.
  s.ui.SetSummaryHandler([&](int t, int, int) {
    total = t;
    logAtSummary = s.log.toPlainText().toStdString();
  });
  std::thread worker([&] {
    s.ui.ShowSummary(7, 6, 1);
    returned = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(total, 7);
  EXPECT_NE(logAtSummary.find("文件写成功！"), std::string::npos)
      << "lines logged before the summary are shown before it";
}

TEST(QtUiServicesTest, AfterShutdownNothingWaitsOrShows) {
  Services s;
  // Shutdown begins before the worker calls. The join below runs with no event handling at all, so
  // either call waiting for this thread would hang the test.
  s.ui.BeginShutdown();
  // Nobody handles events now: a request that waited for the user-interface thread would hang.
  std::thread worker([&] {
    s.ui.ShowMessage("x", "y");
    s.ui.ShowSummary(1, 1, 0);
  });
  worker.join();
  // Anything that was posted anyway is delivered here, and still nothing may be presented.
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.shown.empty());
}

TEST(QtUiServicesTest, CountLabelChangesAreCoalesced) {
  Services s;
  int refreshes = 0;
  s.ui.SetCountLabelHandler([&] { ++refreshes; });
  std::thread worker([&] {
    // Five hundred label changes in quick succession. One or two refreshes afterwards show that
    // changes made while a refresh was pending shared that refresh.
    for (int i = 0; i < 500; ++i) s.ui.SetCountLabel(std::to_string(i));
  });
  worker.join();
  // The worker has ended: every refresh it asked for is posted already.
  ASSERT_TRUE(DeliverPostedEvents());
  EXPECT_GE(refreshes, 1);
  EXPECT_LE(refreshes, 2);
}

}  // namespace
}  // namespace marrowfin::app
