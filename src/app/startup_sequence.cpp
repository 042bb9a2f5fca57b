#include "app/startup_sequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <thread>
#include <utility>

#include "api/credentials.h"
#include "app/process_tuning.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "net/credential_loader.h"

namespace marrowfin::app {
namespace {

constexpr int kMemoryTrimMs = 3000;
// How long the start-up waits at most for the window system to put the splash on screen.
constexpr int kSplashExposeMs = 2000;

}  // namespace

StartupSequence::StartupSequence(QWidget& window, QtUiServices& ui, Options options)
    : QObject(&window), m_window(window), m_ui(ui), m_options(std::move(options)) {
  m_systemMenu = new QMenu(QGBK("系统菜单"), &m_window);
  m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
  m_systemMenu->addAction(QGBK("退出程序"), this, &StartupSequence::exitRequested);
  m_memoryTimer = new QTimer(this);
  m_memoryTimer->setInterval(kMemoryTrimMs);
  connect(m_memoryTimer, &QTimer::timeout, this, [] { TrimMemory(); });
  m_ui.SetStartupStatusHandler([this](const QString& status, int progress) {
    if (m_splash != nullptr) m_splash->SetStatus(status, progress);
  });
}

StartupSequence::~StartupSequence() {
  if (m_splash != nullptr) delete m_splash;
}

bool StartupSequence::Run(api::CredentialPool& credentials, const Steps& steps) {
  m_splash = new SplashWindow;
  m_splash->setWindowIcon(m_window.windowIcon());
  m_splash->SetMinimumStatusMs(m_options.splashStatusMs);
  connect(m_splash, &SplashWindow::stageShown, this, [this](const QString& status, int progress) {
    if (m_options.onSplashChange) m_options.onSplashChange(status, progress);
  });
  m_splash->show();
  WaitForSplash();

  if (!LoadCredentialsInBackground(credentials)) {
    WaitForSplash();  // the failure text is on the splash
    // The splash keeps saying what went wrong, below the message that must be answered.
    m_splash->Lower();
    m_ui.ShowMessage(net::CredentialLoadFailureText(), GBK("提示"));
    m_splash->close();
    return false;
  }

  steps.prepare();
  SetSplashProgress(85);

  steps.loadSettings();
  CreateTrayIcon();

  SetSplashProgress(100);
  WaitForSplash();
  if (m_options.splashPauseMs > 0) {
    QEventLoop pause;
    QTimer::singleShot(m_options.splashPauseMs, &pause, &QEventLoop::quit);
    pause.exec();
  }
  m_splash->close();
  delete m_splash;

  steps.showWindow();
  m_memoryTimer->start();
  if (m_options.restrictToFirstProcessor) RestrictToFirstProcessor();
  return true;
}

bool StartupSequence::LoadCredentialsInBackground(api::CredentialPool& credentials) {
  // The fetch may take up to the request time-outs; meanwhile this thread keeps drawing the
  // splash and shows the statuses the loader reports (it waits until each one is taken over).
  api::CredentialPool loaded;
  bool ok = false;
  QEventLoop waiting;
  std::thread loader([&] {
    ok = net::LoadCredentials(m_ui, loaded);
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  loader.join();
  credentials = std::move(loaded);
  return ok;
}

void StartupSequence::WaitForSplash() {
  // Until the window system shows the splash and every status has had its turn on it.
  QElapsedTimer since;
  since.start();
  auto ready = [&] {
    const QWindow* handle = m_splash->windowHandle();
    const bool onScreen = !m_splash->isVisible() || (handle != nullptr && handle->isExposed()) ||
                          since.elapsed() >= kSplashExposeMs;
    return onScreen && m_splash->settled();
  };
  if (ready()) return;
  QEventLoop waiting;
  QTimer check;
  connect(&check, &QTimer::timeout, &waiting, [&] {
    if (ready()) waiting.quit();
  });
  check.start(10);
  waiting.exec();
}

void StartupSequence::SetSplashProgress(int progress) {
  if (m_splash == nullptr) return;
  m_splash->SetProgress(progress);
  QCoreApplication::processEvents();
}

void StartupSequence::CreateTrayIcon() {
  if (!m_options.trayAvailable || m_tray != nullptr) return;
  m_tray = new QSystemTrayIcon(m_window.windowIcon(), this);
  m_tray->setToolTip(m_window.windowTitle());
  m_tray->setContextMenu(m_systemMenu);
  connect(m_tray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // A single click is what most desktops' notification areas offer.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
              emit restoreRequested();
          });
  m_tray->show();
}

}  // namespace marrowfin::app
