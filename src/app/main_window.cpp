#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

#include "app/about_dialog.h"
#include "app/address_row.h"
#include "app/artwork.h"
#include "app/desktop_opener.h"
#include "app/exit_confirm_window.h"
#include "app/help_text.h"
#include "app/item_table_model.h"
#include "app/list_keeper.h"
#include "app/list_panel.h"
#include "app/navigation_bar.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/run_panel.h"
#include "app/save_path_row.h"
#include "app/settings_page.h"
#include "app/startup_sequence.h"
#include "collect/collector.h"
#include "itemlist/item_list.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

// The size the window opens with the first time (the design's); it can be made much smaller.
constexpr int kWindowWidth = 703;
constexpr int kWindowHeight = 625;

QString ModeText(const char* utf8) { return Qs(text::Utf8ToGbk(utf8)); }

}  // namespace

QSize MainWindow::FirstSize(const QSize& available) {
  // Room for the title bar and the frame, which the window system adds outside.
  constexpr int kFrameAllowance = 40;
  return QSize(std::min(kWindowWidth, available.width()),
               std::min(kWindowHeight, available.height() - kFrameAllowance));
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)) {
  m_trayAvailable = m_options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
  m_ui = std::make_unique<QtUiServices>();
  m_list = std::make_unique<itemlist::ItemList>(m_ui.get());
  m_controller = std::make_unique<pipeline::RunController>(*m_list, *m_ui, m_credentials);
  m_collector = std::make_unique<collect::Collector>(*m_list, *m_ui);
  m_model = std::make_unique<ItemTableModel>(*m_list);
  m_opener = new DesktopOpener(m_options.openerCommand, this);
  m_memory = WindowMemory::Load(m_options.programFolder);
  if (!m_options.ask)
    m_options.ask = [this](const Question& question) { return ShowQuestion(this, question); };
  if (!m_options.chooseFile)
    m_options.chooseFile = [this](const FileRequest& request) {
      return ShowFileDialog(this, request);
    };

  setWindowTitle(QStringLiteral("Marrowfin V2.01"));
  setWindowIcon(ProgramIcon());

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_navigation = new NavigationBar;
  m_navigation->setObjectName(QStringLiteral("navigationBar"));
  layout->addWidget(m_navigation);

  auto* strip = new QFrame;
  strip->setObjectName(QStringLiteral("strip"));
  strip->setFixedHeight(38);
  strip->setStyleSheet(
      QStringLiteral("#strip { background: #e4edf7; border-bottom: 1px solid #c5d5e8; }"));
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(10, 4, 10, 4);
  m_stripPicture = new QLabel;
  m_stripText = new QLabel;
  m_stripText->setObjectName(QStringLiteral("stripText"));
  stripLayout->addWidget(m_stripPicture);
  stripLayout->addWidget(m_stripText, 1);
  // Shown in the strip, in the place of its text, while the collect page is open and no collect
  // mode is chosen: the page can be opened by its tab before that, and "添加到列表" does nothing
  // then. Right under the entries it names, and no line of the page's, which small screens need;
  // short, so that on its one line it never widens the window.
  m_modeHint = new QLabel(QGBK("请先在上方选择采集方式：单个采集、列表采集或店铺采集"));
  m_modeHint->setObjectName(QStringLiteral("modeHint"));
  m_modeHint->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8dc; border: 1px solid #e6d9a8; border-radius: 3px;"
                     " padding: 3px 6px; color: #5a4a1a; }"));
  stripLayout->addWidget(m_modeHint, 1);
  layout->addWidget(strip);

  m_settings = new SettingsPage(*m_ui, m_options.programFolder);
  m_pages = new QTabWidget;
  m_pages->setObjectName(QStringLiteral("pages"));
  m_pages->addTab(BuildStartPage(), QGBK("开始"));
  m_pages->addTab(BuildCollectPage(), QGBK("采集"));
  m_pages->addTab(m_settings, QGBK("配置"));
  m_pages->addTab(BuildHelpPage(), QGBK("帮助"));
  layout->addWidget(m_pages, 1);
  setCentralWidget(central);

  statusBar()->addWidget(m_runPanel->stateLabel(), 1);
  statusBar()->addPermanentWidget(m_listPanel->stateLabel());

  m_keeper =
      new ListKeeper(*m_list, *m_model, *m_savePath, *m_runPanel, m_options.programFolder, this);

  m_startup =
      new StartupSequence(*this, *m_ui,
                          {m_options.splashPauseMs, m_options.splashStatusMs, m_trayAvailable,
                           m_options.restrictToFirstProcessor, m_options.onSplashChange});
  connect(m_startup, &StartupSequence::restoreRequested, this, &MainWindow::RestoreMainWindow);
  connect(m_startup, &StartupSequence::exitRequested, this, &MainWindow::RequestExit);

  m_ui->SetLogView(m_log);
  m_ui->SetCountLabelHandler([this] { m_listPanel->UpdateCountLabel(); });
  m_ui->SetSummaryHandler([this](int total, int succeeded, int failed) {
    m_runPanel->ShowRunSummary(total, succeeded, failed);
  });

  connect(m_navigation, &NavigationBar::entryClicked, this, &MainWindow::Navigate);
  // Tabs may be chosen directly too; the hint names what the collect page still needs.
  connect(m_pages, &QTabWidget::currentChanged, this, &MainWindow::SetModeHintVisible);

  SetStrip(1, {});
  SetModeHintVisible();
  resize(kWindowWidth, kWindowHeight);
}

