#pragma once
// RunPanel: the run buttons "生成数据包" (F5), "暂停"/"继续" (F6) and "停止" (F7) with the run's
// progress, its pace and time left, the status-bar line about the run, the summary window of a
// run that has ended (placed by a SummaryPresenter: beside the main window or docked under the
// buttons), and "上次结果" with the last run's summary and its package folder, also after a
// restart. It hands the run its choices as loaded or saved last on the configuration page and the
// save target of the save-path row.
//
// Thread safety: user-interface thread only; the run's last worker reaches ShowRunSummary through
// the user-interface services. Ownership: the controller, the model, the settings page, the
// save-path row and the window memory must outlive the panel; the summary windows are the
// panel's.

#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/desktop_opener.h"
#include "app/question.h"
#include "app/run_summary_window.h"
#include "pipeline/continuing/run_journal.h"
#include "pipeline/run_choices.h"
#include "pipeline/run_rate.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace marrowfin::pipeline {
class RunController;
}  // namespace marrowfin::pipeline

namespace marrowfin::app {

class ItemTableModel;
class SavePathRow;
class SettingsPage;
class SummaryPresenter;
class WindowMemory;

class RunPanel final : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    pipeline::RunController& controller;
    ItemTableModel& model;
    const SettingsPage& settings;
    SavePathRow& savePath;
    /// Opens the folder of the package ("打开文件夹" of the summary) and the files beside it.
    OpenExternally openExternally;
    /// Asks before a run replaces a package or starts an unfinished run afresh.
    Asker ask;
    /// The clock the run's pace is measured by (the steady clock when empty).
    std::function<std::chrono::steady_clock::time_point()> clock;
    /// Remembers the last run's summary; saved at once into the program folder's.
    WindowMemory& memory;
    std::filesystem::path programFolder;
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
  /// in place of the previous one, the summary is remembered as the last run's, and the buttons
  /// return to idle.
  void ShowRunSummary(int total, int succeeded, int failed);
  /// "打开文件夹" of the summary: the folder in the desktop's file manager.
  void OpenFolder(const QString& folder);
  /// "上次结果" → "查看结果": the last run's summary again; nothing before the first run.
  void ShowLastRun();
  /// "上次结果" → "打开数据包文件夹": the last run's package folder, and its report when it has
  /// one; nothing before the first run.
  void OpenLastRunFolder();
  /// Raises the summary above the main window (after the main window was brought back).
  void RaiseSummary();

  /// The summary window of the last run, while it is open.
  RunSummaryWindow* lastSummary() const;
  /// Whether the summary shown is docked under the run buttons.
  bool summaryDocked() const;
  /// "上次结果", enabled once a run has ended.
  QPushButton* lastRunButton() const { return m_lastRunButton; }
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
  void ShowSummary(const RunSummary& summary);
  void UpdateLastRunMenu();

  Services m_services;
  QPushButton* m_startButton = nullptr;
  QPushButton* m_pauseButton = nullptr;
  QPushButton* m_stopButton = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_progressText = nullptr;
  QLabel* m_rateText = nullptr;
  QStackedWidget* m_below = nullptr;
  QLabel* m_state = nullptr;
  // The pace of the current run, fed on every progress update.
  pipeline::RunRate m_rate;
  QTimer* m_progressTimer = nullptr;
  QPushButton* m_lastRunButton = nullptr;
  QMenu* m_lastRunMenu = nullptr;
  SummaryPresenter* m_summaries = nullptr;
};

}  // namespace marrowfin::app
