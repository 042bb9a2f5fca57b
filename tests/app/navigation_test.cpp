// The navigation bar and the address box hints.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>

#include "app/navigation_bar.h"
#include "app/settings_page.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

using testing::AppTest;
using testing::PumpUntil;
using testing::SilentNetwork;
using testing::U;

using namespace std::chrono_literals;

struct EntryCase {
  int entry;
  const char* description;  // UTF-8
  int page;
  const char* mode;
  const char* caption;  // address caption; nullptr when the entry leaves it
  const char* hint;     // address box after choosing from no mode; nullptr when left alone
};

const EntryCase kEntries[] = {
    {1, "", 0, "", nullptr, nullptr},
    {2, "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个", 1, "单品",
     "宝贝地址：", "请输入宝贝地址"},
    {3, "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", 1, "列表",
     "列表地址：", "请输入列表地址"},
    {4, "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", 1, "店铺",
     "店铺地址：", "请输入店铺地址"},
    {5, "可以对采集的一些信息进行设置", 2, "", nullptr, nullptr},
    {6, "", 3, "", nullptr, nullptr},
};

class NavigationTest : public AppTest {
 protected:
  void Click(int entry) {
    NavigationBar* bar = window->navigationBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->EntryRect(entry).center());
  }
  QLineEdit* AddressBox() { return Find<QLineEdit>("addressBox"); }
};

TEST_F(NavigationTest, BarGeometryAndCaptions) {
  StartWindow();
  const char* captions[] = {"开始页面", "单个采集", "列表采集", "店铺采集",
                            "下载配置", "使用帮助", "退出系统"};
  NavigationBar* bar = window->navigationBar();
  for (int entry = 1; entry <= 7; ++entry) {
    EXPECT_EQ(NavigationBar::Caption(entry), U(captions[entry - 1]));
    EXPECT_EQ(bar->EntryRect(entry).size(), QSize(65, 58));
    EXPECT_EQ(bar->EntryAt(bar->EntryRect(entry).center()), entry);
  }
  for (int entry = 1; entry < 7; ++entry) {
    const int gap = bar->EntryRect(entry + 1).left() - bar->EntryRect(entry).right() - 1;
    // 5 apart, with room for the separator after the fifth.
    if (entry == NavigationBar::kSeparatorAfter)
      EXPECT_GT(gap, 5);
    else
      EXPECT_EQ(gap, 5);
  }
  EXPECT_EQ(bar->EntryAt(QPoint(0, 0)), 0);
}

TEST_F(NavigationTest, EachEntryDoesWhatItsRowSays) {
  StartWindow();
  auto* pages = Find<QTabWidget>("pages");
  auto* caption = Find<QLabel>("addressCaption");
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->tabText(0), U("开始"));
  EXPECT_EQ(pages->tabText(1), U("采集"));
  EXPECT_EQ(pages->tabText(2), U("配置"));
  EXPECT_EQ(pages->tabText(3), U("帮助"));
  EXPECT_EQ(caption->text(), U("商品地址："));

  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(c.entry);
    window->Navigate(1);  // start from the start page each time, modes stay as they were
    const QString captionBefore = caption->text();
    Click(c.entry);
    EXPECT_EQ(window->stripText(), U(c.description));
    EXPECT_EQ(window->stripEntry(), c.entry);
    EXPECT_EQ(pages->currentIndex(), c.page);
    EXPECT_EQ(caption->text(), c.caption ? U(c.caption) : captionBefore);
    if (c.hint) {
      EXPECT_EQ(window->collectMode(), text::Utf8ToGbk(c.mode));
      EXPECT_EQ(AddressBox()->text(), U(c.hint));
    }
  }
  // The entries that choose no mode left the last one.
  EXPECT_EQ(window->collectMode(), text::Utf8ToGbk("店铺"));
}

TEST_F(NavigationTest, ChoosingTheCurrentModeAgainKeepsTheTypedAddress) {
  StartWindow();
  Click(2);
  AddressBox()->setText(QStringLiteral("http://detail.1688.com/offer/1.html"));
  Click(2);
  EXPECT_EQ(AddressBox()->text(), QStringLiteral("http://detail.1688.com/offer/1.html"));
  // Another mode puts its hint in, whatever was typed.
  Click(3);
  EXPECT_EQ(AddressBox()->text(), U("请输入列表地址"));
  AddressBox()->setText(QStringLiteral("typed"));
  Click(5);
  Click(3);
  EXPECT_EQ(AddressBox()->text(), QStringLiteral("typed"));
}

