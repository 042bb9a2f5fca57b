#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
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
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <thread>

#include "app/about_dialog.h"
#include "app/artwork.h"
#include "app/desktop_opener.h"
#include "app/item_table_model.h"
#include "app/navigation_bar.h"
#include "app/process_tuning.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/scroll_follower.h"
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

// The size the window opens with the first time (the design's); it can be made much smaller.
constexpr int kWindowWidth = 703;
constexpr int kWindowHeight = 625;
constexpr int kMemoryTrimMs = 3000;
constexpr int kProgressMs = 200;
constexpr int kCollectWatchMs = 250;
// How long the start-up waits at most for the window system to put the splash on screen.
constexpr int kSplashExposeMs = 2000;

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

// The save target of a path of the save-path box. Converted here, where the path's own
// characters are still known: a run refuses a path that GBK cannot carry.
pipeline::SaveTarget SaveTargetOf(const QString& path) {
  return pipeline::SaveTarget::FromUtf8Path(path.toStdString());
}

QString DefaultChooseFile(QWidget* parent, const FileRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(QtFilter(request.filter));
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.startPath.isEmpty()) {
    const QFileInfo start(request.startPath);
    if (start.isDir()) {
      dialog.setDirectory(start.absoluteFilePath());
    } else {
      dialog.setDirectory(start.absolutePath());
      dialog.selectFile(start.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QPushButton* Button(const QString& caption, const char* name, const QString& toolTip = {}) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(toolTip);
  return button;
}

// A label that keeps the width of the widest text it will show, so that the layout around it
// stays put as its text grows.
void ReserveWidth(QLabel* label, const QString& widestText) {
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widestText));
}

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QSize MainWindow::FirstSize(const QSize& available) {
  // Room for the title bar and the frame, which the window system adds outside.
  constexpr int kFrameAllowance = 40;
  return QSize(std::min(kWindowWidth, available.width()),
               std::min(kWindowHeight, available.height() - kFrameAllowance));
}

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
  m_opener = new DesktopOpener(m_options.openerCommand, this);
  m_memory = WindowMemory::Load(m_options.programFolder);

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
  BuildStatusBar();
  BuildMenus();
  BuildKeyboard();

  m_ui->SetLogView(m_log);
  m_ui->SetCountLabelHandler([this] { UpdateCountLabel(); });
  m_ui->SetSummaryHandler(
      [this](int total, int succeeded, int failed) { OnSummary(total, succeeded, failed); });
  m_ui->SetStartupStatusHandler([this](const QString& status, int progress) {
    if (m_splash != nullptr) m_splash->SetStatus(status, progress);
  });

  connect(m_navigation, &NavigationBar::entryClicked, this, &MainWindow::Navigate);
  connect(m_model.get(), &ItemTableModel::rowsRearranged, this, &MainWindow::SyncSelectionFromList);
  connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, &MainWindow::UpdateListState);
  connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::UpdateListState);
  connect(m_model.get(), &QAbstractItemModel::modelReset, this, &MainWindow::UpdateListState);
  // Tabs may be chosen directly too; the hint names what the collect page still needs.
  connect(m_pages, &QTabWidget::currentChanged, this, &MainWindow::SetModeHintVisible);

  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(kProgressMs);
  connect(m_progressTimer, &QTimer::timeout, this, &MainWindow::UpdateRunProgress);
  m_memoryTimer = new QTimer(this);
  m_memoryTimer->setInterval(kMemoryTrimMs);
  connect(m_memoryTimer, &QTimer::timeout, this, [] { TrimMemory(); });
  m_collectTimer = new QTimer(this);
  m_collectTimer->setInterval(kCollectWatchMs);
  connect(m_collectTimer, &QTimer::timeout, this, &MainWindow::WatchCollection);

  SetStrip(1, {});
  SetRunButtons(false);
  SetRunState(QGBK("就绪"));
  UpdateListState();
  SetModeHintVisible();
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
  if (m_started) SaveMemory();
}

// ---- start-up ---------------------------------------------------------------------------------

