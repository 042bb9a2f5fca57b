#pragma once
// MainWindow: "Marrowfin V2.01" — the banner with the navigation bar, the strip, the four pages
// "开始", "采集", "配置", "帮助" and the status bar. It composes the rooms of the window (the
// address row, the save-path row, the list panel, the run panel, the configuration page and the
// start-up sequence), owns the engine objects they drive (the item list, the run controller, the
// collector and the user-interface services), navigates between the pages and collect modes,
// and decides what closing the window does.
//
// Thread safety: user-interface thread only; the engine's threads reach the window through the
// services. Ownership: the window owns everything it creates; its destructor stops a run and the
// collection in progress and joins their threads before any widget goes away.

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/credentials.h"
#include "app/file_request.h"
#include "app/question.h"
#include "app/run_summary_window.h"
#include "app/splash_window.h"
#include "app/window_memory.h"
#include "pipeline/save_target.h"
#include "text/text.h"

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace marrowfin::collect {
class Collector;
}
namespace marrowfin::itemlist {
class ItemList;
}
namespace marrowfin::pipeline {
class RunController;
}

namespace marrowfin::app {

class AddressRow;
class DesktopOpener;
class ItemTableModel;
class ListKeeper;
class ListPanel;
class NavigationBar;
class QtUiServices;
class RunPanel;
class SavePathRow;
class SettingsPage;
class StartupSequence;

struct MainWindowOptions {
  /// Where the settings file and the spreadsheet file live; the default package goes there too.
  std::filesystem::path programFolder;
  /// The pause between full progress and closing the splash.
  int splashPauseMs = 300;
  /// The least time each start-up status stays on the splash.
  int splashStatusMs = SplashWindow::kDefaultStatusMs;
  /// Whether the desktop shows notification-area icons; detected when not given.
  std::optional<bool> trayAvailable;
  /// Restrict the process to its first processor after start-up.
  bool restrictToFirstProcessor = true;

  // Ways out of the process, replaceable so that tests can drive the window headless.
  /// A file dialog; the chosen path, or a null string when cancelled.
  FileChooser chooseFile;
  /// The exit question; true for "确 定".
  std::function<bool()> confirmExit;
  /// The questions before a run (an existing package, an unfinished run).
  Asker ask;
  /// Ends the program with the exit code.
  std::function<void(int)> exitProgram;
  /// Hands an address or a file to the desktop's default handler; false when that failed.
  /// When empty, openerCommand is run for it.
  std::function<bool(const QUrl&)> openExternal;
  /// The program (and its first arguments) that opens an address, file or folder given after
  /// them with the desktop's default handler.
  std::vector<std::string> openerCommand = {"xdg-open"};
  /// Told every status and progress the splash shows (may be empty).
  std::function<void(const QString& status, int progress)> onSplashChange;
  /// The clock a run's pace and time left are measured by (the steady clock when empty).
  std::function<std::chrono::steady_clock::time_point()> runClock;
};

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  /// The size the window opens with the first time on a screen whose free area is available:
  /// the design's 703 × 625, less what does not fit.
  static QSize FirstSize(const QSize& available);

  explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The start-up sequence: splash, credentials, default package path, settings, tray, then the
  /// window is shown. False (after the failure message) when no credential could be loaded; the
  /// window then stays hidden and the program should end with exit code 0.
  bool RunStartup();

  /// The action of navigation entry 1..7.
  void Navigate(int entry);
  /// "退出系统" and "退出程序": asks, and on "确 定" ends the program with exit code 0.
  void RequestExit();
  /// Shows the window where and as it was, not minimised, and brings it forward with the run's
  /// summary above it (a click on the notification-area icon, a second start of the program).
  void RestoreMainWindow();
  /// "关于": the version and the libraries in use.
  void ShowAbout();

  QtUiServices& ui() { return *m_ui; }
  itemlist::ItemList& itemList() { return *m_list; }
  pipeline::RunController& runController() { return *m_controller; }
  collect::Collector& collector() { return *m_collector; }
  ItemTableModel& itemModel() { return *m_model; }
  const api::CredentialPool& credentials() const { return m_credentials; }
  AddressRow& addressRow() const { return *m_addressRow; }
  SavePathRow& savePathRow() const { return *m_savePath; }
  ListPanel& listPanel() const { return *m_listPanel; }
  RunPanel& runPanel() const { return *m_runPanel; }
  StartupSequence& startup() const { return *m_startup; }
  /// "单品", "列表", "店铺" (GBK) or empty.
  const text::Text& collectMode() const;
  pipeline::SaveTarget saveTarget() const;
  /// The strip's description text.
  QString stripText() const;
  /// The navigation entry whose strip picture is shown (1 = the start picture).
  int stripEntry() const { return m_stripEntry; }
  NavigationBar* navigationBar() const { return m_navigation; }
  SettingsPage* settingsPage() const { return m_settings; }
  bool trayAvailable() const { return m_trayAvailable; }
  /// The status bar's line about the run (or the idle state).
  QString runStateText() const;
  /// The status bar's line about the list.
  QString listStateText() const;
  /// What the window remembers between runs, as it stands now.
  const WindowMemory& memory() const { return m_memory; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildStartPage();
  QWidget* BuildCollectPage();
  QWidget* BuildHelpPage();
  void ShowFirstTime();
  void SetModeHintVisible();
  void SaveMemory();
  void SetStrip(int entry, const QString& description);
  /// Opens url with the desktop's handler; when that fails, failureText and the address or
  /// file are shown in a message.
  void OpenWithDesktop(const QUrl& url, const QString& failureText);

  MainWindowOptions m_options;
  bool m_trayAvailable = false;
  bool m_started = false;
  WindowMemory m_memory;
  // Where the window was when the close box hid it.
  std::optional<QPoint> m_hiddenAt;

  // Engine objects, in the order they depend on each other (destroyed in reverse).
  std::unique_ptr<QtUiServices> m_ui;
  api::CredentialPool m_credentials;
  std::unique_ptr<itemlist::ItemList> m_list;
  std::unique_ptr<pipeline::RunController> m_controller;
  std::unique_ptr<collect::Collector> m_collector;
  std::unique_ptr<ItemTableModel> m_model;
  DesktopOpener* m_opener = nullptr;

  int m_stripEntry = 1;

  NavigationBar* m_navigation = nullptr;
  QLabel* m_stripPicture = nullptr;
  QLabel* m_stripText = nullptr;
  QTabWidget* m_pages = nullptr;
  QLabel* m_modeHint = nullptr;
  QPlainTextEdit* m_log = nullptr;
  AddressRow* m_addressRow = nullptr;
  SavePathRow* m_savePath = nullptr;
  ListPanel* m_listPanel = nullptr;
  RunPanel* m_runPanel = nullptr;
  SettingsPage* m_settings = nullptr;
  StartupSequence* m_startup = nullptr;
  ListKeeper* m_keeper = nullptr;
};

}  // namespace marrowfin::app
