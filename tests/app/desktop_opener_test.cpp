// The desktop opener: the opener program's start and exit status decide whether opening worked,
// and the window says so when it did not.

#include "app/desktop_opener.h"

#include <QAction>
#include <QMenu>
#include <optional>

#include "app_fixture.h"

namespace marrowfin::app::testing {
namespace {

using namespace std::chrono_literals;

struct OpenerCase {
  const char* what;
  std::vector<std::string> command;
  bool opened;
};

const OpenerCase kOpeners[] = {
    {"exits with 0", {"true"}, true},
    {"exits with 1", {"false"}, false},
    {"exits with 3", {"sh", "-c", "exit 3", "sh"}, false},
    {"ends by a signal", {"sh", "-c", "kill -TERM $$", "sh"}, false},
    {"cannot be started", {"/nonexistent/xdg-open"}, false},
    {"not on the path", {"marrowfin-no-such-opener"}, false},
};

TEST(DesktopOpenerTest, ReportsWhetherTheOpenerWorked) {
  for (const OpenerCase& c : kOpeners) {
    SCOPED_TRACE(c.what);
    DesktopOpener opener(c.command);
    std::optional<bool> result;
    opener.Open("http://detail.1688.com/offer/1.html", [&](bool opened) { result = opened; });
    EXPECT_FALSE(result.has_value()) << "reported later, on this thread";
    ASSERT_TRUE(WaitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, c.opened);
  }
}

TEST(DesktopOpenerTest, TheTargetIsOneArgumentAndNoShellSeesIt) {
  const test_support::TempFolder temp("marrowfin-opener");
  const fs::path marker = temp.path() / "marker";
  // The opener writes its one argument to the marker file; a shell would have run the command.
  DesktopOpener opener({"sh", "-c", "printf '%s' \"$1\" > '" + marker.string() + "'", "sh"});
  const std::string target = "http://a/?q=1;touch " + marker.string() + ".bad&x=$(id)";
  std::optional<bool> result;
  opener.Open(target, [&](bool opened) { result = opened; });
  ASSERT_TRUE(WaitFor([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(ReadFile(marker), target);
  EXPECT_FALSE(fs::exists(marker.string() + ".bad"));
}

TEST(DesktopOpenerTest, GoingAwayDoesNotWaitForAHandlerThatRuns) {
  std::optional<bool> result;
  {
    DesktopOpener opener({"sh", "-c", "sleep 30", "sh"});
    opener.Open("x", [&](bool opened) { result = opened; });
    Pump(20ms);
  }  // joins its thread without waiting for the program
  Pump(20ms);
  EXPECT_FALSE(result.has_value());
}

TEST_F(AppTest, WindowRunsTheOpenerAndSaysWhenItFailed) {
  for (const OpenerCase& c : kOpeners) {
    SCOPED_TRACE(c.what);
    window.reset();
    if (!market) StartMarket();
    MainWindowOptions options;
    options.programFolder = folder;
    options.splashPauseMs = 0;
    options.splashStatusMs = 0;
    options.trayAvailable = true;
    options.restrictToFirstProcessor = false;
    options.openerCommand = c.command;
    window = std::make_unique<MainWindow>(options);
    messages.clear();
    window->ui().SetMessagePresenter(
        [this](const QString& text, const QString& title, ui::MessageIcon) {
          messages.push_back({text.toStdString(), title.toStdString(), true});
        });
    ASSERT_TRUE(window->RunStartup());
    window->itemList().AppendRow("n", "", "http://detail.1688.com/offer/1.html", "1");
    window->itemModel().Refresh();
    window->itemList().SetSelectedRows({0});
    for (QAction* action : window->listPanel().listMenu()->actions())
      if (action->text() == U("用IE打开宝贝链接")) action->trigger();
    if (c.opened) {
      Pump(300ms);
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
      EXPECT_NE(messages[0].text.find("http://detail.1688.com/offer/1.html"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace marrowfin::app::testing
