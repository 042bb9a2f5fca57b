// Start-up: the splash, the credential load, its failure, and what the window holds afterwards.

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <thread>

#include "app/item_table_model.h"
#include "app/navigation_bar.h"
#include "app/process_tuning.h"
#include "app/settings_page.h"
#include "app_fixture.h"
#include "settings/settings.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::U;
using testing::WriteFile;

TEST_F(AppTest, StartupLoadsCredentialsAndShowsTheWindow) {
  StartMarket();
  MakeWindow();
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(window->RunStartup());

  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Marrowfin V2.01"));
  EXPECT_EQ(window->startup().splash(), nullptr) << "the splash is closed and gone";
  EXPECT_EQ(window->credentials().size(), market->catalog().credentials().size());
  EXPECT_EQ(market->PathCount("/logo.xml"), 1);
  EXPECT_TRUE(messages.empty());

  // The splash went through its statuses and progress in order.
  ASSERT_GE(splashSteps.size(), 4u);
  EXPECT_EQ(splashSteps[0], std::make_pair(std::string("正在连接服务器--"), 0));
  EXPECT_EQ(splashSteps[1], std::make_pair(std::string("正在加载预定信息--"), 65));
  EXPECT_EQ(splashSteps[splashSteps.size() - 2].second, 85);
  EXPECT_EQ(splashSteps.back().second, 100);

  // No navigation entry chosen yet.
  EXPECT_EQ(window->stripEntry(), 1);
  EXPECT_TRUE(window->stripText().isEmpty());
  EXPECT_TRUE(window->collectMode().empty());
  EXPECT_EQ(window->size(),
            MainWindow::FirstSize(QGuiApplication::primaryScreen()->availableGeometry().size())
                .expandedTo(window->minimumSizeHint()));
}

TEST(MainWindowTest, FirstSizeIsTheDesignsWhereItFits) {
  const struct {
    QSize available;
    QSize first;
  } cases[] = {
      {{1280, 772}, {703, 625}},  // 1280 × 800 with a panel
      {{1920, 1040}, {703, 625}},
      {{1092, 582}, {703, 542}},  // 1366 × 768 at 125 %, less a panel
      {{640, 372}, {640, 332}},   // 1280 × 800 at 200 %
  };
  for (const auto& c : cases) EXPECT_EQ(MainWindow::FirstSize(c.available), c.first);
}

TEST_F(AppTest, DefaultPackagePathIsInTheProgramFolder) {
  StartWindow();
  const std::string expectedFolder = folder.string() + "/";
  const pipeline::SaveTarget target = window->saveTarget();
  ASSERT_EQ(target.packagePath.rfind(expectedFolder, 0), 0u) << target.packagePath;
  // aliT, the seconds (ten or so digits) and .csv.
  const std::string file = target.packagePath.substr(expectedFolder.size());
  ASSERT_TRUE(file.starts_with("aliT") && file.ends_with(".csv")) << file;
  const std::string digits = file.substr(4, file.size() - 8);
  EXPECT_GE(digits.size(), 9u);
  EXPECT_LE(digits.size(), 11u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << file;
  EXPECT_NE(digits[0], '0');
  EXPECT_EQ(target.saveFolder, expectedFolder);
  EXPECT_EQ(target.baseName, "aliT" + digits);
  EXPECT_EQ(target.pictureFolder, expectedFolder + target.baseName);
  EXPECT_EQ(Find<QLineEdit>("savePathBox")->text().toStdString(), target.packagePath);
}

TEST_F(AppTest, StartupLoadsTheSettingsIntoThePage) {
  StartMarket();
  WriteFile(folder / "options" / "options.ini",
            text::Utf8ToGbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\n"
                            "[SAVE]\r\ntype=4\r\n"));
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  SettingsPage* page = window->settingsPage();
  EXPECT_TRUE(page->descriptionPicturesBox()->isChecked());
  EXPECT_TRUE(page->taobaoSpaceOnlyBox()->isChecked());
  EXPECT_TRUE(page->taobaoSpaceOnlyBox()->isEnabled());
  EXPECT_EQ(page->failedPictureModeBox()->currentText(), U("保持不变"));
  EXPECT_TRUE(page->businessAssistantButton()->isChecked());
  EXPECT_EQ(settings::FailedPictureMode(), 1);
  EXPECT_EQ(settings::PackageType(), 4);
  EXPECT_TRUE(window->ui().DownloadDescriptionPicturesChecked());
  EXPECT_TRUE(window->ui().TaobaoSpaceOnlyChecked());
}

