#include "app/run_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/item_table_model.h"
#include "app/qt_text.h"
#include "app/save_path_row.h"
#include "app/settings_page.h"
#include "app/summary_presenter.h"
#include "app/window_memory.h"
#include "package/package_format.h"
#include "pipeline/run_choices.h"
#include "pipeline/run_controller.h"
#include "text/gbk.h"
#include "text/system_error_text.h"

namespace marrowfin::app {
namespace {

constexpr int kProgressMs = 200;

QPushButton* Button(const QString& caption, const char* name, const QString& toolTip, Qt::Key key) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(toolTip);
  // The run buttons act on their keys wherever the focus is in the window, while enabled. A
  // shortcut of its own: a button's shortcut goes with its next caption ("暂停" → "继续").
  auto* shortcut = new QShortcut(QKeySequence(key), button);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
  return button;
}

// The time left and, once any rate is known, the rates of a run: what the panel shows on two
// lines and the status bar on one.
std::pair<QString, QString> PaceParts(const pipeline::RateEstimate& estimate) {
  const QString left = QGBK("剩余 ") + Qs(pipeline::TimeLeftText(estimate.timeLeft));
  if (!estimate.itemsPerMinute && !estimate.bytesPerSecond) return {left, QString()};
  return {left, Qs(pipeline::ItemsPerMinuteText(estimate.itemsPerMinute)) + QGBK(" 个/分 · ") +
                    Qs(pipeline::DownloadRateText(estimate.bytesPerSecond))};
}

}  // namespace

QString RunPanel::RateText(const pipeline::RateEstimate& estimate) {
  const auto [left, rates] = PaceParts(estimate);
  return rates.isEmpty() ? left : left + QLatin1Char('\n') + rates;
}

RunPanel::RunPanel(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(2);
  m_startButton = Button(QGBK("生成数据包"), "startButton",
                         QGBK("把列表中的宝贝生成数据包，写到保存路径（F5）"), Qt::Key_F5);
  m_pauseButton = Button(QGBK("暂停"), "pauseButton", QGBK("暂停或继续生成（F6）"), Qt::Key_F6);
  m_stopButton =
      Button(QGBK("停止"), "stopButton", QGBK("结束本次生成，不写数据包（F7）"), Qt::Key_F7);
  grid->addWidget(m_startButton, 0, 0, 1, 2);
  grid->addWidget(m_pauseButton, 1, 0);
  grid->addWidget(m_stopButton, 1, 1);

  // The bar shows how far the run is, the numbers beside it: text drawn on the bar's fill is hard
  // to read.
  m_progress = new QProgressBar;
  m_progress->setObjectName(QStringLiteral("runProgress"));
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(10);
  m_progressText = new QLabel;
  m_progressText->setObjectName(QStringLiteral("runProgressText"));
  m_progressText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // As wide as the widest numbers it will show, so that the layout stays put as they grow.
  m_progressText->setText(QStringLiteral("1000/1000"));
  m_progressText->setMinimumWidth(m_progressText->sizeHint().width());
  m_progressText->clear();
  m_rateText = new QLabel;
  m_rateText->setObjectName(QStringLiteral("runRateText"));
  m_rateText->setAlignment(Qt::AlignCenter);
  m_rateText->setToolTip(
      QGBK("剩余时间、每分钟完成的宝贝数和下载速度，按最近完成的宝贝估算；暂停和网络中断时不估算"));
  // Two lines from the start, and as wide as the figures of a fast run, so that the panel keeps
  // its size when the rates become known and grow.
  m_rateText->setMinimumHeight(2 * m_rateText->fontMetrics().lineSpacing());
  m_rateText->setMinimumWidth(
      m_rateText->fontMetrics().horizontalAdvance(QGBK("999 个/分 · 99.9 MB/s")));
  for (QWidget* widget : {static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_progressText),
                          static_cast<QWidget*>(m_rateText)}) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    widget->setVisible(false);
  }
  // Under the buttons: the run's progress while it goes on, else the last run and a summary
  // docked there. One place for both keeps the panel as short as small screens need it.
  auto* running = new QWidget;
  auto* runningLayout = new QVBoxLayout(running);
  runningLayout->setContentsMargins(0, 0, 0, 0);
  runningLayout->setSpacing(2);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(m_progress, 1);
  progressRow->addWidget(m_progressText);
  runningLayout->addLayout(progressRow);
  runningLayout->addWidget(m_rateText);
  runningLayout->addStretch();

  // The way back to the last run's package once its summary has been closed, also after a
  // restart.
  m_lastRunButton = new QPushButton(QGBK("上次结果"));
  m_lastRunButton->setObjectName(QStringLiteral("lastRunButton"));
  m_lastRunButton->setToolTip(QGBK("上次生成的结果和数据包所在的文件夹"));
  m_lastRunMenu = new QMenu(m_lastRunButton);
  m_lastRunMenu->setObjectName(QStringLiteral("lastRunMenu"));
  m_lastRunButton->setMenu(m_lastRunMenu);
  // Where a summary goes that finds no room beside the main window; it scrolls when the summary
  // is taller than the room left under the buttons, which may be small.
  auto* dock = new QScrollArea;
  dock->setObjectName(QStringLiteral("summaryDock"));
  dock->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dock->setMinimumHeight(m_lastRunButton->sizeHint().height());
  auto* idle = new QWidget;
  auto* idleLayout = new QVBoxLayout(idle);
  idleLayout->setContentsMargins(0, 0, 0, 0);
  idleLayout->setSpacing(2);
  idleLayout->addWidget(m_lastRunButton);
  idleLayout->addWidget(dock, 1);
  idleLayout->addStretch();

  m_below = new QStackedWidget;
  m_below->addWidget(running);
  m_below->addWidget(idle);
  grid->addWidget(m_below, 2, 0, 1, 2);
  grid->setRowStretch(2, 1);
  m_summaries = new SummaryPresenter(*this, *dock);

  m_state = new QLabel;
  m_state->setObjectName(QStringLiteral("runState"));
  m_state->setText(QGBK("就绪"));

  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(kProgressMs);
  connect(m_progressTimer, &QTimer::timeout, this, &RunPanel::UpdateRunProgress);
  connect(m_startButton, &QPushButton::clicked, this, &RunPanel::StartRun);
  connect(m_pauseButton, &QPushButton::clicked, this, &RunPanel::TogglePause);
  connect(m_stopButton, &QPushButton::clicked, this, &RunPanel::StopRun);
  SetRunButtons(false);
  UpdateLastRunMenu();
}

