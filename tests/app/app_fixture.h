#pragma once
// The fixture of the desktop application's tests: the demo marketplace in-process on a loopback
// port, a program folder of the test's own, and the real main window with its ways out of the
// process (file dialogs, the exit question, the end of the program, the desktop's handler,
// message boxes) replaced by recorders.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/endpoints.h"
#include "app/exit_confirm_window.h"
#include "app/item_table_model.h"
#include "app/list_panel.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/question.h"
#include "app/run_panel.h"
#include "app/save_path_row.h"
#include "app/startup_sequence.h"
#include "itemlist/item_list.h"
#include "market/market_server.h"
#include "pipeline/run_network.h"
#include "support/demo_market.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace marrowfin::testing {

namespace fs = std::filesystem;

struct ShownMessage {
  std::string text;  // UTF-8
  std::string title;
  bool onUiThread = false;
};

/// Handles this thread's events until pred holds or deadline passes; pred's last value.
inline bool PumpUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds deadline = kWaitLimit) {
  return WaitUntil(
      [&] {
        if (pred()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
      },
      deadline);
}

/// Counts the events delivered to one object: those of type, or every event when type is
/// QEvent::None. Watching the application object counts every event of its thread.
class EventCounter final : public QObject {
 public:
  explicit EventCounter(QObject* watched, QEvent::Type type = QEvent::None)
      : m_watched(watched), m_type(type) {
    watched->installEventFilter(this);
  }
  ~EventCounter() override {
    if (m_watched) m_watched->removeEventFilter(this);
  }

  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (m_type == QEvent::None || event->type() == m_type) ++count;
    return false;
  }

 private:
  QPointer<QObject> m_watched;
  QEvent::Type m_type;
};

/// Delivers the events posted to this thread, and those they post in turn, until none is left:
/// layouts, queued calls, deferred scroll steps and widget paints are done then. False when they
/// keep coming until deadline. Timers are no posted events: what waits for one needs PumpUntil.
inline bool DeliverPostedEvents(std::chrono::milliseconds deadline = kWaitLimit) {
  EventCounter delivered(QCoreApplication::instance());
  // One round delivers what was posted before it; a round that delivers nothing found the queue
  // empty.
  return WaitUntil(
      [&] {
        delivered.count = 0;
        QCoreApplication::sendPostedEvents();
        return delivered.count == 0;
      },
      deadline);
}

// A network that answers nothing at once: every item fails without waiting.
class SilentNetwork final : public pipeline::RunNetwork {
 public:
  pipeline::PageAnswer FetchPage(std::string_view) override { return {}; }
  net::TransferResult DownloadBytes(std::string_view) override { return {}; }
  void Cancel() override {}
};

class AppTest : public ::testing::Test {
 protected:
  void TearDown() override {
    window.reset();
    if (market) market->Stop();
  }

  /// Starts the demo marketplace and points the endpoints at it.
  void StartMarket(market::MarketOptions options = {}) {
    market = StartDemoMarket(std::move(options));
    ASSERT_NE(market, nullptr);
    UseDemoMarketEndpoints(*market);
  }

  /// Creates the window with the recorders (not started).
  void MakeWindow(bool trayAvailable = true) {
    app::MainWindowOptions options;
    options.programFolder = folder;
    options.splashPauseMs = 0;
    options.splashStatusMs = 0;
    options.trayAvailable = trayAvailable;
    options.restrictToFirstProcessor = false;
    options.chooseFile = [this](const app::FileRequest& request) {
      fileRequests.push_back(request);
      if (fileAnswers.empty()) return QString();
      QString answer = fileAnswers.front();
      fileAnswers.pop_front();
      return answer;
    };
    options.confirmExit = [this] {
      ++exitQuestions;
      return confirmExit;
    };
    options.exitProgram = [this](int code) { exitCodes.push_back(code); };
    options.ask = [this](const app::Question& question) {
      questions.push_back(question);
      if (askWithQuestionBox) return app::ShowQuestion(window.get(), question);
      if (answers.empty()) return question.defaultAnswer;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    options.openExternal = [this](const QUrl& url) {
      opened.push_back(url);
      return openerWorks;
    };
    options.onSplashChange = [this](const QString& status, int progress) {
      splashSteps.emplace_back(status.toStdString(), progress);
    };
    options.runClock = runClock;
    window = std::make_unique<app::MainWindow>(options);
    window->ui().SetMessagePresenter(
        [this](const QString& text, const QString& title, ui::MessageIcon) {
          messages.push_back({text.toStdString(), title.toStdString(),
                              QThread::currentThread() == window->thread()});
        });
  }

  /// Starts the marketplace, creates the window and runs the start-up sequence.
  void StartWindow(bool trayAvailable = true) {
    StartMarket();
    MakeWindow(trayAvailable);
    ASSERT_TRUE(window->RunStartup());
  }

  template <typename T>
  T* Find(const char* name) const {
    T* widget = window->findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  /// The activity log's text once every waiting line has been appended.
  std::string LogText() {
    window->ui().FlushLog();
    return window->findChild<QPlainTextEdit*>(QStringLiteral("activityLog"))
        ->toPlainText()
        .toStdString();
  }

  TempFolder m_temp{"marrowfin-app"};
  const fs::path folder = m_temp.path();
  std::unique_ptr<market::MarketServer> market;
  std::unique_ptr<app::MainWindow> window;
  std::vector<ShownMessage> messages;
  std::vector<app::FileRequest> fileRequests;
  std::deque<QString> fileAnswers;
  int exitQuestions = 0;
  /// The questions asked, and the answers to give (in turn; the answer of Enter once they run
  /// out).
  std::vector<app::Question> questions;
  std::deque<int> answers;
  /// Asks with the program's own question box instead (the questions are still recorded), for
  /// a test that answers with the keyboard (WhenModalShown).
  bool askWithQuestionBox = false;
  bool confirmExit = false;
  std::vector<int> exitCodes;
  std::vector<QUrl> opened;
  bool openerWorks = true;
  std::vector<std::pair<std::string, int>> splashSteps;
  /// The clock a run's pace is measured by, set before MakeWindow (the steady clock when empty).
  std::function<std::chrono::steady_clock::time_point()> runClock;
};

/// Calls act with the next modal window once it is shown (a question box, a file dialog) and
/// returns at once: a test sets this up before the action that opens the window and waits in it.
inline void WhenModalShown(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(modal);
  });
  poll->start();
}

/// A UTF-8 literal as the window shows it (by way of its GBK text).
inline QString U(const char* utf8) { return app::Qs(text::Utf8ToGbk(utf8)); }

}  // namespace marrowfin::testing
