#pragma once
// RunPanel: the run buttons "生成数据包" (F5), "暂停"/"继续" (F6) and "停止" (F7) with the run's
// progress, its pace and time left, the status-bar line about the run, and the summary window of
// a run that has ended, placed at the bottom right of the screen. It hands the run its choices as
// loaded or saved last on the configuration page and the save target of the save-path row.
//
// Thread safety: user-interface thread only; the run's last worker reaches ShowRunSummary through
// the user-interface services. Ownership: the controller, the model, the settings page and the
// save-path row must outlive the panel; the summary windows are the panel's.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/desktop_opener.h"
#include "app/question.h"
#include "app/run_summary_window.h"
#include "pipeline/run_choices.h"
#include "pipeline/run_journal.h"
#include "pipeline/run_rate.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace marrowfin::pipeline {
class RunController;
}  // namespace marrowfin::pipeline

namespace marrowfin::app {

class ItemTableModel;
class SavePathRow;
class SettingsPage;

class RunPanel final : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    pipeline::RunController& controller;
    ItemTableModel& model;
    const SettingsPage& settings;
    SavePathRow& savePath;
    /// Opens the folder of the package ("打开文件夹" of the summary).
    OpenExternally openExternally;
    /// Asks before a run replaces a package or starts an unfinished run afresh.
    Asker ask;
    /// The clock the run's pace is measured by (the steady clock when empty).
    std::function<std::chrono::steady_clock::time_point()> clock;
  };

  explicit RunPanel(Services services, QWidget* parent = nullptr);

  void StartRun();
  /// True when the save target has the journal of an unfinished run of the list with the
  /// choices saved last (merging with the package or not).
  bool HasUnfinishedRun() const;
  /// At start, for the save path kept from the last session: when it has an unfinished run, asks
  /// the question "生成数据包" asks about it, and starts the run as answered ("not now": nothing).
  void OfferToContinue();
  void TogglePause();
  void StopRun();
  /// The run has ended and its package was written (or failed to be): the summary window opens,
  /// in place of the previous one, and the buttons return to idle.
  void ShowRunSummary(int total, int succeeded, int failed);
  /// "打开文件夹" of the summary: the folder in the desktop's file manager.
  void OpenFolder(const QString& folder);

  /// The summary window of the last run, while it is open.
  RunSummaryWindow* lastSummary() const { return m_lastSummary; }
  /// The status-bar line about the run (or the idle state).
  QLabel* stateLabel() const { return m_state; }

  /// The pace of a run as the panel shows it under the progress: "剩余 4:12" and, once known,
  /// "38 个/分 · 2.1 MB/s" on a second line; "剩余 —" while the time left is not known.
  static QString RateText(const pipeline::RateEstimate& estimate);

 signals:
  /// A run has written its package to packagePath (as the save target named it).
  void packageWritten(const QString& packagePath);

 private:
  void SetRunButtons(bool running);
  // The run choices as loaded or saved last on the configuration page.
  pipeline::RunChoices SavedChoices() const;
  // Starts a run with choices (its questions answered) and shows it.
  void Start(pipeline::RunChoices choices);
  // The unfinished run at the save target, merging or not (choices says which, afterwards).
  std::optional<pipeline::UnfinishedRun> FindUnfinishedRun(pipeline::RunChoices& choices) const;
  // Asks what becomes of the package and of an unfinished run at the save target and puts the
  // answers into choices; false when the user chose not to start.
  bool AskBeforeStart(pipeline::RunChoices& choices);
  // Asks whether the unfinished run is continued and puts the answer into choices; false for
  // "not now" (Esc, the close button).
  bool AskToContinue(const pipeline::UnfinishedRun& unfinished, pipeline::RunChoices& choices);
  void UpdateRunProgress();
  void PlaceSummary(RunSummaryWindow* summary);

  Services m_services;
  QPushButton* m_startButton = nullptr;
  QPushButton* m_pauseButton = nullptr;
  QPushButton* m_stopButton = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_progressText = nullptr;
  QLabel* m_rateText = nullptr;
  QLabel* m_state = nullptr;
  // The pace of the current run, fed on every progress update.
  pipeline::RunRate m_rate;
  QTimer* m_progressTimer = nullptr;
  QPointer<RunSummaryWindow> m_lastSummary;
};

}  // namespace marrowfin::app