void RunPanel::SetRunButtons(bool running) {
  m_startButton->setEnabled(!running);
  m_pauseButton->setEnabled(running);
  m_stopButton->setEnabled(running);
  // Idle or new, a run is not paused.
  m_pauseButton->setText(QGBK("暂停"));
  if (running) {
    m_progressTimer->start();
  } else {
    m_progressTimer->stop();
  }
  m_below->setCurrentIndex(running ? 0 : 1);
  m_progress->setVisible(running);
  m_progressText->setVisible(running);
  // The figures belong to a run going on; the summary tells how the run ended.
  m_rateText->setVisible(running);
}

void RunPanel::StartRun() {
  // The run takes its whole save target from the box as it is now, and keeps it to its end.
  m_services.savePath.UseTypedPath();
  pipeline::RunChoices choices = SavedChoices();
  if (!AskBeforeStart(choices)) return;
  Start(std::move(choices));
}

pipeline::RunChoices RunPanel::SavedChoices() const {
  // Everything as loaded or saved last; the package type and the failure mode are read again each
  // time the run uses them ("保存配置" during a run affects the work after it).
  pipeline::RunChoices choices =
      pipeline::RunChoicesFromSettings(m_services.settings.SavedSettings());
  choices.packageKind = pipeline::LiveChoice<package::PackageKind>::ReadFrom(
      [] { return package::PackageKindFromSetting(settings::PackageType()); });
  choices.failedPictureMode = pipeline::LiveChoice<pipeline::FailedPictureMode>::ReadFrom(
      [] { return pipeline::FailedPictureModeFromSetting(settings::FailedPictureMode()); });
  return choices;
}

void RunPanel::Start(pipeline::RunChoices choices) {
  const pipeline::StartResult result = m_services.controller.StartRun(std::move(choices));
  m_services.savePath.ShowPathOfRun();
  m_services.model.Refresh();
  if (result != pipeline::StartResult::kStarted) return;
  m_services.model.ClearRunOutcome();
  m_rate = pipeline::RunRate();
  SetRunButtons(true);
  UpdateRunProgress();
}

std::optional<pipeline::UnfinishedRun> RunPanel::FindUnfinishedRun(
    pipeline::RunChoices& choices) const {
  // A run that completed the package at its path left a journal of its own: either may be there.
  for (const bool merge : {false, true}) {
    choices.mergeWithPackage = merge;
    if (auto unfinished = m_services.controller.FindUnfinishedRun(choices)) return unfinished;
  }
  return std::nullopt;
}

bool RunPanel::HasUnfinishedRun() const {
  pipeline::RunChoices choices = SavedChoices();
  return FindUnfinishedRun(choices).has_value();
}

