#pragma once
// The user-interface services of the desktop application.
//
// Every widget belongs to the user-interface thread. Calls from worker and reader threads reach
// that thread: messages and the summary synchronously (the caller waits until they are shown),
// activity-log lines and count-label changes asynchronously and batched, so that five workers
// and five readers logging at once cost one repaint every few tens of milliseconds. The two
// picture check boxes are mirrored into atomics by the settings page, so reading them never
// waits for the user-interface thread.
//
// Ownership: the services do not own the log view or the handlers they are given. Before the
// widgets they reach are destroyed, BeginShutdown must be called; from then on every request
// returns at once without touching a widget.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "ui/ui_services.h"

class QPlainTextEdit;

namespace marrowfin::app {

class QtUiServices final : public QObject, public ui::UiServices {
  Q_OBJECT

 public:
  using MessagePresenter =
      std::function<void(const QString& text, const QString& title, ui::MessageIcon icon)>;
  using SummaryHandler = std::function<void(int total, int succeeded, int failed)>;
  using StatusHandler = std::function<void(const QString& status, int progress)>;

  /// Lives on the thread that creates it, which must be the user-interface thread.
  explicit QtUiServices(QObject* parent = nullptr);
  ~QtUiServices() override;

  /// How messages are shown (a modal QMessageBox unless replaced; tests record them instead).
  void SetMessagePresenter(MessagePresenter presenter);
  /// The activity log box that receives the lines; it follows new lines from now on unless the
  /// user scrolls up.
  void SetLogView(QPlainTextEdit* view);
  /// Opens the run summary (on the user-interface thread).
  void SetSummaryHandler(SummaryHandler handler);
  /// Called (on the user-interface thread, coalesced) after the count label changed.
  void SetCountLabelHandler(std::function<void()> handler);
  /// Shows the start-up status (on the user-interface thread).
  void SetStartupStatusHandler(StatusHandler handler);
  /// What the two picture check boxes read from any thread.
  void SetPictureChoices(bool downloadDescriptionPictures, bool taobaoSpaceOnly);
  /// From now on every request returns at once without touching a widget.
  void BeginShutdown();

  /// Appends the waiting log lines now (user-interface thread).
  void FlushLog();
  /// Whether the caller runs on the user-interface thread.
  bool OnUiThread() const;
  /// Runs task on the user-interface thread and waits for it; runs it directly when called there.
  /// Does nothing after BeginShutdown.
  void RunOnUiThread(const std::function<void()>& task);

  void ShowMessage(std::string_view text, std::string_view title,
                   ui::MessageIcon icon = ui::MessageIcon::kInformation) override;
  void AppendLogLine(std::string_view line) override;
  bool DownloadDescriptionPicturesChecked() override;
  bool TaobaoSpaceOnlyChecked() override;
  void ShowSummary(int totalItems, int succeededItems, int failedItems) override;
  void SetCountLabel(std::string_view label) override;
  void SetStartupStatus(std::string_view status, int progress) override;
  void ProcessPendingEvents() override;

 private:
  void PostToUiThread(std::function<void()> task);

  std::atomic<bool> m_shuttingDown{false};
  std::atomic<bool> m_descriptionPictures{false};
  std::atomic<bool> m_taobaoSpaceOnly{false};
  std::atomic<bool> m_countLabelPosted{false};

  // Handlers are set during start-up on the user-interface thread and used only there.
  MessagePresenter m_presenter;
  SummaryHandler m_summaryHandler;
  StatusHandler m_statusHandler;
  std::function<void()> m_countLabelHandler;
  QPointer<QPlainTextEdit> m_logView;

  QTimer m_logTimer;         // batches the waiting lines into one append
  std::mutex m_logMutex;     // guards m_pendingLog and m_logTimerPosted
  std::string m_pendingLog;  // GBK, whole lines
  bool m_logTimerPosted = false;
};

}  // namespace marrowfin::app