bool MainWindow::RunStartup() {
  m_splash = new SplashWindow;
  m_splash->setWindowIcon(windowIcon());
  m_splash->SetMinimumStatusMs(m_options.splashStatusMs);
  connect(m_splash, &SplashWindow::stageShown, this, [this](const QString& status, int progress) {
    if (m_options.onSplashChange) m_options.onSplashChange(status, progress);
  });
  m_splash->show();
  WaitForSplash();

  if (!LoadCredentialsInBackground()) {
    WaitForSplash();  // the failure text is on the splash
    // The splash keeps saying what went wrong, below the message that must be answered.
    m_splash->Lower();
    m_ui->ShowMessage(net::CredentialLoadFailureText(), GBK("提示"));
    m_splash->close();
    return false;
  }

  SetStrip(1, {});
  SetDefaultPackagePath();
  SetSplashProgress(85);

  m_settings->LoadSettings();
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
  m_memoryTimer->start();
  if (m_options.restrictToFirstProcessor) RestrictToFirstProcessor();
  return true;
}

bool MainWindow::LoadCredentialsInBackground() {
  // The fetch may take up to the request time-outs; meanwhile this thread keeps drawing the
  // splash and shows the statuses the loader reports (it waits until each one is taken over).
  api::CredentialPool loaded;
  bool ok = false;
  QEventLoop waiting;
  std::thread loader([&] {
    ok = net::LoadCredentials(*m_ui, loaded);
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  loader.join();
  m_credentials = std::move(loaded);
  return ok;
}

void MainWindow::WaitForSplash() {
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

void MainWindow::SetSplashProgress(int progress) {
  if (m_splash == nullptr) return;
  m_splash->SetProgress(progress);
  QCoreApplication::processEvents();
}

void MainWindow::SetDefaultPackagePath() {
  // The folder's own characters stay in the box (the run checks whether GBK can carry them).
  const QString path = QString::fromStdString(m_options.programFolder.string()) +
                       QStringLiteral("/aliT") + QString::fromStdString(text::TimestampText(true)) +
                       QStringLiteral(".csv");
  m_savePathBox->setText(path);
  m_controller->SetSaveTarget(SaveTargetOf(path));
}

void MainWindow::CreateTrayIcon() {
  if (!m_trayAvailable || m_tray != nullptr) return;
  m_tray = new QSystemTrayIcon(windowIcon(), this);
  m_tray->setToolTip(windowTitle());
  m_tray->setContextMenu(m_systemMenu);
  connect(m_tray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // A single click is what most desktops' notification areas offer.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
              RestoreMainWindow();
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
  // What the close box does depends on whether this desktop shows notification-area icons.
  const QString closing =
      m_trayAvailable
          ? QGBK(
                "<p>关闭窗口只是把它隐藏起来，程序和正在进行的生成继续运行；单击或双击通知区域的"
                "图标可以重新打开。要退出程序，请点击“退出系统”，或在图标的右键菜单中选择"
                "“退出程序”。</p>")
          : QGBK(
                "<p>这个桌面没有通知区域，窗口隐藏后无法找回，所以点击关闭按钮时程序会询问是否"
                "退出：“确 定”退出程序，“取 消”保留窗口。也可以点击“退出系统”退出程序。</p>");
  auto* browser = new QTextBrowser;
  browser->setObjectName(QStringLiteral("helpPage"));
  browser->setHtml(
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
           "<h3>键盘</h3>"
           "<p>在地址栏按回车键添加到列表；在列表中按Delete键删除选中的宝贝；F5生成数据包，F6"
           "暂停或继续，F7停止。</p>"
           "<h3>关闭窗口</h3>") +
      closing);
  auto* about = Button(QGBK("关于"), "aboutButton", QGBK("版本和使用的程序库"));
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
  layout->setContentsMargins(8, 8, 8, 8);

  // Shown while no collect mode is chosen: the page can be opened by its tab before that, and
  // "添加到列表" does nothing then.
  m_modeHint = new QLabel(QGBK("请先在上方选择“单个采集”、“列表采集”或“店铺采集”，再输入地址。"));
  m_modeHint->setObjectName(QStringLiteral("modeHint"));
  m_modeHint->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8dc; border: 1px solid #e6d9a8; border-radius: 3px;"
                     " padding: 3px 6px; color: #5a4a1a; }"));
  m_modeHint->setWordWrap(true);
  layout->addWidget(m_modeHint);

  auto* addressRow = new QHBoxLayout;
  m_addressCaption = new QLabel(QGBK("商品地址："));
  m_addressCaption->setObjectName(QStringLiteral("addressCaption"));
  m_addressBox = new QLineEdit(QGBK("请输入宝贝地址"));
  m_addressBox->setObjectName(QStringLiteral("addressBox"));
  m_addressBox->installEventFilter(this);
  m_addButton = Button(QGBK("添加到列表"), "addButton",
                       QGBK("读取地址栏中的网页，把宝贝添加到列表（回车键）"));
  addressRow->addWidget(m_addressCaption);
  addressRow->addWidget(m_addressBox, 1);
  addressRow->addWidget(m_addButton);
  layout->addLayout(addressRow);

  auto* saveRow = new QHBoxLayout;
  auto* saveCaption = new QLabel(QGBK("保存路径："));
  m_savePathBox = new QLineEdit;
  m_savePathBox->setObjectName(QStringLiteral("savePathBox"));
  auto* changeButton = Button(QGBK("更改"), "changeButton", QGBK("选择数据包文件的位置和名称"));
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
  for (int column = 0; column < ItemTableModel::kShownColumnCount; ++column)
    m_table->setColumnWidth(column, ItemTableModel::kColumnWidths[column]);
  // New rows come into view unless the user has scrolled up to look at earlier ones.
  ScrollFollower::Attach(m_table->verticalScrollBar());
  listRow->addWidget(m_table, 1);
  listRow->addWidget(BuildSidePanel());
  layout->addLayout(listRow, 3);

  auto* logGroup = new QGroupBox(QGBK("操作记录"));
  auto* logLayout = new QVBoxLayout(logGroup);
  logLayout->setContentsMargins(6, 4, 6, 6);
  m_log = new QPlainTextEdit;
  m_log->setObjectName(QStringLiteral("activityLog"));
  m_log->setReadOnly(true);
  m_log->setUndoRedoEnabled(false);
  // Three lines at the least: on a small screen the list and the log share what is left.
  m_log->setMinimumHeight(3 * m_log->fontMetrics().lineSpacing() + 12);
  logLayout->addWidget(m_log);
  layout->addWidget(logGroup, 2);

  connect(m_addButton, &QPushButton::clicked, this, &MainWindow::AddToList);
  connect(m_addressBox, &QLineEdit::returnPressed, this, [this] {
    if (m_addButton->isEnabled()) AddToList();
  });
  connect(changeButton, &QPushButton::clicked, this, &MainWindow::ChangeSavePath);
  // What the box says is the whole target of the next run: package, picture folder, base name.
  connect(m_savePathBox, &QLineEdit::textEdited, this,
          [this](const QString& path) { m_controller->SetSaveTarget(SaveTargetOf(path)); });
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::SyncSelectionToList);
  connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    m_listMenu->popup(m_table->viewport()->mapToGlobal(point));
  });

  QWidget::setTabOrder(m_addressBox, m_addButton);
  QWidget::setTabOrder(m_addButton, m_savePathBox);
  QWidget::setTabOrder(m_savePathBox, changeButton);
  QWidget::setTabOrder(changeButton, m_table);
  return page;
}