MainWindow::~MainWindow() {
  // No engine thread may reach a widget from here on; the waits below keep handling events, which
  // lets a worker that is handing something over to this thread go on and end.
  m_ui->BeginShutdown();
  m_collector->Stop();
  m_controller->StopRun();
  // The last second's changes of the list, which the keeper was still gathering.
  m_keeper->SaveNow();
  // The model goes before the table does.
  m_listPanel->table()->setModel(nullptr);
  if (m_started) SaveMemory();
}

// ---- start-up ---------------------------------------------------------------------------------

bool MainWindow::RunStartup() {
  StartupSequence::Steps steps;
  steps.prepare = [this] {
    SetStrip(1, {});
    m_savePath->SetDefaultPackagePath(m_options.programFolder);
  };
  steps.loadSettings = [this] { m_settings->LoadSettings(); };
  steps.showWindow = [this] {
    // With the settings loaded: an unfinished run at the kept path is found with them. The
    // question about it is asked over the page of the list and the run.
    if (m_keeper->RestoreAtStart()) m_pages->setCurrentIndex(1);
    ShowFirstTime();
  };
  return m_startup->Run(m_credentials, steps);
}

void MainWindow::ShowFirstTime() {
  // The window comes back where the user left it; the first time with the design's size, or as
  // much of it as the screen has room for.
  if (m_memory.geometry.isEmpty() || !restoreGeometry(m_memory.geometry)) {
    QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QSize first = shownOn != nullptr ? FirstSize(shownOn->availableGeometry().size())
                                           : QSize(kWindowWidth, kWindowHeight);
    resize(first.expandedTo(minimumSizeHint()));
  }
  show();
  m_started = true;
}

// ---- pages ------------------------------------------------------------------------------------