void RunPanel::OfferToContinue() {
  if (m_services.controller.State() != pipeline::RunState::kIdle) return;
  m_services.savePath.UseTypedPath();
  pipeline::RunChoices choices = SavedChoices();
  const std::optional<pipeline::UnfinishedRun> unfinished = FindUnfinishedRun(choices);
  if (!unfinished || !AskToContinue(*unfinished, choices)) return;
  Start(std::move(choices));
}

bool RunPanel::AskBeforeStart(pipeline::RunChoices& choices) {
  pipeline::RunController& controller = m_services.controller;
  const pipeline::SaveTarget target = controller.saveTarget().WithDefaultExtension();
  std::error_code error;
  if (!target.baseName.empty() &&
      std::filesystem::is_regular_file(text::GbkToPath(target.packagePath), error)) {
    // Retrying the failed items of a package completes it: merging is then the answer of Enter.
    enum { kMerge, kReplace, kSaveAs, kCancel };
    const int answer = m_services.ask({QGBK("提示"),
                                       QGBK("数据包已存在：") + Qs(target.packagePath),
                                       {QGBK("合并"), QGBK("覆盖"), QGBK("另存为"), QGBK("取消")},
                                       controller.ListRetriesFailedItems() ? kMerge : kReplace,
                                       kCancel});
    if (answer == kCancel || answer == Question::kNotNow) return false;
    if (answer == kSaveAs) {
      // The save-path row's "更改": a run starts only with the new path, asked about again.
      if (!m_services.savePath.ChangeSavePath()) return false;
      return AskBeforeStart(choices);
    }
    choices.mergeWithPackage = answer == kMerge;
  }
  if (const std::optional<pipeline::UnfinishedRun> unfinished =
          controller.FindUnfinishedRun(choices))
    return AskToContinue(*unfinished, choices);
  return true;
}

bool RunPanel::AskToContinue(const pipeline::UnfinishedRun& unfinished,
                             pipeline::RunChoices& choices) {
  enum { kContinue, kAfresh };
  // Esc and the close button are "not now": the progress stays for the next start.
  const int answer = m_services.ask(
      {QGBK("提示"),
       QGBK("上次的任务未完成（已完成 ") + QString::number(unfinished.finishedItems) + "/" +
           QString::number(unfinished.totalItems) + QGBK(" 个宝贝），是否继续？"),
       {QGBK("是"), QGBK("否")},
       kContinue,
       Question::kNotNow});
  if (answer != kContinue && answer != kAfresh) return false;
  choices.journalStart =
      answer == kContinue ? pipeline::JournalStart::kContinue : pipeline::JournalStart::kDiscard;
  return true;
}

void RunPanel::TogglePause() {
  // The caption decides, as the user sees it.
  if (m_pauseButton->text() == QGBK("暂停")) {
    if (m_services.controller.Pause()) m_pauseButton->setText(QGBK("继续"));
  } else {
    if (m_services.controller.Resume()) m_pauseButton->setText(QGBK("暂停"));
  }
  UpdateRunProgress();
}

void RunPanel::StopRun() {
  const bool running = m_services.controller.State() != pipeline::RunState::kIdle;
  m_services.controller.StopRun();
  SetRunButtons(false);
  if (running) m_state->setText(QGBK("已停止，没有写数据包"));
}

void RunPanel::UpdateRunProgress() {
  const pipeline::RunSnapshot counters = m_services.controller.Counters();
  // During a retry round the bar starts again, for the items the round runs again.
  const bool retrying = counters.retryRound > 0;
  const int total = retrying ? counters.roundItems : counters.totalItems;
  const int done = std::clamp(retrying ? counters.roundItemsDone : counters.itemsDone, 0, total);
  m_progress->setMaximum(std::max(total, 1));
  m_progress->setValue(done);
  const QString numbers = QString::number(done) + QLatin1Char('/') + QString::number(total);
  m_progressText->setText(numbers);
  const QString progress =
      retrying ? QGBK("第") + QString::number(counters.retryRound) + QGBK("轮重试 ") + numbers
               : QGBK("已完成 ") + numbers;
  const pipeline::RunState state = m_services.controller.State();
  m_rate.Add(m_services.clock ? m_services.clock() : std::chrono::steady_clock::now(), counters,
             state == pipeline::RunState::kPaused);
  const pipeline::RateEstimate estimate = m_rate.Estimate();
  m_rateText->setText(RateText(estimate));
  if (state == pipeline::RunState::kPaused) {
    m_state->setText(QGBK("已暂停，") + progress);
  } else if (state == pipeline::RunState::kRunning && counters.networkDown) {
    m_state->setText(QGBK("网络中断，等待恢复…") + progress);
  } else if (state == pipeline::RunState::kRunning) {
    // The pace joins the line once the time left is known: "剩余 —" beside the bar says enough
    // until then.
    const auto [left, rates] = PaceParts(estimate);
    QString line = QGBK("正在生成数据包，") + progress;
    if (estimate.timeLeft)
      line += QGBK("，") + left + (rates.isEmpty() ? QString() : QGBK(" · ") + rates);
    m_state->setText(line);
  } else if (const pipeline::RunOutcome outcome = m_services.controller.LastOutcome();
             outcome.outageEnded) {
    // The run ended itself: the marketplace stayed away longer than a hold may last.
    SetRunButtons(false);
    m_state->setText(QGBK("网络中断时间过长，已停止：进度已保存，再次生成数据包时可以继续"));
  } else if (!outcome.unwritableFile.empty()) {
    // The run ended itself: a file of it found no room (its log line names the folder).
    SetRunButtons(false);
    m_state->setText(QGBK("无法写入文件（") + Qs(text::SystemErrorText(outcome.writeError)) +
                     QGBK("），已停止：进度已保存，处理后再次生成数据包时可以继续"));
  }
}