QWidget* MainWindow::BuildSidePanel() {
  // Two buttons a row keep the panel short enough for small screens; its width is fixed by the
  // widest texts it will show, so that neither a run nor a four-digit count moves the layout.
  auto* side = new QWidget;
  side->setObjectName(QStringLiteral("sidePanel"));
  side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* grid = new QGridLayout(side);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(2);

  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QGBK("宝贝数：")));
  m_countLabel = new QLabel(QStringLiteral("0"));
  m_countLabel->setObjectName(QStringLiteral("countLabel"));
  ReserveWidth(m_countLabel, QStringLiteral("99999"));
  countRow->addWidget(m_countLabel, 1);
  grid->addLayout(countRow, 0, 0, 1, 2);

  auto* deleteButton = Button(QGBK("删除"), "deleteButton", QGBK("删除选中的宝贝（Delete键）"));
  auto* clearButton = Button(QGBK("清空"), "clearButton", QGBK("删除列表中的全部宝贝"));
  auto* importButton =
      Button(QGBK("导入列表"), "importButton", QGBK("用列表文件（.txt）中的宝贝替换列表"));
  auto* exportButton =
      Button(QGBK("导出列表"), "exportButton", QGBK("把列表保存为列表文件（.txt），以后可以导入"));
  grid->addWidget(deleteButton, 1, 0);
  grid->addWidget(clearButton, 1, 1);
  grid->addWidget(importButton, 2, 0);
  grid->addWidget(exportButton, 2, 1);

  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  grid->addWidget(rule, 3, 0, 1, 2);

  m_startButton = Button(QGBK("生成数据包"), "startButton",
                         QGBK("把列表中的宝贝生成数据包，写到保存路径（F5）"));
  m_pauseButton = Button(QGBK("暂停"), "pauseButton", QGBK("暂停或继续生成（F6）"));
  m_stopButton = Button(QGBK("停止"), "stopButton", QGBK("结束本次生成，不写数据包（F7）"));
  grid->addWidget(m_startButton, 4, 0, 1, 2);
  grid->addWidget(m_pauseButton, 5, 0);
  grid->addWidget(m_stopButton, 5, 1);

  // The bar shows how far the run is, the line under it the numbers: text drawn on the bar's
  // fill is hard to read.
  m_runProgress = new QProgressBar;
  m_runProgress->setObjectName(QStringLiteral("runProgress"));
  m_runProgress->setTextVisible(false);
  m_runProgress->setFixedHeight(10);
  m_runProgressText = new QLabel;
  m_runProgressText->setObjectName(QStringLiteral("runProgressText"));
  m_runProgressText->setAlignment(Qt::AlignCenter);
  ReserveWidth(m_runProgressText, QStringLiteral("1000/1000"));
  for (QWidget* widget :
       {static_cast<QWidget*>(m_runProgress), static_cast<QWidget*>(m_runProgressText)}) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    widget->setVisible(false);
  }
  grid->addWidget(m_runProgress, 6, 0, 1, 2);
  grid->addWidget(m_runProgressText, 7, 0, 1, 2);
  grid->setRowStretch(8, 1);

  connect(deleteButton, &QPushButton::clicked, this, &MainWindow::DeleteSelectedRows);
  connect(clearButton, &QPushButton::clicked, this, &MainWindow::DeleteAllRows);
  connect(importButton, &QPushButton::clicked, this, &MainWindow::ImportList);
  connect(exportButton, &QPushButton::clicked, this, &MainWindow::ExportList);
  connect(m_startButton, &QPushButton::clicked, this, &MainWindow::StartRun);
  connect(m_pauseButton, &QPushButton::clicked, this, &MainWindow::TogglePause);
  connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::StopRun);
  return side;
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
  m_listMenu->addAction(QGBK("只保留失败的宝贝"), this, &MainWindow::KeepFailedRows);
  m_listMenu->addSeparator();

  m_systemMenu = new QMenu(QGBK("系统菜单"), this);
  m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
  m_systemMenu->addAction(QGBK("退出程序"), this, &MainWindow::RequestExit);
}

