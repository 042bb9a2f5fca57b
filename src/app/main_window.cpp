#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/artwork.h"
#include "app/item_table_model.h"
#include "app/navigation_bar.h"
#include "app/process_tuning.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/settings_page.h"
#include "app/small_windows.h"
#include "collect/collector.h"
#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "itemlist/spreadsheet.h"
#include "net/credential_loader.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

constexpr int kWindowWidth = 703;
constexpr int kWindowHeight = 625;
constexpr int kPagesHeight = 466;
constexpr int kMemoryTrimMs = 3000;
constexpr int kProgressMs = 200;

QString ModeText(const char* utf8) { return Qs(text::Utf8ToGbk(utf8)); }

// The three hints of the address box, any of which a click clears.
bool IsAddressHint(const QString& text) {
  return text == QGBK("请输入宝贝地址") || text == QGBK("请输入列表地址") ||
         text == QGBK("请输入店铺地址");
}

// A Windows filter "description(*.ext)|*.ext" as Qt writes it: the description already names its
// pattern in parentheses.
QString QtFilter(const QString& filter) {
  const qsizetype bar = filter.indexOf(QLatin1Char('|'));
  return bar < 0 ? filter : filter.left(bar);
}

QString DefaultChooseFile(QWidget* parent, const FileRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(QtFilter(request.filter));
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QPushButton* Button(const QString& caption, const char* name) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

QString MainWindow::AddressHint(const text::Text& collectMode) {
  if (collectMode == GBK("单品")) return QGBK("请输入宝贝地址");
  if (collectMode == GBK("列表")) return QGBK("请输入列表地址");
  if (collectMode == GBK("店铺")) return QGBK("请输入店铺地址");
  return {};
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)) {
  m_trayAvailable = m_options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
  m_ui = std::make_unique<QtUiServices>();
  m_list = std::make_unique<itemlist::ItemList>(m_ui.get());
  m_controller = std::make_unique<pipeline::RunController>(*m_list, *m_ui, m_credentials);
  m_collector = std::make_unique<collect::Collector>(*m_list, *m_ui);
  m_model = std::make_unique<ItemTableModel>(*m_list);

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
  statusBar();
  BuildMenus();

  m_ui->SetLogView(m_log);
  m_ui->SetCountLabelHandler([this] { UpdateCountLabel(); });
  m_ui->SetSummaryHandler(
      [this](int total, int succeeded, int failed) { OnSummary(total, succeeded, failed); });
  m_ui->SetStartupStatusHandler([this](const QString& status, int progress) {
    if (m_splash == nullptr) return;
    m_splash->SetStatus(status, progress);
    if (m_options.onSplashChange) m_options.onSplashChange(status, progress);
  });

  connect(m_navigation, &NavigationBar::entryClicked, this, &MainWindow::Navigate);
  connect(m_model.get(), &ItemTableModel::rowsRearranged, this, &MainWindow::SyncSelectionFromList);

  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(kProgressMs);
  connect(m_progressTimer, &QTimer::timeout, this, &MainWindow::UpdateRunProgress);
  m_memoryTimer = new QTimer(this);
  m_memoryTimer->setInterval(kMemoryTrimMs);
  connect(m_memoryTimer, &QTimer::timeout, this, [] { TrimMemory(); });

  SetStrip(1, {});
  SetRunButtons(false);
  resize(kWindowWidth, kWindowHeight);
}

MainWindow::~MainWindow() {
  // No engine thread may reach a widget from here on; the waits below keep handling events, which
  // lets a worker that is handing something over to this thread go on and end.
  m_ui->BeginShutdown();
  m_collector->Stop();
  m_controller->StopRun();
  m_table->setModel(nullptr);
  if (m_splash != nullptr) delete m_splash;
}

// ---- start-up ---------------------------------------------------------------------------------

bool MainWindow::RunStartup() {
  m_splash = new SplashWindow;
  m_splash->setWindowIcon(windowIcon());
  m_splash->show();
  QCoreApplication::processEvents();

  if (!net::LoadCredentials(*m_ui, m_credentials)) {
    m_ui->ShowMessage(net::CredentialLoadFailureText(), GBK("提示"));
    m_splash->close();
    return false;
  }

  SetStrip(1, {});
  SetDefaultPackagePath();
  resize(width(), kWindowHeight);
  m_pages->setMinimumHeight(kPagesHeight);
  SetSplashProgress(85);

  m_settings->LoadSettings();
  CreateTrayIcon();

  SetSplashProgress(100);
  if (m_options.splashPauseMs > 0) {
    QEventLoop pause;
    QTimer::singleShot(m_options.splashPauseMs, &pause, &QEventLoop::quit);
    pause.exec();
  }
  m_splash->close();
  delete m_splash;

  show();
  m_memoryTimer->start();
  if (m_options.restrictToFirstProcessor) RestrictToFirstProcessor();
  return true;
}

