#include "app/qt_ui_services.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

#include "app/qt_text.h"
#include "app/scroll_follower.h"
#include "app/shown_name.h"

namespace marrowfin::app {
namespace {

// Long enough to gather the lines of ten busy threads into one append, short enough to read as
// immediate.
constexpr int kLogBatchMs = 40;

QMessageBox::Icon BoxIcon(ui::MessageIcon icon) {
  switch (icon) {
    case ui::MessageIcon::kInformation:
      return QMessageBox::Information;
    case ui::MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case ui::MessageIcon::kQuestion:
      return QMessageBox::Question;
    case ui::MessageIcon::kError:
      return QMessageBox::Critical;
    case ui::MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

void ShowMessageBox(const QString& text, const QString& title, ui::MessageIcon icon) {
  QMessageBox box(BoxIcon(icon), title, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

QtUiServices::QtUiServices(QObject* parent) : QObject(parent), m_presenter(ShowMessageBox) {
  m_logTimer.setSingleShot(true);
  m_logTimer.setInterval(kLogBatchMs);
  connect(&m_logTimer, &QTimer::timeout, this, &QtUiServices::FlushLog);
}

QtUiServices::~QtUiServices() { BeginShutdown(); }

void QtUiServices::SetMessagePresenter(MessagePresenter presenter) {
  m_presenter = std::move(presenter);
}
void QtUiServices::SetLogView(QPlainTextEdit* view) {
  m_logView = view;
  if (view != nullptr) ScrollFollower::Attach(view->verticalScrollBar());
}
void QtUiServices::SetSummaryHandler(SummaryHandler handler) {
  m_summaryHandler = std::move(handler);
}
void QtUiServices::SetCountLabelHandler(std::function<void()> handler) {
  m_countLabelHandler = std::move(handler);
}
void QtUiServices::SetStartupStatusHandler(StatusHandler handler) {
  m_statusHandler = std::move(handler);
}

void QtUiServices::SetPictureChoices(bool downloadDescriptionPictures, bool taobaoSpaceOnly) {
  m_descriptionPictures = downloadDescriptionPictures;
  m_taobaoSpaceOnly = taobaoSpaceOnly;
}

void QtUiServices::BeginShutdown() { m_shuttingDown = true; }

bool QtUiServices::OnUiThread() const { return QThread::currentThread() == thread(); }

void QtUiServices::RunOnUiThread(const std::function<void()>& task) {
  if (m_shuttingDown) return;
  if (OnUiThread()) {
    task();
    return;
  }
  // The user-interface thread keeps handling events while it waits for workers (pause, stop,
  // shutdown), so this wait always ends; after BeginShutdown the task is skipped there.
  QMetaObject::invokeMethod(
      this,
      [this, &task] {
        if (!m_shuttingDown) task();
      },
      Qt::BlockingQueuedConnection);
}

void QtUiServices::PostToUiThread(std::function<void()> task) {
  QMetaObject::invokeMethod(
      this,
      [this, task = std::move(task)] {
        if (!m_shuttingDown) task();
      },
      Qt::QueuedConnection);
}

void QtUiServices::ShowMessage(std::string_view text, std::string_view title,
                               ui::MessageIcon icon) {
  const QString qText = Qs(text);
  const QString qTitle = title.empty() ? QGBK("信息：") : Qs(title);
  RunOnUiThread([&] {
    if (m_presenter) m_presenter(qText, qTitle, icon);
  });
}

void QtUiServices::AppendLogLine(std::string_view line) {
  bool post = false;
  {
    std::lock_guard lock(m_logMutex);
    m_pendingLog.append(line);
    post = !m_logTimerPosted;
    m_logTimerPosted = true;
  }
  if (!post) return;
  if (OnUiThread())
    m_logTimer.start();
  else
    QMetaObject::invokeMethod(
        &m_logTimer, [this] { m_logTimer.start(); }, Qt::QueuedConnection);
}

void QtUiServices::FlushLog() {
  std::string pending;
  {
    std::lock_guard lock(m_logMutex);
    pending.swap(m_pendingLog);
    m_logTimerPosted = false;
  }
  if (pending.empty() || m_logView == nullptr) return;
  // Names come as the pages wrote them; the log shows them as the list does.
  QString lines = DecodedReferences(Qs(pending));
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The view's scroll follower keeps the end in view unless the user scrolled up to read.
  QTextCursor cursor(m_logView->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(lines);
}

bool QtUiServices::DownloadDescriptionPicturesChecked() { return m_descriptionPictures; }
bool QtUiServices::TaobaoSpaceOnlyChecked() { return m_taobaoSpaceOnly; }

void QtUiServices::ShowSummary(int totalItems, int succeededItems, int failedItems) {
  // The lines logged before the summary was asked for are shown before it.
  RunOnUiThread([&] {
    FlushLog();
    if (m_summaryHandler) m_summaryHandler(totalItems, succeededItems, failedItems);
  });
}

void QtUiServices::SetCountLabel(std::string_view) {
  // The handler reads the list's current label, so one refresh covers any number of changes and
  // an older change can never overwrite a newer one.
  if (OnUiThread()) {
    if (!m_shuttingDown && m_countLabelHandler) m_countLabelHandler();
    return;
  }
  if (m_countLabelPosted.exchange(true)) return;
  PostToUiThread([this] {
    m_countLabelPosted = false;
    if (m_countLabelHandler) m_countLabelHandler();
  });
}

void QtUiServices::SetStartupStatus(std::string_view status, int progress) {
  const QString qStatus = Qs(status);
  RunOnUiThread([&] {
    if (m_statusHandler) m_statusHandler(qStatus, progress);
  });
}

void QtUiServices::ProcessPendingEvents() {
  if (OnUiThread()) QCoreApplication::processEvents();
}

}  // namespace marrowfin::app