TEST_F(NavigationTest, HintClearsOnClickAndComesBackOnFocusLoss) {
  StartWindow();
  // With no mode chosen the box shows the first hint; a click clears it, leaving keeps it empty.
  QLineEdit* box = AddressBox();
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->text().isEmpty());
  QFocusEvent focusOut(QEvent::FocusOut);
  QCoreApplication::sendEvent(box, &focusOut);
  EXPECT_TRUE(box->text().isEmpty());

  const struct {
    int entry;
    const char* hint;
  } modes[] = {{2, "请输入宝贝地址"}, {3, "请输入列表地址"}, {4, "请输入店铺地址"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.entry);
    Click(mode.entry);
    ASSERT_EQ(box->text(), U(mode.hint));
    QTest::mouseClick(box, Qt::RightButton);  // only the left button clears
    EXPECT_EQ(box->text(), U(mode.hint));
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->text().isEmpty());
    QCoreApplication::sendEvent(box, &focusOut);
    EXPECT_EQ(box->text(), U(mode.hint));
  }

  // Typed text is neither cleared by a click nor replaced on leaving.
  box->setText(QStringLiteral("http://shopa.1688.com/"));
  QTest::mouseClick(box, Qt::LeftButton);
  QCoreApplication::sendEvent(box, &focusOut);
  EXPECT_EQ(box->text(), QStringLiteral("http://shopa.1688.com/"));
  // Another mode's hint is a hint too.
  box->setText(U("请输入宝贝地址"));
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->text().isEmpty());
}