void MainWindow::BuildStatusBar() {
  m_runState = new QLabel;
  m_runState->setObjectName(QStringLiteral("runState"));
  m_listState = new QLabel;
  m_listState->setObjectName(QStringLiteral("listState"));
  statusBar()->addWidget(m_runState, 1);
  statusBar()->addPermanentWidget(m_listState);
}

void MainWindow::BuildKeyboard() {
  // The run buttons act on their keys wherever the focus is in the window, while enabled.
  m_startButton->setShortcut(QKeySequence(Qt::Key_F5));
  m_pauseButton->setShortcut(QKeySequence(Qt::Key_F6));
  m_stopButton->setShortcut(QKeySequence(Qt::Key_F7));
  auto* deleteKey = new QShortcut(QKeySequence::Delete, m_table);
  deleteKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(deleteKey, &QShortcut::activated, this, &MainWindow::DeleteSelectedRows);
}

QString MainWindow::runStateText() const { return m_runState->text(); }
QString MainWindow::listStateText() const { return m_listState->text(); }

void MainWindow::SetRunState(const QString& text) { m_runState->setText(text); }

void MainWindow::UpdateListState() {
  m_listState->setText(QGBK("列表中共 ") + QString::number(m_model->rowCount()) + QGBK(" 个宝贝"));
}

void MainWindow::SetModeHintVisible() { m_modeHint->setVisible(m_collectMode.empty()); }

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
      SetModeHintVisible();
      // Ready for the address: typing or pasting replaces the hint (or the earlier address).
      m_addressBox->setFocus(Qt::OtherFocusReason);
      m_addressBox->selectAll();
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
  // The dialog opens on the current package file.
  const QString chosen = ChooseFile(
      {true, QGBK("逗号分隔符文件(*.csv)|*.csv"), QStringLiteral("csv"), m_savePathBox->text()});
  if (chosen.isEmpty()) return;
  // The box keeps the chosen path's own characters; the run checks whether GBK can carry them.
  QString path = chosen;
  if (!path.contains(QLatin1Char('.'))) path += QStringLiteral(".csv");
  m_savePathBox->setText(path);
  const pipeline::SaveTarget target = SaveTargetOf(path);
  m_controller->SetSaveTarget(target);
  if (target.baseName.empty()) {
    m_ui->ShowMessage(GBK("请检查文件名是否正确！"), GBK("提示"));
    m_savePathBox->clear();
    // An empty package path, as the box shows: a run refuses to start.
    pipeline::SaveTarget emptied = target;
    emptied.packagePath.clear();
    m_controller->SetSaveTarget(emptied);
  }
}