QWidget* MainWindow::BuildStartPage() {
  auto* page = new QTextBrowser;
  page->setObjectName(QStringLiteral("startPage"));
  page->setOpenExternalLinks(false);
  page->setHtml(
      QGBK("<h2>欢迎使用 Marrowfin</h2>"
           "<p>Marrowfin 把1688批发市场的商品复制成淘宝助理可以导入的数据包：商品标题、价格、"
           "属性、描述和图片，一次最多1000个宝贝。</p>"
           "<h3>三步完成</h3>"
           "<ol>"
           "<li><b>采集：</b>在上方选择“单个采集”、“列表采集”或“店铺采集”，把网页地址粘贴到"
           "地址栏，点击“添加到列表”。宝贝会出现在列表里。</li>"
           "<li><b>检查：</b>列表可以删除、清空、导出保存，以后再导入继续使用。</li>"
           "<li><b>生成：</b>在“保存路径”选好数据包文件，点击“生成数据包”。完成后窗口旁边会"
           "显示成功和失败的数量；以后可以用“上次结果”再次查看，或打开数据包所在的文件夹。</li>"
           "</ol>"
           "<p>图片和数据包类型在“下载配置”中设置。</p>"));
  return page;
}

QWidget* MainWindow::BuildHelpPage() {
  auto* browser = new QTextBrowser;
  browser->setObjectName(QStringLiteral("helpPage"));
  browser->setHtml(HelpHtml(m_trayAvailable));
  auto* about = new QPushButton(QGBK("关于"));
  about->setObjectName(QStringLiteral("aboutButton"));
  about->setToolTip(QGBK("版本和使用的程序库"));
  connect(about, &QPushButton::clicked, this, &MainWindow::ShowAbout);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->addWidget(browser, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(about);
  row->addSpacing(6);
  layout->addLayout(row);
  return page;
}

QWidget* MainWindow::BuildCollectPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // Close rows: at 200 % on a 1080-line screen with a panel the window has some 480 lines.
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(4);

  m_addressRow = new AddressRow(*m_collector, *m_ui);
  layout->addWidget(m_addressRow);
  m_savePath = new SavePathRow(*m_controller, *m_ui, m_options.chooseFile, m_memory);
  layout->addWidget(m_savePath);

  const OpenExternally open = [this](const QUrl& url, const QString& failureText) {
    OpenWithDesktop(url, failureText);
  };
  m_listPanel = new ListPanel({*m_list, *m_model, *m_ui, *m_controller, m_memory,
                               m_options.programFolder, m_options.chooseFile, open});
  m_runPanel = new RunPanel({*m_controller, *m_model, *m_settings, *m_savePath, open, m_options.ask,
                             m_options.runClock, m_memory, m_options.programFolder});
  m_listPanel->AddBelowButtons(m_runPanel);
  layout->addWidget(m_listPanel, 3);

  auto* logGroup = new QGroupBox(QGBK("操作记录"));
  auto* logLayout = new QVBoxLayout(logGroup);
  logLayout->setContentsMargins(6, 2, 6, 4);
  m_log = new QPlainTextEdit;
  m_log->setObjectName(QStringLiteral("activityLog"));
  m_log->setReadOnly(true);
  m_log->setUndoRedoEnabled(false);
  // Three lines at the least: on a small screen the list and the log share what is left.
  m_log->setMinimumHeight(3 * m_log->fontMetrics().lineSpacing() + 12);
  logLayout->addWidget(m_log);
  layout->addWidget(logGroup, 2);

  connect(m_addressRow, &AddressRow::collected, m_listPanel, &ListPanel::ShowCollected);
  connect(m_addressRow, &AddressRow::statusMessage, this, [this](const QString& text) {
    if (text.isEmpty())
      statusBar()->clearMessage();
    else
      statusBar()->showMessage(text);
  });

  QWidget::setTabOrder(m_addressRow->addressBox(), m_addressRow->addButton());
  QWidget::setTabOrder(m_addressRow->addButton(), m_savePath->box());
  QWidget::setTabOrder(m_savePath->box(), m_savePath->changeButton());
  QWidget::setTabOrder(m_savePath->changeButton(), m_listPanel->table());
  return page;
}

QString MainWindow::runStateText() const { return m_runPanel->stateLabel()->text(); }
QString MainWindow::listStateText() const { return m_listPanel->stateLabel()->text(); }

