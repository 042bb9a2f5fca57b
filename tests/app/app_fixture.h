#pragma once
// The fixture of the desktop application's tests: the demo marketplace in-process on a loopback
// port, a program folder of the test's own, and the real main window with its ways out of the
// process (file dialogs, the exit question, the end of the program, the desktop's handler,
// message boxes) replaced by recorders.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QThread>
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
#include "app/run_panel.h"
#include "app/save_path_row.h"
#include "app/startup_sequence.h"
#include "itemlist/item_list.h"
#include "market/market_server.h"
#include "pipeline/run_network.h"
#include "support/demo_market.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace marrowfin::app::testing {

namespace fs = std::filesystem;

struct ShownMessage {
  std::string text;  // UTF-8
  std::string title;
  bool onUiThread = false;
};

/// Handles events until pred holds or timeout passes; pred's last value.
inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

/// Handles events for a while.
inline void Pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

using test_support::ReadFile;
using test_support::WriteFile;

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
    market = test_support::StartDemoMarket(std::move(options));
    ASSERT_NE(market, nullptr);
    test_support::UseDemoMarketEndpoints(*market);
  }

  /// Creates the window with the recorders (not started).
  void MakeWindow(bool trayAvailable = true) {
    MainWindowOptions options;
    options.programFolder = folder;
    options.splashPauseMs = 0;
    options.splashStatusMs = 0;
    options.trayAvailable = trayAvailable;
    options.restrictToFirstProcessor = false;
    options.chooseFile = [this](const FileRequest& request) {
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
    options.openExternal = [this](const QUrl& url) {
      opened.push_back(url);
      return openerWorks;
    };
    options.onSplashChange = [this](const QString& status, int progress) {
      splashSteps.emplace_back(status.toStdString(), progress);
    };
    window = std::make_unique<MainWindow>(options);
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

  test_support::TempFolder m_temp{"marrowfin-app"};
  const fs::path folder = m_temp.path();
  std::unique_ptr<market::MarketServer> market;
  std::unique_ptr<MainWindow> window;
  std::vector<ShownMessage> messages;
  std::vector<FileRequest> fileRequests;
  std::deque<QString> fileAnswers;
  int exitQuestions = 0;
  bool confirmExit = false;
  std::vector<int> exitCodes;
  std::vector<QUrl> opened;
  bool openerWorks = true;
  std::vector<std::pair<std::string, int>> splashSteps;
};

/// A UTF-8 literal as the window shows it (by way of its GBK text).
inline QString U(const char* utf8) { return Qs(text::Utf8ToGbk(utf8)); }

}  // namespace marrowfin::app::testing