TEST_F(AppTest, FailedCredentialLoadEndsBeforeTheWindowIsShown) {
  market::MarketOptions options;
  options.catalog.credentials = 1;
  StartMarket(options);
  // Nothing listens on the port the vendor address names once the market has stopped.
  market->Stop();
  MakeWindow();
  EXPECT_FALSE(window->RunStartup());

  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->credentials().empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "预定信息 加载失败，请重新启动--");
  EXPECT_EQ(messages[0].title, "提示");
  ASSERT_NE(window->startup().splash(), nullptr);
  EXPECT_EQ(window->startup().splash()->status(), U("预定信息 加载失败，请重新启动--"));
  EXPECT_FALSE(window->startup().splash()->isVisible());
  // The rest of the start-up never ran.
  EXPECT_TRUE(window->saveTarget().packagePath.empty());
  EXPECT_EQ(window->startup().trayIcon(), nullptr);
}

TEST_F(AppTest, EmptyCredentialDocumentIsAFailureToo) {
  StartMarket();
  // A vendor that answers, but with a document that names no credential.
  api::EndpointConfig endpoints = api::Endpoints();
  endpoints.vendorBase = market->BaseUrl() + "/no-such-document";
  api::SetEndpoints(endpoints);
  MakeWindow();
  EXPECT_FALSE(window->RunStartup());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "预定信息 加载失败，请重新启动--");
}

TEST_F(AppTest, TrayIconCarriesTheCaptionAndTheSystemMenu) {
  StartWindow(true);
  QSystemTrayIcon* tray = window->startup().trayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Marrowfin V2.01"));
  ASSERT_EQ(tray->contextMenu(), window->startup().systemMenu());
  EXPECT_EQ(window->startup().systemMenu()->title(), U("系统菜单"));
  const QList<QAction*> actions = window->startup().systemMenu()->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), U("退出程序"));

  // A single or a double click brings a hidden or minimised window back; the context menu's
  // click does not.
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    bool restores;
  } clicks[] = {{QSystemTrayIcon::Trigger, true},
                {QSystemTrayIcon::DoubleClick, true},
                {QSystemTrayIcon::Context, false},
                {QSystemTrayIcon::MiddleClick, false}};
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.reason);
    window->hide();
    emit tray->activated(click.reason);
    EXPECT_EQ(window->isVisible(), click.restores);
    if (click.restores) {
      EXPECT_FALSE(window->isMinimized());
    }
  }
  window->showMinimized();
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(AppTest, SplashStaysDrawnWhileTheCredentialDocumentHangs) {
  market::MarketOptions options;
  options.faults.hangPaths = {"/logo.xml"};
  StartMarket(options);
  MakeWindow();
  // While the start-up waits for the vendor server the user-interface thread keeps handling
  // events: the splash is on screen with its stage, and no credential has arrived yet.
  bool looked = false;
  QString statusMeanwhile;
  bool splashShownMeanwhile = false;
  bool stillLoading = false;
  // Looks every 10 ms until the load stage shows (it comes later on a slow, sanitized build),
  // for at most 5 s.
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
    looked = true;
    statusMeanwhile = window->startup().splash()->status();
    if (statusMeanwhile != U("正在加载预定信息--") && ++polls < 500) return;
    poll.stop();
    splashShownMeanwhile = window->startup().splash()->isVisible();
    stillLoading = window->credentials().empty() && messages.empty();
    market->Stop();  // the hanging answer breaks off: the load fails
  });
  poll.start(10);
  EXPECT_FALSE(window->RunStartup());
  ASSERT_TRUE(looked) << "no event was handled during the credential load";
  EXPECT_TRUE(splashShownMeanwhile);
  EXPECT_TRUE(stillLoading);
  EXPECT_EQ(statusMeanwhile, U("正在加载预定信息--"));
  ASSERT_GE(splashSteps.size(), 2u);
  EXPECT_EQ(splashSteps[0].first, "正在连接服务器--");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "预定信息 加载失败，请重新启动--");
  EXPECT_TRUE(messages[0].onUiThread);
}