QString MainWindow::ChooseFile(const FileRequest& request) {
  if (m_options.chooseFile) return m_options.chooseFile(request);
  return DefaultChooseFile(this, request);
}

void MainWindow::OpenExternal(const QUrl& url, const QString& failureText) {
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
  showNormal();
  raise();
  activateWindow();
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
  m_runProgressText->setVisible(running);
}

void MainWindow::StartRun() {
  // The run takes its whole save target from the box as it is now, and keeps it to its end.
  const QString typed = m_savePathBox->text();
  const pipeline::SaveTarget target = SaveTargetOf(typed);
  m_controller->SetSaveTarget(target);
  // Everything as loaded or saved last; the package type and the failure mode are read again each
  // time the run uses them ("保存配置" during a run affects the work after it).
  pipeline::RunChoices choices = pipeline::RunChoicesFromSettings(m_settings->SavedSettings());
  choices.packageKind = pipeline::LiveChoice<pipeline::PackageKind>::ReadFrom(
      [] { return pipeline::PackageKindFromSetting(settings::PackageType()); });
  choices.failedPictureMode = pipeline::LiveChoice<pipeline::FailedPictureMode>::ReadFrom(
      [] { return pipeline::FailedPictureModeFromSetting(settings::FailedPictureMode()); });
  const pipeline::StartResult result = m_controller->StartRun(std::move(choices));
  // A path without any "." has become a ".csv" package, as "更改" makes it: the box shows it.
  if (m_controller->saveTarget().packagePath != target.packagePath)
    m_savePathBox->setText(typed + QStringLiteral(".csv"));
  m_model->Refresh();
  if (result != pipeline::StartResult::kStarted) return;
  m_model->ClearRunOutcome();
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
  UpdateRunProgress();
}

void MainWindow::StopRun() {
  const bool running = m_controller->State() != pipeline::RunState::kIdle;
  m_controller->StopRun();
  SetRunButtons(false);
  if (running) SetRunState(QGBK("已停止，没有写数据包"));
}

void MainWindow::UpdateRunProgress() {
  const pipeline::RunSnapshot counters = m_controller->Counters();
  ShowRunProgress(std::clamp(counters.itemsDone, 0, counters.totalItems), counters.totalItems);
}

void MainWindow::ShowRunProgress(int done, int total) {
  m_runProgress->setMaximum(std::max(total, 1));
  m_runProgress->setValue(done);
  const QString numbers = QString::number(done) + QLatin1Char('/') + QString::number(total);
  m_runProgressText->setText(numbers);
  if (m_controller->State() == pipeline::RunState::kPaused)
    SetRunState(QGBK("已暂停，已完成 ") + numbers);
  else if (m_controller->State() == pipeline::RunState::kRunning)
    SetRunState(QGBK("正在生成数据包，已完成 ") + numbers);
}

void MainWindow::OnSummary(int total, int succeeded, int failed) {
  // The worker that asks for the summary has written (or failed to write) the package at the
  // path the save target names now, and waits until this returns.
  const pipeline::RunOutcome outcome = m_controller->LastOutcome();
  m_model->ShowRunOutcome(outcome);
  RunSummary summary{total, succeeded, failed, outcome.packageWritten,
                     Qs(m_controller->saveTarget().packagePath)};
  SetRunButtons(false);
  SetRunState((summary.packageWritten ? QGBK("数据包已写好：") : QGBK("数据包文件没有写成功：")) +
              FileName(summary.packagePath));
  // One summary at a time: the previous run's goes.
  if (m_lastSummary != nullptr) m_lastSummary->close();
  // A window of its own, owned by the main window so that none outlives it.
  auto* window = new RunSummaryWindow(summary, this);
  window->setWindowIcon(windowIcon());
  connect(window, &RunSummaryWindow::openFolderRequested, this, &MainWindow::OpenFolder);
  PlaceSummary(window);
  window->show();
  m_lastSummary = window;
}