void MainWindow::SetModeHintVisible() {
  const bool shown = collectMode().empty() && m_pages->currentIndex() == 1;
  // The one that goes is hidden first: a label shown lays the window out at once, and both at
  // once would widen it for good.
  QLabel* going = shown ? m_stripText : m_modeHint;
  QLabel* coming = shown ? m_modeHint : m_stripText;
  going->setVisible(false);
  coming->setVisible(true);
}

// ---- navigation -------------------------------------------------------------------------------

void MainWindow::SetStrip(int entry, const QString& description) {
  m_stripEntry = entry;
  m_stripPicture->setPixmap(StripPicture(entry));
  m_stripText->setText(description);
}

QString MainWindow::stripText() const { return m_stripText->text(); }

const text::Text& MainWindow::collectMode() const { return m_addressRow->collectMode(); }

pipeline::SaveTarget MainWindow::saveTarget() const { return m_controller->saveTarget(); }

void MainWindow::Navigate(int entry) {
  struct Mode {
    const char* mode;
    const char* caption;
    const char* description;
  };
  static const Mode kModes[] = {
      {"单品", "宝贝地址：",
       "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个"},
      {"列表", "列表地址：",
       "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集"},
      {"店铺", "店铺地址：",
       "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集"},
  };
  switch (entry) {
    case 1:
      SetStrip(1, {});
      m_pages->setCurrentIndex(0);
      break;
    case 2:
    case 3:
    case 4: {
      const Mode& chosen = kModes[entry - 2];
      const text::Text mode = text::Utf8ToGbk(chosen.mode);
      SetStrip(entry, ModeText(chosen.description));
      m_pages->setCurrentIndex(1);
      m_addressRow->ChooseMode(mode, ModeText(chosen.caption));
      SetModeHintVisible();
      break;
    }
    case 5:
      SetStrip(5, QGBK("可以对采集的一些信息进行设置"));
      m_pages->setCurrentIndex(2);
      break;
    case 6:
      SetStrip(6, {});
      m_pages->setCurrentIndex(3);
      break;
    case 7:
      RequestExit();
      return;
    default:
      return;
  }
  m_navigation->SetCurrentEntry(entry);
}

void MainWindow::OpenWithDesktop(const QUrl& url, const QString& failureText) {
  const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
  auto done = [this, failureText, target](bool opened) {
    if (!opened)
      m_ui->ShowMessage(ToGbk(failureText + QStringLiteral("\n") + target), GBK("提示"),
                        ui::MessageIcon::kExclamation);
  };
  if (m_options.openExternal) {
    done(m_options.openExternal(url));
    return;
  }
  m_opener->Open(target.toStdString(), done);
}

// ---- ending -----------------------------------------------------------------------------------

void MainWindow::RequestExit() {
  bool confirmed = false;
  if (m_options.confirmExit) {
    confirmed = m_options.confirmExit();
  } else {
    ExitConfirmWindow question(isVisible() ? this : nullptr);
    confirmed = question.exec() == QDialog::Accepted;
  }
  if (!confirmed) return;
  if (m_options.exitProgram)
    m_options.exitProgram(0);
  else
    QCoreApplication::exit(0);
}

void MainWindow::RestoreMainWindow() {
  // Asked to map a window that names no place of its own, a window manager places it anew (some
  // at 0,0): the window asks for the place it was hidden at. It comes back in the state it was
  // hidden in (maximised stays maximised), only not minimised.
  if (!isVisible() && m_hiddenAt) move(*m_hiddenAt);
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // Raising the main window put it over the summary.
  m_runPanel->RaiseSummary();
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::SaveMemory() {
  m_memory.geometry = saveGeometry();
  m_memory.Save(m_options.programFolder);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (m_started) SaveMemory();
  if (m_trayAvailable) {
    m_hiddenAt = pos();
    hide();  // the notification-area icon brings the window back
    return;
  }
  // Without a notification area a hidden window could not be found again.
  RequestExit();
}

}  // namespace marrowfin::app
