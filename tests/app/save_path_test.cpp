// "更改" and the save-path box.

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "app_fixture.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app::testing {
namespace {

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
    {"/data/out.d/shop", "/data/out.d/shop", "/data/out.d/", "shop", false},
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
  window->ChangeSavePath();
  fileAnswers.push_back(QString());
  window->ChangeSavePath();
  ASSERT_EQ(fileRequests.size(), 2u);
  // Its folder, with its file name filled in.
  EXPECT_EQ(fileRequests[0].startPath, current);
  EXPECT_EQ(fileRequests[1].startPath, QStringLiteral("/data/out/shop.csv"));
}

TEST_F(AppTest, EmptiedSavePathRefusesTheRun) {
  StartWindow();
  fileAnswers.push_back(QStringLiteral("/data/out/.csv"));
  window->ChangeSavePath();
  window->itemList().AppendRow("n", "", "", "1");
  messages.clear();
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请检查保存的文件名是否正确！");
  EXPECT_EQ(messages[0].title, "提示");
  EXPECT_EQ(window->runController().State(), pipeline::RunState::kIdle);
  EXPECT_EQ(window->itemList().RowCount(), 1);
}

TEST_F(AppTest, TypingChangesOnlyThePackagePath) {
  StartWindow();
  const pipeline::SaveTarget before = window->saveTarget();
  auto* box = Find<QLineEdit>("savePathBox");
  box->selectAll();
  QTest::keyClicks(box, QStringLiteral("/elsewhere/other.csv"));
  const pipeline::SaveTarget after = window->saveTarget();
  EXPECT_EQ(after.packagePath, "/elsewhere/other.csv");
  EXPECT_EQ(after.saveFolder, before.saveFolder);
  EXPECT_EQ(after.baseName, before.baseName);
  EXPECT_EQ(after.pictureFolder, before.pictureFolder);
}

}  // namespace
}  // namespace marrowfin::app::testing
