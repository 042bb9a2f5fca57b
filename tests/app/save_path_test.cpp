// "更改" and the save-path box.

#include <sys/stat.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app_fixture.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::SilentNetwork;
using testing::U;

struct ChangeCase {
  const char* chosen;      // what the dialog answers; nullptr = cancelled
  const char* box;         // the save-path box afterwards; nullptr = unchanged
  const char* saveFolder;  // derived parts afterwards (when the box changed)
  const char* baseName;
  bool message;  // "请检查文件名是否正确！"
};

const ChangeCase kCases[] = {
    {nullptr, nullptr, nullptr, nullptr, false},
    {"/data/out/shop", "/data/out/shop.csv", "/data/out/", "shop", false},
    {"/data/out/shop.csv", "/data/out/shop.csv", "/data/out/", "shop", false},
    {"/data/out/shop.v2.csv", "/data/out/shop.v2.csv", "/data/out/", "shop", false},
    {"/data/out/shop.txt", "/data/out/shop.txt", "/data/out/", "shop", false},
    {"/data/out/.csv", "", "/data/out/", "", true},
    // The file name has no "." while a folder name has one: no base name.
    {"/data/out.d/shop", "", "/data/out.d/", "", true},
    {"/data/out/.hidden.csv", "", "/data/out/", "", true},
    {"/data/宝贝/数据包", "/data/宝贝/数据包.csv", "/data/宝贝/", "数据包", false},
};

TEST_F(AppTest, ChangeSavePathCases) {
  StartWindow();
  auto* box = Find<QLineEdit>("savePathBox");
  auto* change = Find<QPushButton>("changeButton");
  for (const ChangeCase& c : kCases) {
    SCOPED_TRACE(c.chosen ? c.chosen : "(cancelled)");
    const QString before = box->text();
    const pipeline::SaveTarget targetBefore = window->saveTarget();
    messages.clear();
    fileRequests.clear();
    fileAnswers.push_back(c.chosen ? QString::fromUtf8(c.chosen) : QString());
    QTest::mouseClick(change, Qt::LeftButton);

    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_TRUE(fileRequests[0].save);
    EXPECT_EQ(fileRequests[0].filter, U("逗号分隔符文件(*.csv)|*.csv"));
    EXPECT_EQ(fileRequests[0].defaultSuffix, QStringLiteral("csv"));

    const pipeline::SaveTarget target = window->saveTarget();
    if (!c.box) {
      EXPECT_EQ(box->text(), before);
      EXPECT_EQ(target, targetBefore);
      EXPECT_TRUE(messages.empty());
      continue;
    }
    EXPECT_EQ(box->text(), U(c.box));
    EXPECT_EQ(target.packagePath, text::Utf8ToGbk(c.box));
    EXPECT_EQ(target.saveFolder, text::Utf8ToGbk(c.saveFolder));
    EXPECT_EQ(target.baseName, text::Utf8ToGbk(c.baseName));
    if (c.message) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, "请检查文件名是否正确！");
      EXPECT_EQ(messages[0].title, "提示");
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

TEST_F(AppTest, ChangeOpensOnTheCurrentPackageFile) {
  StartWindow();
  const QString current = Find<QLineEdit>("savePathBox")->text();
  fileAnswers.push_back(QStringLiteral("/data/out/shop.csv"));
  window->savePathRow().ChangeSavePath();
  fileAnswers.push_back(QString());
  window->savePathRow().ChangeSavePath();
  ASSERT_EQ(fileRequests.size(), 2u);
  // Its folder, with its file name filled in.
  EXPECT_EQ(fileRequests[0].startPath, current);
  EXPECT_EQ(fileRequests[1].startPath, QStringLiteral("/data/out/shop.csv"));
}

// The folder chosen with "更改" is where the next start's package goes, under a new name.
TEST_F(AppTest, TheSaveFolderIsRememberedAcrossAStart) {
  StartWindow();
  const fs::path chosen = folder / "packages";
  fs::create_directories(chosen);
  fileAnswers.push_back(QString::fromStdString((chosen / "shop.csv").string()));
  window->savePathRow().ChangeSavePath();
  window.reset();
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  const QString path = Find<QLineEdit>("savePathBox")->text();
  EXPECT_EQ(QFileInfo(path).absolutePath(), QString::fromStdString(chosen.string()));
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("aliT"))) << path.toStdString();

  // A remembered folder that is gone gives way to the program folder.
  window.reset();
  fs::remove_all(chosen);
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_EQ(QFileInfo(Find<QLineEdit>("savePathBox")->text()).absolutePath(),
            QString::fromStdString(folder.string()));
}

TEST_F(AppTest, EmptiedSavePathRefusesTheRun) {
  StartWindow();
  fileAnswers.push_back(QStringLiteral("/data/out/.csv"));
  window->savePathRow().ChangeSavePath();
  window->itemList().AppendRow("n", "", "", "1");
  messages.clear();
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请检查保存的文件名是否正确！");
  EXPECT_EQ(messages[0].title, "提示");
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
  EXPECT_EQ(window->itemList().RowCount(), 1);
}