void MainWindow::SetSplashProgress(int progress) {
  if (m_splash == nullptr) return;
  m_splash->SetProgress(progress);
  if (m_options.onSplashChange) m_options.onSplashChange(m_splash->status(), progress);
  QCoreApplication::processEvents();
}

void MainWindow::SetDefaultPackagePath() {
  const text::Text path =
      text::PathToGbk(m_options.programFolder) + "/aliT" + text::TimestampText(true) + ".csv";
  m_savePathBox->setText(Qs(path));
  m_controller->SetSaveTarget(pipeline::SaveTarget::FromPath(path));
}

void MainWindow::CreateTrayIcon() {
  if (!m_trayAvailable || m_tray != nullptr) return;
  m_tray = new QSystemTrayIcon(windowIcon(), this);
  m_tray->setToolTip(windowTitle());
  m_tray->setContextMenu(m_systemMenu);
  connect(m_tray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) RestoreMainWindow();
          });
  m_tray->show();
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
           "<li><b>生成：</b>在“保存路径”选好数据包文件，点击“生成数据包”。完成后右下角会"
           "显示成功和失败的数量。</li>"
           "</ol>"
           "<p>图片和数据包类型在“下载配置”中设置。</p>"));
  return page;
}

QWidget* MainWindow::BuildHelpPage() {
  auto* page = new QTextBrowser;
  page->setObjectName(QStringLiteral("helpPage"));
  page->setHtml(
      QGBK("<h2>使用帮助</h2>"
           "<h3>采集宝贝</h3>"
           "<ul>"
           "<li><b>单个采集：</b>输入一个宝贝的详情页地址，每次添加一个宝贝，可以添加多个。</li>"
           "<li><b>列表采集：</b>输入店铺中一个分类或一次搜索结果的网页地址，程序读取该分类的"
           "所有页。</li>"
           "<li><b>店铺采集：</b>输入店铺首页地址，程序读取店铺的全部宝贝。</li>"
           "</ul>"
           "<p>列表和店铺采集在后台进行，进度写在“操作记录”中；采集过程中可以继续操作。</p>"
           "<h3>生成数据包</h3>"
           "<ul>"
           "<li>数据包是一个CSV文件，旁边是与它同名的图片文件夹；导入淘宝助理时两者要放在"
           "一起。</li>"
           "<li>没有宝贝ID的行在生成前会被去掉。</li>"
           "<li>“暂停”后所有下载都停下来，“继续”接着下载；“停止”结束本次生成，不写数据包。</li>"
           "</ul>"
           "<h3>超过1000个宝贝</h3>"
           "<p>每次最多生成1000个宝贝。宝贝较多时：先“导出列表”保存全部宝贝，删除后面的宝贝只"
           "留1000个生成一次；再导入列表，删除已经生成的宝贝，换一个保存路径再生成。</p>"
           "<h3>列表菜单</h3>"
           "<p>在列表上点击右键，可以在浏览器中打开宝贝、复制地址或名称、用表格程序查看"
           "整个列表。</p>"
           "<h3>关闭窗口</h3>"
           "<p>关闭窗口只是隐藏，程序和正在进行的生成继续运行；双击通知区域的图标可以重新"
           "打开。要退出程序，请点击“退出系统”。</p>"));
  return page;
}