void RunPanel::ShowRunSummary(int total, int succeeded, int failed) {
  // The worker that asks for the summary has written (or failed to write) the package at the
  // path the save target names now, and waits until this returns.
  const pipeline::RunOutcome outcome = m_services.controller.LastOutcome();
  m_services.model.ShowRunOutcome(outcome);
  const RunSummary summary{.totalItems = total,
                           .succeededItems = succeeded,
                           .failedItems = failed,
                           .packageWritten = outcome.packageWritten,
                           .packagePath = Qs(m_services.controller.saveTarget().packagePath),
                           .mergedPackageRecords = outcome.mergedPackageRecords,
                           .lackingMainPictures = static_cast<int>(outcome.incomplete.size()),
                           .descriptionPictures = outcome.descriptionPictures,
                           .failedListPath = Qs(outcome.failedListPath),
                           // The place of the report a run will write beside its package.
                           .reportPath = QString()};
  SetRunButtons(false);
  if (summary.packageWritten) emit packageWritten(summary.packagePath);
  m_state->setText(
      (summary.packageWritten ? QGBK("数据包已写好：") : QGBK("数据包文件没有写成功：")) +
      QFileInfo(summary.packagePath).fileName());
  m_services.memory.lastRun = summary;
  m_services.memory.Save(m_services.programFolder);
  UpdateLastRunMenu();
  ShowSummary(summary);
}

void RunPanel::ShowSummary(const RunSummary& summary) {
  RunSummaryWindow* window = m_summaries->Show(summary);
  connect(window, &RunSummaryWindow::openFolderRequested, this, &RunPanel::OpenFolder);
}

RunSummaryWindow* RunPanel::lastSummary() const { return m_summaries->current(); }

bool RunPanel::summaryDocked() const { return m_summaries->docked(); }

void RunPanel::RaiseSummary() { m_summaries->Raise(); }

void RunPanel::UpdateLastRunMenu() {
  const std::optional<RunSummary>& last = m_services.memory.lastRun;
  m_lastRunButton->setEnabled(last.has_value());
  m_lastRunMenu->clear();
  if (!last) return;
  m_lastRunMenu->addAction(QGBK("查看结果"), this, &RunPanel::ShowLastRun);
  QAction* folder =
      m_lastRunMenu->addAction(QGBK("打开数据包文件夹"), this, &RunPanel::OpenLastRunFolder);
  folder->setEnabled(QFileInfo(last->packagePath).dir().exists());
  if (!last->reportPath.isEmpty()) {
    m_lastRunMenu->addAction(QGBK("打开报告"), this, [this] {
      m_services.openExternally(QUrl::fromLocalFile(m_services.memory.lastRun->reportPath),
                                QGBK("没有找到可以打开报告的程序，无法打开报告："));
    });
  }
}

void RunPanel::ShowLastRun() {
  if (m_services.memory.lastRun) ShowSummary(*m_services.memory.lastRun);
}

void RunPanel::OpenLastRunFolder() {
  if (m_services.memory.lastRun)
    OpenFolder(QFileInfo(m_services.memory.lastRun->packagePath).absolutePath());
}

void RunPanel::OpenFolder(const QString& folder) {
  m_services.openExternally(QUrl::fromLocalFile(folder), QGBK("无法用文件管理器打开文件夹："));
}

}  // namespace marrowfin::app
