#pragma once
// MainWindow: "Marrowfin V2.01" — the banner with the navigation bar, the strip, the four pages
// "开始", "采集", "配置", "帮助", the status bar, the list menu and the notification-area icon; it
// runs the start-up sequence and owns the engine objects the window drives (the item list, the
// run controller, the collector and the user-interface services).
//
// Thread safety: user-interface thread only; the engine's threads reach the window through the
// services. Ownership: the window owns everything it creates; its destructor stops a run and the
// collection in progress and joins their threads before any widget goes away.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/credentials.h"
#include "app/small_windows.h"
#include "app/window_memory.h"
#include "pipeline/save_target.h"
#include "text/text.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;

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

class DesktopOpener;
class ItemTableModel;
class NavigationBar;
class QtUiServices;
class SettingsPage;

/// What a file dialog is asked for.
struct FileRequest {
  bool save = false;
  /// The filter as the system writes it: "description(*.ext)|*.ext".
  QString filter;
  /// Without the dot.
  QString defaultSuffix;
  /// Where the dialog opens: a folder, or a file (its folder, with its name filled in).
  QString startPath;
};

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
  std::function<QString(const FileRequest&)> chooseFile;
  /// The exit question; true for "确 定".
  std::function<bool()> confirmExit;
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
};

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  /// The hint of each collect mode, shown in the empty address box.
  static QString AddressHint(const text::Text& collectMode);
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
  /// "更改": choose a new package path.
  void ChangeSavePath();
  /// "退出系统" and "退出程序": asks, and on "确 定" ends the program with exit code 0.
  void RequestExit();
  /// Shows the window in its normal state and brings it forward (a click on the
  /// notification-area icon, a second start of the program).
  void RestoreMainWindow();
  /// "关于": the version and the libraries in use.
  void ShowAbout();

  // The run buttons.
  void StartRun();
  void TogglePause();
  void StopRun();

  // The list panel and the list menu.
  void AddToList();
  void DeleteSelectedRows();
  void DeleteAllRows();
  void ImportList();
  void ExportList();
  void OpenSelectedInBrowser();
  void OpenListInSpreadsheet();
  /// "打开文件夹" of the summary: the folder in the desktop's file manager.
  void OpenFolder(const QString& folder);
  void CopySelectedAddress();
  void CopySelectedName();
  /// "只保留失败的宝贝": removes the rows the last run marked "成功", so that "生成数据包" runs the
  /// rest again.
  void KeepFailedRows();

  QtUiServices& ui() { return *m_ui; }
  itemlist::ItemList& itemList() { return *m_list; }
  pipeline::RunController& runController() { return *m_controller; }
  collect::Collector& collector() { return *m_collector; }
  ItemTableModel& itemModel() { return *m_model; }
  const api::CredentialPool& credentials() const { return m_credentials; }
  /// "单品", "列表", "店铺" (GBK) or empty.
  const text::Text& collectMode() const { return m_collectMode; }
  pipeline::SaveTarget saveTarget() const;
  /// The strip's description text.
  QString stripText() const;
  /// The navigation entry whose strip picture is shown (1 = the start picture).
  int stripEntry() const { return m_stripEntry; }
  NavigationBar* navigationBar() const { return m_navigation; }
  SettingsPage* settingsPage() const { return m_settings; }
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  QMenu* listMenu() const { return m_listMenu; }
  QMenu* systemMenu() const { return m_systemMenu; }
  SplashWindow* splash() const { return m_splash; }
  /// The summary window of the last run, while it is open.
  RunSummaryWindow* lastSummary() const { return m_lastSummary; }
  bool trayAvailable() const { return m_trayAvailable; }
  /// The status bar's line about the run (or the idle state).
  QString runStateText() const;
  /// The status bar's line about the list.
  QString listStateText() const;
  /// What the window remembers between runs, as it stands now.
  const WindowMemory& memory() const { return m_memory; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildStartPage();
  QWidget* BuildCollectPage();
  QWidget* BuildHelpPage();
  QWidget* BuildSidePanel();
  void BuildMenus();
  void BuildStatusBar();
  void BuildKeyboard();
  void CreateTrayIcon();
  bool LoadCredentialsInBackground();
  void WaitForSplash();
  void SetRunState(const QString& text);
  void ShowRunProgress(int done, int total);
  void UpdateListState();
  void SetModeHintVisible();
  void WatchCollection();
  void RememberListFolder(const QString& chosenFile);
  QString ListDialogFolder() const;
  void SaveMemory();
  void SetStrip(int entry, const QString& description);
  void SetDefaultPackagePath();
  void SetRunButtons(bool running);
  void UpdateRunProgress();
  void UpdateCountLabel();
  void OnSummary(int total, int succeeded, int failed);
  void PlaceSummary(RunSummaryWindow* summary);
  void SyncSelectionToList();
  void SyncSelectionFromList();
  QString ChooseFile(const FileRequest& request);
  /// Opens url with the desktop's handler; when that fails, failureText and the address or
  /// file are shown in a message.
  void OpenExternal(const QUrl& url, const QString& failureText);
  void SetSplashProgress(int progress);

  MainWindowOptions m_options;
  bool m_trayAvailable = false;
  bool m_started = false;
  WindowMemory m_memory;

  // Engine objects, in the order they depend on each other (destroyed in reverse).
  std::unique_ptr<QtUiServices> m_ui;
  api::CredentialPool m_credentials;
  std::unique_ptr<itemlist::ItemList> m_list;
  std::unique_ptr<pipeline::RunController> m_controller;
  std::unique_ptr<collect::Collector> m_collector;
  std::unique_ptr<ItemTableModel> m_model;
  DesktopOpener* m_opener = nullptr;

  text::Text m_collectMode;
  int m_stripEntry = 1;
  bool m_syncingSelection = false;

  NavigationBar* m_navigation = nullptr;
  QLabel* m_stripPicture = nullptr;
  QLabel* m_stripText = nullptr;
  QTabWidget* m_pages = nullptr;
  QLabel* m_addressCaption = nullptr;
  QLineEdit* m_addressBox = nullptr;
  QPushButton* m_addButton = nullptr;
  QLineEdit* m_savePathBox = nullptr;
  QTableView* m_table = nullptr;
  QLabel* m_countLabel = nullptr;
  QPushButton* m_startButton = nullptr;
  QPushButton* m_pauseButton = nullptr;
  QPushButton* m_stopButton = nullptr;
  QProgressBar* m_runProgress = nullptr;
  QLabel* m_runProgressText = nullptr;
  QLabel* m_modeHint = nullptr;
  QLabel* m_runState = nullptr;
  QLabel* m_listState = nullptr;
  QPlainTextEdit* m_log = nullptr;
  SettingsPage* m_settings = nullptr;
  QMenu* m_listMenu = nullptr;
  QMenu* m_systemMenu = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  QTimer* m_progressTimer = nullptr;
  QTimer* m_memoryTimer = nullptr;
  QTimer* m_collectTimer = nullptr;
  QPointer<SplashWindow> m_splash;
  QPointer<RunSummaryWindow> m_lastSummary;
};

}  // namespace marrowfin::app
