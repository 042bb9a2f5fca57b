// The desktop opener: the opener program's start and exit status decide whether opening worked,
// and the window says so when it did not.

#include "app/desktop_opener.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QAction>
#include <QMenu>
#include <optional>
#include <string>

#include "app_fixture.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::DeliverPostedEvents;
using testing::EventCounter;
using testing::PumpUntil;
using testing::ReadFile;
using testing::TempFolder;
using testing::U;
using testing::WaitUntil;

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
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, c.opened);
  }
}

TEST(DesktopOpenerTest, TheTargetIsOneArgumentAndNoShellSeesIt) {
  const TempFolder temp("marrowfin-opener");
  const fs::path marker = temp.path() / "marker";
  // The opener writes its one argument to the marker file; a shell would have run the command.
  DesktopOpener opener({"sh", "-c", "printf '%s' \"$1\" > '" + marker.string() + "'", "sh"});
  const std::string target = "http://a/?q=1;touch " + marker.string() + ".bad&x=$(id)";
  std::optional<bool> result;
  opener.Open(target, [&](bool opened) { result = opened; });
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(ReadFile(marker), target);
  EXPECT_FALSE(fs::exists(marker.string() + ".bad"));
}

TEST(DesktopOpenerTest, GoingAwayDoesNotWaitForAHandlerThatRuns) {
  const TempFolder temp("marrowfin-opener");
  const fs::path started = temp.path() / "started";
  std::optional<bool> result;
  std::string handlerId;
  {
    // The handler writes its process id once it runs, then runs on for half a minute.
    DesktopOpener opener({"sh", "-c", "echo $$ > '" + started.string() + "'; exec sleep 30", "sh"});
    opener.Open("x", [&](bool opened) { result = opened; });
    ASSERT_TRUE(WaitUntil([&] {
      handlerId = ReadFile(started);
      return handlerId.ends_with('\n');
    }));
  }  // joins its thread without waiting for the program
  const pid_t handler = std::stoi(handlerId);
  // Still running: the opener went away without waiting for the handler's end.
  EXPECT_EQ(::kill(handler, 0), 0);
  // Whatever the opener's thread posted before it was joined went away with the opener.
  ASSERT_TRUE(DeliverPostedEvents());
  EXPECT_FALSE(result.has_value());
  ::kill(handler, SIGKILL);
  ::waitpid(handler, nullptr, 0);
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
    // The opener tells the window how the handler ended by a call queued to itself.
    auto* opener = window->findChild<DesktopOpener*>();
    ASSERT_NE(opener, nullptr);
    const EventCounter reports(opener, QEvent::MetaCall);
    window->itemList().AppendRow("n", "", "http://detail.1688.com/offer/1.html", "1");
    window->itemModel().Refresh();
    window->itemList().SetSelectedRows({0});
    for (QAction* action : window->listPanel().listMenu()->actions())
      if (action->text() == U("用IE打开宝贝链接")) action->trigger();
    if (c.opened) {
      ASSERT_TRUE(PumpUntil([&] { return reports.count > 0; }));
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
      EXPECT_NE(messages[0].text.find("http://detail.1688.com/offer/1.html"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace marrowfin::app