// A typed path is the whole target of the next run: the package and its pictures go there.
TEST_F(AppTest, TypingSetsTheWholeTargetOfTheNextRun) {
  StartWindow();
  auto* box = Find<QLineEdit>("savePathBox");
  box->selectAll();
  const fs::path typed = folder / "elsewhere" / "other.csv";
  fs::create_directories(typed.parent_path());
  QTest::keyClicks(box, QString::fromStdString(typed.string()));
  EXPECT_EQ(window->saveTarget(), pipeline::SaveTarget::FromPath(typed.string()));

  const market::Offer& offer = market->catalog().offers()[0];
  ASSERT_FALSE(offer.images.empty());
  window->itemList().AppendRow("n", "", "", offer.offerId);
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; },
                        std::chrono::seconds(60)));
  // The run's own downloads leave the picture folder as its last worker ends, after the summary.
  ASSERT_TRUE(window->runController().WaitUntilIdle());
  EXPECT_TRUE(fs::is_regular_file(typed));
  ASSERT_TRUE(fs::is_directory(folder / "elsewhere" / "other"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "elsewhere" / "other"), {}),
            static_cast<long>(offer.images.size()));
  EXPECT_TRUE(messages.empty());
}

// "生成数据包" takes the box as it is, with the rules of "更改", makes a typed folder that does not
// exist yet and refuses a path it could not write to before anything is downloaded.
TEST_F(AppTest, StartChecksTheSavePathBox) {
  const char* kNotAFile =
      "这个位置已有的不是普通文件（文件夹、管道、设备等），无法写入，请更换保存路径：";
  StartWindow();
  window->runController().SetNetworkFactory([] { return std::make_unique<SilentNetwork>(); });
  std::ofstream(folder / "blocker") << "a file where a folder is needed";
  const QString f = QString::fromStdString(folder.string()) + QStringLiteral("/");
  const struct {
    QString typed;
    QString boxAfter;
    const char* message;  // UTF-8, followed by pathInMessage; nullptr: none
    QString pathInMessage;
  } cases[] = {
      {f + QStringLiteral("pkg"), f + QStringLiteral("pkg.csv"), nullptr, {}},
      {f + QStringLiteral("ok.csv"), f + QStringLiteral("ok.csv"), nullptr, {}},
      {f + QStringLiteral("new/deeper/ok.csv"),
       f + QStringLiteral("new/deeper/ok.csv"),
       nullptr,
       {}},
      {f + QStringLiteral("out.d/shop"),
       f + QStringLiteral("out.d/shop"),
       "请检查文件名是否正确！",
       {}},
      {f + QStringLiteral("blocker/p.csv"), f + QStringLiteral("blocker/p.csv"),
       "保存文件夹无法创建（路径中有同名的文件），请检查保存路径：",
       f + QStringLiteral("blocker/")},
      {f + QString::fromUtf8("表情😀.csv"),
       f + QString::fromUtf8("表情😀.csv"),
       "保存路径中有数据包无法保存的字符，请更换保存路径：",
       {}},
      {QString(), QString(), "请检查保存的文件名是否正确！", {}},
      // What is no regular file is never replaced; a FIFO is not even opened, also not when the
      // program looks for an unfinished run in the journal's place.
      {f + QStringLiteral("fifo.csv"), f + QStringLiteral("fifo.csv"), kNotAFile,
       f + QStringLiteral("fifo.csv")},
      {f + QStringLiteral("device.csv"), f + QStringLiteral("device.csv"), kNotAFile,
       f + QStringLiteral("device.csv")},
      {f + QStringLiteral("piped.csv"), f + QStringLiteral("piped.csv"), kNotAFile,
       f + QStringLiteral("piped.journal")},
      // A quote of the folder would end the description's picture addresses.
      {f + QStringLiteral("q\"x/p.csv"), f + QStringLiteral("q\"x/p.csv"),
       "保存路径中有描述图片地址不能含有的字符（双引号、问号、反斜杠或控制字符），请更换保存路径：",
       f + QStringLiteral("q\"x/p.csv")},
  };
  ASSERT_EQ(::mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "piped.journal").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", folder / "device.csv");
  auto* box = Find<QLineEdit>("savePathBox");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    window->itemList().ReplaceRows({});
    window->itemList().AppendRow("n", "", "", "1");
    window->itemList().AppendRow("no id", "", "", "");
    messages.clear();
    box->setText(c.typed);
    QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
    EXPECT_EQ(box->text(), c.boxAfter);
    if (c.message == nullptr) {
      EXPECT_TRUE(messages.empty());
      ASSERT_TRUE(window->runController().WaitUntilIdle());
      EXPECT_TRUE(fs::is_regular_file(text::GbkToPath(ToGbk(c.boxAfter))));
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    std::string expected = c.message;
    expected += c.pathInMessage.toStdString();
    if (c.typed.contains(QString::fromUtf8("😀"))) {
      EXPECT_EQ(messages[0].text.rfind(expected, 0), 0u) << messages[0].text;
    } else {
      EXPECT_EQ(messages[0].text, expected);
    }
    EXPECT_EQ(messages[0].title, "提示");
    EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
    EXPECT_EQ(window->itemList().RowCount(), 2);  // nothing removed: the run never began
  }
}

}  // namespace
}  // namespace marrowfin::app
