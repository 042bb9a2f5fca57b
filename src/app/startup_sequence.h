#pragma once
// StartupSequence: the start-up of the main window — the splash while the credentials are
// fetched from the vendor server, the default package path, the settings, the notification-area
// icon with the menu "系统菜单", then the window is shown, the memory trim timer starts and the
// process keeps to its first processor.
//
// Thread safety: user-interface thread only; the credentials are fetched on a thread of their own
// while this thread keeps drawing the splash. Ownership: the services, the credential pool, the
// save-path row and the settings page must outlive the sequence; the splash, the tray icon and
// the menu are its own.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "api/credentials.h"
#include "app/splash_window.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace marrowfin::app {

class QtUiServices;

class StartupSequence final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    /// The pause between full progress and closing the splash.
    int splashPauseMs = 300;
    /// The least time each start-up status stays on the splash.
    int splashStatusMs = SplashWindow::kDefaultStatusMs;
    /// Whether the desktop shows notification-area icons.
    bool trayAvailable = false;
    /// Restrict the process to its first processor after start-up.
    bool restrictToFirstProcessor = true;
    /// Told every status and progress the splash shows (may be empty).
    std::function<void(const QString& status, int progress)> onSplashChange;
  };
  /// The steps of the window's own rooms, in the order they run.
  struct Steps {
    /// Once the credentials are there: the default package path.
    std::function<void()> prepare;
    /// At 85: the settings into the configuration page.
    std::function<void()> loadSettings;
    /// After the splash has gone: the window in its place, shown.
    std::function<void()> showWindow;
  };

  /// window gives the icon and the caption of the splash and the tray icon, and is the parent of
  /// the menu "系统菜单".
  StartupSequence(QWidget& window, QtUiServices& ui, Options options);
  ~StartupSequence() override;

  /// Runs the start-up; false (after the failure message) when no credential could be loaded: the
  /// window then stays hidden and the program should end with exit code 0.
  bool Run(api::CredentialPool& credentials, const Steps& steps);

  SplashWindow* splash() const { return m_splash; }
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  QMenu* systemMenu() const { return m_systemMenu; }

 signals:
  /// A click on the notification-area icon.
  void restoreRequested();
  /// "退出程序" of the menu "系统菜单".
  void exitRequested();

 private:
  bool LoadCredentialsInBackground(api::CredentialPool& credentials);
  void WaitForSplash();
  void SetSplashProgress(int progress);
  void CreateTrayIcon();

  QWidget& m_window;
  QtUiServices& m_ui;
  Options m_options;
  QPointer<SplashWindow> m_splash;
  QMenu* m_systemMenu = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  QTimer* m_memoryTimer = nullptr;
};

}  // namespace marrowfin::app