QWidget* MainWindow::BuildCollectPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);

  auto* addressRow = new QHBoxLayout;
  m_addressCaption = new QLabel(QGBK("商品地址："));
  m_addressCaption->setObjectName(QStringLiteral("addressCaption"));
  m_addressBox = new QLineEdit(QGBK("请输入宝贝地址"));
  m_addressBox->setObjectName(QStringLiteral("addressBox"));
  m_addressBox->installEventFilter(this);
  m_addButton = Button(QGBK("添加到列表"), "addButton");
  addressRow->addWidget(m_addressCaption);
  addressRow->addWidget(m_addressBox, 1);
  addressRow->addWidget(m_addButton);
  layout->addLayout(addressRow);

  auto* saveRow = new QHBoxLayout;
  auto* saveCaption = new QLabel(QGBK("保存路径："));
  m_savePathBox = new QLineEdit;
  m_savePathBox->setObjectName(QStringLiteral("savePathBox"));
  auto* changeButton = Button(QGBK("更改"), "changeButton");
  saveRow->addWidget(saveCaption);
  saveRow->addWidget(m_savePathBox, 1);
  saveRow->addWidget(changeButton);
  layout->addLayout(saveRow);

  auto* listRow = new QHBoxLayout;
  m_table = new QTableView;
  m_table->setObjectName(QStringLiteral("itemTable"));
  m_table->setModel(m_model.get());
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  m_table->setWordWrap(false);
  m_table->setAlternatingRowColors(true);
  m_table->verticalHeader()->setDefaultSectionSize(20);
  m_table->verticalHeader()->setVisible(false);
  m_table->horizontalHeader()->setHighlightSections(false);
  for (int column = 0; column < itemlist::kColumnCount; ++column)
    m_table->setColumnWidth(column, ItemTableModel::kColumnWidths[column]);
  listRow->addWidget(m_table, 1);

  auto* side = new QVBoxLayout;
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QGBK("宝贝数：")));
  m_countLabel = new QLabel(QStringLiteral("0"));
  m_countLabel->setObjectName(QStringLiteral("countLabel"));
  countRow->addWidget(m_countLabel, 1);
  side->addLayout(countRow);
  auto* deleteButton = Button(QGBK("删除"), "deleteButton");
  auto* clearButton = Button(QGBK("清空"), "clearButton");
  auto* importButton = Button(QGBK("导入列表"), "importButton");
  auto* exportButton = Button(QGBK("导出列表"), "exportButton");
  for (QPushButton* button : {deleteButton, clearButton, importButton, exportButton})
    side->addWidget(button);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  side->addWidget(rule);
  m_startButton = Button(QGBK("生成数据包"), "startButton");
  m_pauseButton = Button(QGBK("暂停"), "pauseButton");
  m_stopButton = Button(QGBK("停止"), "stopButton");
  for (QPushButton* button : {m_startButton, m_pauseButton, m_stopButton}) side->addWidget(button);
  m_runProgress = new QProgressBar;
  m_runProgress->setObjectName(QStringLiteral("runProgress"));
  m_runProgress->setFormat(QStringLiteral("%v/%m"));
  m_runProgress->setMaximumWidth(110);
  m_runProgress->setVisible(false);
  side->addWidget(m_runProgress);
  side->addStretch();
  listRow->addLayout(side);
  layout->addLayout(listRow, 3);

  auto* logGroup = new QGroupBox(QGBK("操作记录"));
  auto* logLayout = new QVBoxLayout(logGroup);
  m_log = new QPlainTextEdit;
  m_log->setObjectName(QStringLiteral("activityLog"));
  m_log->setReadOnly(true);
  m_log->setUndoRedoEnabled(false);
  logLayout->addWidget(m_log);
  layout->addWidget(logGroup, 2);

  connect(m_addButton, &QPushButton::clicked, this, &MainWindow::AddToList);
  connect(changeButton, &QPushButton::clicked, this, &MainWindow::ChangeSavePath);
  connect(m_savePathBox, &QLineEdit::textEdited, this,
          [this](const QString& path) { m_controller->SetPackagePath(ToGbk(path)); });
  connect(deleteButton, &QPushButton::clicked, this, &MainWindow::DeleteSelectedRows);
  connect(clearButton, &QPushButton::clicked, this, &MainWindow::DeleteAllRows);
  connect(importButton, &QPushButton::clicked, this, &MainWindow::ImportList);
  connect(exportButton, &QPushButton::clicked, this, &MainWindow::ExportList);
  connect(m_startButton, &QPushButton::clicked, this, &MainWindow::StartRun);
  connect(m_pauseButton, &QPushButton::clicked, this, &MainWindow::TogglePause);
  connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::StopRun);
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::SyncSelectionToList);
  connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    m_listMenu->popup(m_table->viewport()->mapToGlobal(point));
  });
  return page;
}