void MainWindow::PlaceSummary(RunSummaryWindow* summary) {
  // In the screen's free area, so that the window does not sit on a panel.
  QScreen* screen = isVisible() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) summary->move(RunSummaryWindow::PlaceOn(screen->availableGeometry()));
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
    selection.select(m_model->index(row, 0),
                     m_model->index(row, ItemTableModel::kShownColumnCount - 1));
  }
  m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  m_syncingSelection = false;
}

void MainWindow::AddToList() {
  const collect::CollectMode mode = collect::CollectModeFromText(m_collectMode);
  const collect::AddStart started = m_collector->AddToList(
      mode, ToGbk(m_addressBox->text()), [this](collect::AddOutcome outcome) {
        // On the collector's thread; the window joins that thread before it goes away.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
              m_addButton->setEnabled(true);
              unsetCursor();
              m_model->Refresh();
              if (outcome == collect::AddOutcome::kItemAdded)
                m_table->scrollTo(m_model->index(m_model->rowCount() - 1, 0));
              WatchCollection();
            },
            Qt::QueuedConnection);
      });
  if (started != collect::AddStart::kStarted) return;
  // The button is about to be disabled; focus would otherwise move on to the save-path box and
  // select its text, where the next paste would replace the package path.
  if (m_addButton->hasFocus()) m_addressBox->setFocus(Qt::OtherFocusReason);
  m_addButton->setEnabled(false);
  setCursor(Qt::BusyCursor);
  statusBar()->showMessage(QGBK("正在读取网页……"));
  m_collectTimer->start();
}

void MainWindow::WatchCollection() {
  // The first page is read while the button waits; a listing's pages after that, in the
  // background.
  if (!m_addButton->isEnabled()) return;
  if (m_collector->Busy()) {
    statusBar()->showMessage(QGBK("正在读取列表的各页……"));
    return;
  }
  m_collectTimer->stop();
  statusBar()->clearMessage();
}

void MainWindow::DeleteSelectedRows() {
  m_list->DeleteSelectedRows();
  m_model->Refresh();
}

void MainWindow::DeleteAllRows() {
  m_list->DeleteAllRows();
  m_model->Refresh();
}

QString MainWindow::ListDialogFolder() const {
  if (!m_memory.listFolder.isEmpty()) return m_memory.listFolder;
  // The first time: where the package goes.
  const QString saveFolder = Qs(m_controller->saveTarget().saveFolder);
  return saveFolder.isEmpty() ? QString::fromStdString(m_options.programFolder.string())
                              : saveFolder;
}

void MainWindow::RememberListFolder(const QString& chosenFile) {
  m_memory.listFolder = QFileInfo(chosenFile).absolutePath();
  m_memory.Save(m_options.programFolder);
}

void MainWindow::ImportList() {
  const QString chosen = ChooseFile(
      {false, QGBK("宝贝列表文件(*.txt)|*.txt"), QStringLiteral("txt"), ListDialogFolder()});
  if (chosen.isEmpty()) return;
  RememberListFolder(chosen);
  itemlist::ImportList(text::GbkToPath(ToGbk(chosen)), *m_list, *m_ui);
  m_model->Refresh();
}

void MainWindow::ExportList() {
  if (m_list->RowCount() == 0) return;
  const QString chosen = ChooseFile(
      {true, QGBK("宝贝列表文件(*.txt)|*.txt"), QStringLiteral("txt"), ListDialogFolder()});
  if (chosen.isEmpty()) return;
  RememberListFolder(chosen);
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
  OpenExternal(url, QGBK("没有找到可以打开网页的浏览器，无法打开宝贝链接："));
}

void MainWindow::OpenListInSpreadsheet() {
  itemlist::OpenListInSpreadsheet(
      m_options.programFolder, *m_list, *m_ui, [this](const std::filesystem::path& file) {
        // Whether a program takes the file is known later; a failure is shown then.
        OpenExternal(QUrl::fromLocalFile(QString::fromStdString(file.string())),
                     QGBK("没有找到可以打开表格的程序，无法打开表格文件："));
        return true;
      });
}

void MainWindow::OpenFolder(const QString& folder) {
  OpenExternal(QUrl::fromLocalFile(folder), QGBK("无法用文件管理器打开文件夹："));
}

void MainWindow::KeepFailedRows() {
  // In one step of the list: rows appended meanwhile by a collection stay.
  m_list->RemoveRowsWhere(
      [this](const itemlist::ItemRow& row) { return m_model->MarkedSucceeded(row); });
  m_model->Refresh();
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