TEST_F(AppTest, FailureMessageIsShownAboveTheLoweredSplash) {
  StartMarket();
  market->Stop();
  MakeWindow();
  bool splashOnTop = true;
  bool splashShown = false;
  QString splashStatus;
  window->ui().SetMessagePresenter([&](const QString& text, const QString&, ui::MessageIcon) {
    messages.push_back({text.toStdString(), "", true});
    splashOnTop = window->startup().splash()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    splashShown = window->startup().splash()->isVisible();
    splashStatus = window->startup().splash()->status();
  });
  EXPECT_FALSE(window->RunStartup());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(splashOnTop) << "the message must not open under the splash";
  EXPECT_TRUE(splashShown) << "the splash still says what happened";
  EXPECT_EQ(splashStatus, U("预定信息 加载失败，请重新启动--"));
}

TEST(SplashWindowTest, EachStatusStaysItsTimeAndStagesKeepTheirOrder) {
  SplashWindow splash;
  std::vector<std::pair<QString, int>> shown;
  QObject::connect(&splash, &SplashWindow::stageShown, [&](const QString& status, int progress) {
    shown.emplace_back(status, progress);
  });
  // A status that has not stayed its time holds back the next one.
  splash.SetMinimumStatusMs(60'000);
  splash.SetStatus(U("正在连接服务器--"), 0);
  splash.SetStatus(U("正在加载预定信息--"), 65);
  splash.SetProgress(85);
  EXPECT_EQ(splash.status(), U("正在连接服务器--"));
  EXPECT_EQ(splash.progress(), 0);
  EXPECT_FALSE(splash.settled());
  ASSERT_EQ(shown.size(), 1u);

  // Without a minimum time every stage is shown at once, in order.
  SplashWindow quick;
  quick.SetMinimumStatusMs(0);
  shown.clear();
  QObject::connect(&quick, &SplashWindow::stageShown, [&](const QString& status, int progress) {
    shown.emplace_back(status, progress);
  });
  quick.SetStatus(U("正在连接服务器--"), 0);
  quick.SetStatus(U("正在加载预定信息--"), 65);
  quick.SetProgress(85);
  EXPECT_TRUE(quick.settled());
  EXPECT_EQ(shown, (std::vector<std::pair<QString, int>>{{U("正在连接服务器--"), 0},
                                                         {U("正在加载预定信息--"), 65},
                                                         {U("正在加载预定信息--"), 85}}));
  // A progress step with the same text does not wait.
  EXPECT_EQ(quick.progress(), 85);
}

TEST_F(AppTest, WindowComesBackWhereItWasLeft) {
  StartWindow();
  const QSize first = window->size();
  const QRect left(40, 50, first.width() + 20, first.height() - 30);
  window->setGeometry(left);
  // The platform moves and resizes the window by events of its own.
  ASSERT_TRUE(PumpUntil([&] { return window->geometry() == left; }))
      << "the window is at " << window->geometry().x() << "," << window->geometry().y() << " "
      << window->geometry().width() << "x" << window->geometry().height();
  window.reset();
  ASSERT_TRUE(fs::exists(folder / "options" / "window.ini"));
  EXPECT_FALSE(fs::exists(folder / "options" / "options.ini")) << "the settings file is not used";

  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_EQ(window->geometry(), left);
}

// Sets mask on every thread of the process.
void SetProcessAffinity(const cpu_set_t& mask) {
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task"))
    sched_setaffinity(std::stoi(task.path().filename().string()), sizeof(mask), &mask);
}

TEST(ProcessTuningTest, RestrictsEveryThreadToOneProcessor) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  std::thread earlier([] {});  // a thread that exists before the restriction
  earlier.join();

  EXPECT_TRUE(RestrictToFirstProcessor());
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(std::stoi(task.path().filename().string()), sizeof(mask), &mask),
              0);
    EXPECT_EQ(CPU_COUNT(&mask), 1) << task.path();
  }
  // A thread started afterwards inherits the restriction.
  int laterCount = 0;
  std::thread later([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof(mask), &mask);
    laterCount = CPU_COUNT(&mask);
  });
  later.join();
  EXPECT_EQ(laterCount, 1);
  SetProcessAffinity(original);
}

}  // namespace
}  // namespace marrowfin::app