void MainWindow::BuildMenus() {
  m_listMenu = new QMenu(QGBK("列表菜单"), this);
  m_listMenu->setObjectName(QStringLiteral("listMenu"));
  // The entry that names the list file commands exports the list, as the button does.
  m_listMenu->addAction(QGBK("导出宝贝列表"), this, &MainWindow::ExportList);
  m_listMenu->addAction(QGBK("用IE打开宝贝链接"), this, &MainWindow::OpenSelectedInBrowser);
  m_listMenu->addAction(QGBK("用EXCEL打开宝贝列表"), this, &MainWindow::OpenListInSpreadsheet);
  m_listMenu->addSeparator();
  m_listMenu->addAction(QGBK("复制宝贝地址"), this, &MainWindow::CopySelectedAddress);
  m_listMenu->addAction(QGBK("复制宝贝名称"), this, &MainWindow::CopySelectedName);
  m_listMenu->addAction(QGBK("删除选中宝贝"), this, &MainWindow::DeleteSelectedRows);
  m_listMenu->addSeparator();

  m_systemMenu = new QMenu(QGBK("系统菜单"), this);
  m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
  m_systemMenu->addAction(QGBK("退出程序"), this, &MainWindow::RequestExit);
}

// ---- navigation -------------------------------------------------------------------------------

void MainWindow::SetStrip(int entry, const QString& description) {
  m_stripEntry = entry;
  m_stripPicture->setPixmap(StripPicture(entry));
  m_stripText->setText(description);
}

QString MainWindow::stripText() const { return m_stripText->text(); }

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
      m_addressCaption->setText(ModeText(chosen.caption));
      m_pages->setCurrentIndex(1);
      // Choosing the current mode again keeps what the user has typed.
      if (m_collectMode != mode) m_addressBox->setText(AddressHint(mode));
      m_collectMode = mode;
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_addressBox) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        IsAddressHint(m_addressBox->text()))
      m_addressBox->clear();
    if (event->type() == QEvent::FocusOut && m_addressBox->text().isEmpty())
      m_addressBox->setText(AddressHint(m_collectMode));
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- save path --------------------------------------------------------------------------------

void MainWindow::ChangeSavePath() {
  const QString chosen =
      ChooseFile({true, QGBK("逗号分隔符文件(*.csv)|*.csv"), QStringLiteral("csv")});
  if (chosen.isEmpty()) return;
  text::Text path = ToGbk(chosen);
  if (path.find('.') == text::Text::npos) path += ".csv";
  m_savePathBox->setText(Qs(path));
  const pipeline::SaveTarget target = pipeline::SaveTarget::FromPath(path);
  m_controller->SetSaveTarget(target);
  if (target.baseName.empty()) {
    m_ui->ShowMessage(GBK("请检查文件名是否正确！"), GBK("提示"));
    m_savePathBox->clear();
    m_controller->SetPackagePath({});
  }
}

QString MainWindow::ChooseFile(const FileRequest& request) {
  if (m_options.chooseFile) return m_options.chooseFile(request);
  return DefaultChooseFile(this, request);
}

bool MainWindow::OpenExternal(const QUrl& url) {
  if (m_options.openExternal) return m_options.openExternal(url);
  return QDesktopServices::openUrl(url);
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
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (m_trayAvailable) {
    hide();  // the notification-area icon brings the window back
    return;
  }
  // Without a notification area a hidden window could not be found again.
  RequestExit();
}

// ---- run --------------------------------------------------------------------------------------

void MainWindow::SetRunButtons(bool running) {
  m_startButton->setEnabled(!running);
  m_pauseButton->setEnabled(running);
  m_stopButton->setEnabled(running);
  if (running) {
    m_pauseButton->setText(QGBK("暂停"));
    m_progressTimer->start();
  } else {
    m_progressTimer->stop();
  }
  m_runProgress->setVisible(running);
}

void MainWindow::StartRun() {
  // The package type and the failure mode the run uses are those loaded or saved last, read
  // each time the run uses them ("保存配置" during a run affects the work after it).
  pipeline::RunChoices choices;
  choices.packageKind = pipeline::LiveChoice<pipeline::PackageKind>::ReadFrom(
      [] { return pipeline::PackageKindFromSetting(settings::PackageType()); });
  choices.failedPictureMode = pipeline::LiveChoice<int>::ReadFrom(settings::FailedPictureMode);
  // The price and title rules loaded or saved last, fixed for the whole run.
  choices.priceRule = m_settings->PriceRuleInForce();
  choices.titleRules = m_settings->TitleRulesInForce();
  const pipeline::StartResult result = m_controller->StartRun(std::move(choices));
  m_model->Refresh();
  if (result != pipeline::StartResult::kStarted) return;
  SetRunButtons(true);
  UpdateRunProgress();
}