TEST_F(NavigationTest, ExitEntryAsksAndEndsOnlyOnConfirm) {
  StartWindow();
  confirmExit = false;
  Click(7);
  EXPECT_EQ(exitQuestions, 1);
  EXPECT_TRUE(exitCodes.empty());
  EXPECT_TRUE(window->isVisible());

  confirmExit = true;
  Click(7);
  EXPECT_EQ(exitQuestions, 2);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(NavigationTest, SystemMenuEntryAsksTheExitQuestion) {
  StartWindow();
  confirmExit = true;
  window->startup().systemMenu()->actions().first()->trigger();
  EXPECT_EQ(exitQuestions, 1);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(NavigationTest, CloseBoxHidesWhenThereIsATray) {
  StartWindow(true);
  EXPECT_TRUE(window->close() == false);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(exitQuestions, 0);
  window->RestoreMainWindow();
  EXPECT_TRUE(window->isVisible());
}

TEST_F(NavigationTest, CloseBoxAsksWithoutATray) {
  StartWindow(false);
  EXPECT_EQ(window->startup().trayIcon(), nullptr);
  confirmExit = false;
  window->close();
  EXPECT_EQ(exitQuestions, 1);
  EXPECT_TRUE(window->isVisible()) << "cancelled: the window stays";
  EXPECT_TRUE(exitCodes.empty());
  confirmExit = true;
  window->close();
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(NavigationTest, CollectPageOpenedBeforeAModeSaysWhatToDo) {
  StartWindow();
  auto* hint = Find<QLabel>("modeHint");
  // The tab leads to the collect page without a mode: the page says to choose one first.
  Find<QTabWidget>("pages")->setCurrentIndex(1);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains(U("单个采集")));
  // The button still does nothing and logs nothing.
  QTest::mouseClick(Find<QPushButton>("addButton"), Qt::LeftButton);
  EXPECT_TRUE(LogText().empty());
  EXPECT_TRUE(Find<QPushButton>("addButton")->isEnabled());

  for (const int entry : {2, 3, 4}) {
    SCOPED_TRACE(entry);
    Click(entry);
    EXPECT_FALSE(hint->isVisible()) << "a mode is chosen";
    Click(1);
    Find<QTabWidget>("pages")->setCurrentIndex(1);
    EXPECT_FALSE(hint->isVisible()) << "the mode stays chosen";
  }
}

// The hint and the mode's description share the strip: going from one to the other leaves the
// window as wide as it was.
TEST_F(NavigationTest, TheStripsTextsLeaveTheWindowsWidthAlone) {
  StartWindow();
  const int width = window->width();
  auto* pages = Find<QTabWidget>("pages");
  pages->setCurrentIndex(1);
  EXPECT_TRUE(Find<QLabel>("modeHint")->isVisible());
  for (const int entry : {4, 2, 3, 1, 5, 6}) {
    SCOPED_TRACE(entry);
    Click(entry);
    pages->setCurrentIndex(1);
    EXPECT_EQ(window->width(), width);
  }
}

TEST_F(NavigationTest, HelpPageSaysWhatTheCloseBoxDoesOnThisDesktop) {
  const struct {
    bool tray;
    const char* says;     // UTF-8, part of the help page's text
    const char* doesNot;  // what would be untrue here
  } cases[] = {
      {true, "关闭窗口只是把它隐藏起来", "点击关闭按钮时程序会询问是否退出"},
      {false, "点击关闭按钮时程序会询问是否退出", "关闭窗口只是把它隐藏起来"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tray);
    window.reset();
    if (!market) StartMarket();
    MakeWindow(c.tray);
    ASSERT_TRUE(window->RunStartup());
    const QString help = Find<QTextBrowser>("helpPage")->toPlainText();
    EXPECT_TRUE(help.contains(U(c.says))) << help.toStdString();
    EXPECT_FALSE(help.contains(U(c.doesNot)));
    // And the window does what the page says.
    confirmExit = false;
    exitQuestions = 0;
    window->close();
    EXPECT_EQ(exitQuestions, c.tray ? 0 : 1);
    EXPECT_EQ(window->isVisible(), !c.tray);
  }
}

// The help names what the seller meets by the words the program shows: the answers to an existing
// package, continuing a run, the outage in the status bar, the way back to the last run and the
// import folder of the configuration page.
TEST_F(NavigationTest, HelpPageExplainsMergingContinuingOutagesAndTheImportFolder) {
  StartWindow();
  const QString help = Find<QTextBrowser>("helpPage")->toPlainText();
  QStringList named;
  // The question before a run that would replace a package, as the run asks it.
  window->runController().SetNetworkFactory([] { return std::make_unique<SilentNetwork>(); });
  window->itemList().AppendRow("n", "", "", "1");
  for (int run = 0; run < 2; ++run) {
    answers = {3};  // "取消" the second time
    QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
    if (run == 0) {
      ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; }, 60s));
    }
  }
  ASSERT_EQ(questions.size(), 1u);
  named << questions[0].answers;
  for (QLabel* label : window->settingsPage()->findChildren<QLabel*>())
    if (label->buddy() == Find<QLineEdit>("importFolderEdit")) named << label->text();
  named << window->runPanel().lastRunButton()->text();
  for (const char* said :
       {"是否继续", "只下载还没有完成的宝贝", "网络中断，等待恢复…", "进度已保存", "停止"})
    named << U(said);
  ASSERT_EQ(named.size(), 4 + 1 + 1 + 5);
  for (const QString& words : named) EXPECT_TRUE(help.contains(words)) << words.toStdString();
  // No longer true: a stop keeps what was done.
  EXPECT_FALSE(help.contains(U("“停止”结束本次生成，不写数据包。")));
}

TEST_F(AppTest, ExitConfirmWindowHasItsCaptionTextAndButtons) {
  ExitConfirmWindow question;
  EXPECT_EQ(question.windowTitle(), U("退出程序？"));
  EXPECT_EQ(question.size(), QSize(273, 163));
  EXPECT_TRUE(question.isModal());
  EXPECT_EQ(question.confirmButton()->text(), U("确 定"));
  EXPECT_EQ(question.cancelButton()->text(), U("取 消"));
  bool found = false;
  for (QLabel* label : question.findChildren<QLabel*>())
    found = found || label->text() == U("你是否确定退出程序！");
  EXPECT_TRUE(found);

  QTimer::singleShot(0, &question, [&] { question.confirmButton()->click(); });
  EXPECT_EQ(question.exec(), QDialog::Accepted);
  QTimer::singleShot(0, &question, [&] { question.cancelButton()->click(); });
  EXPECT_EQ(question.exec(), QDialog::Rejected);
}

}  // namespace
}  // namespace marrowfin::app