void MainWindow::TogglePause() {
  // The caption decides, as the user sees it.
  if (m_pauseButton->text() == QGBK("暂停")) {
    if (m_controller->Pause()) m_pauseButton->setText(QGBK("继续"));
  } else {
    if (m_controller->Resume()) m_pauseButton->setText(QGBK("暂停"));
  }
}

void MainWindow::StopRun() {
  m_controller->StopRun();
  SetRunButtons(false);
}

void MainWindow::UpdateRunProgress() {
  const pipeline::RunSnapshot counters = m_controller->Counters();
  m_runProgress->setMaximum(std::max(counters.totalItems, 1));
  m_runProgress->setValue(std::clamp(counters.itemsDone, 0, std::max(counters.totalItems, 1)));
}

void MainWindow::OnSummary(int total, int succeeded, int failed) {
  // A window of its own, owned by the main window so that none outlives it.
  auto* summary = new RunSummaryWindow(total, succeeded, failed, this);
  summary->setWindowIcon(windowIcon());
  summary->show();
  m_lastSummary = summary;
  SetRunButtons(false);
}

// ---- list -------------------------------------------------------------------------------------

void MainWindow::UpdateCountLabel() { m_countLabel->setText(Qs(m_list->countLabel())); }

void MainWindow::SyncSelectionToList() {
  // While rows change the view may report its selection by old positions; the list's selection
  // follows its rows by itself and is shown again afterwards.
  if (m_syncingSelection || m_model->changing()) return;
  std::vector<int> rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  m_list->SetSelectedRows(rows);
}

void MainWindow::SyncSelectionFromList() {
  m_syncingSelection = true;
  QItemSelection selection;
  for (const int row : m_list->SelectedRows()) {
    if (row >= m_model->rowCount()) continue;
    selection.select(m_model->index(row, 0), m_model->index(row, itemlist::kColumnCount - 1));
  }
  m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  m_syncingSelection = false;
}

void MainWindow::AddToList() {
  const collect::CollectMode mode = collect::CollectModeFromText(m_collectMode);
  const collect::AddStart started =
      m_collector->AddToList(mode, ToGbk(m_addressBox->text()), [this](collect::AddOutcome) {
        // On the collector's thread; the window joins that thread before it goes away.
        QMetaObject::invokeMethod(
            this,
            [this] {
              m_addButton->setEnabled(true);
              m_model->Refresh();
            },
            Qt::QueuedConnection);
      });
  if (started == collect::AddStart::kStarted) m_addButton->setEnabled(false);
}

void MainWindow::DeleteSelectedRows() {
  m_list->DeleteSelectedRows();
  m_model->Refresh();
}

void MainWindow::DeleteAllRows() {
  m_list->DeleteAllRows();
  m_model->Refresh();
}

void MainWindow::ImportList() {
  const QString chosen =
      ChooseFile({false, QGBK("宝贝列表文件(*.txt)|*.txt"), QStringLiteral("txt")});
  if (chosen.isEmpty()) return;
  itemlist::ImportList(text::GbkToPath(ToGbk(chosen)), *m_list, *m_ui);
  m_model->Refresh();
}

void MainWindow::ExportList() {
  if (m_list->RowCount() == 0) return;
  const QString chosen =
      ChooseFile({true, QGBK("宝贝列表文件(*.txt)|*.txt"), QStringLiteral("txt")});
  if (chosen.isEmpty()) return;
  itemlist::ExportList(text::GbkToPath(ToGbk(chosen)), *m_list, *m_ui);
}

void MainWindow::OpenSelectedInBrowser() {
  const QString address =
      Qs(m_list->GetCellText(m_list->CurrentRow(), itemlist::kAddressColumn)).trimmed();
  const QUrl url(address, QUrl::StrictMode);
  // Only web addresses: a cell of an imported file must not start a program or open a file.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return;
  OpenExternal(url);
}

void MainWindow::OpenListInSpreadsheet() {
  itemlist::OpenListInSpreadsheet(
      m_options.programFolder, *m_list, *m_ui, [this](const std::filesystem::path& file) {
        return OpenExternal(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      });
}

void MainWindow::CopySelectedAddress() {
  QGuiApplication::clipboard()->setText(
      Qs(m_list->GetCellText(m_list->CurrentRow(), itemlist::kAddressColumn)));
}

void MainWindow::CopySelectedName() {
  QGuiApplication::clipboard()->setText(
      Qs(m_list->GetCellText(m_list->CurrentRow(), itemlist::kNameColumn)));
}

}  // namespace marrowfin::app
