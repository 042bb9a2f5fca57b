// The configuration page: loading, saving and the live check boxes.

#include "app/settings_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "app_fixture.h"
#include "settings/settings.h"
#include "text/ini_file.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::ReadFile;
using testing::U;
using testing::WriteFile;

// Fixture for the settings page; WriteIni takes UTF-8 text and stores it as GBK, and IniText reads
// the stored GBK back as UTF-8, so each test writes its expected options in UTF-8 while the file
// holds what the page loads and saves.
class SettingsPageTest : public AppTest {
 protected:
  fs::path Ini() const { return folder / "options" / "options.ini"; }
  void WriteIni(const char* utf8) { WriteFile(Ini(), text::Utf8ToGbk(utf8)); }
  std::string IniText() const { return text::GbkToUtf8(ReadFile(Ini())); }
  // Dereferences window, so it may only be called after MakeWindow or StartWindow has made one.
  SettingsPage* Page() { return window->settingsPage(); }
};

// Without options.ini every choice takes its default, and the settings integers agree with the
// widgets that show them.
TEST_F(SettingsPageTest, NoFileGivesTheDefaults) {
  StartWindow();
  SettingsPage* page = Page();
  EXPECT_FALSE(page->descriptionPicturesBox()->isChecked());
  EXPECT_FALSE(page->taobaoSpaceOnlyBox()->isChecked());
  // The taobao-only box starts disabled because the description box it depends on starts unticked.
  EXPECT_FALSE(page->taobaoSpaceOnlyBox()->isEnabled());
  EXPECT_EQ(page->failedPictureModeBox()->currentText(), U("重新下载 仍失败删除"));
  EXPECT_TRUE(page->taobaoAssistantButton()->isChecked());
  EXPECT_FALSE(page->businessAssistantButton()->isChecked());
  // The combo's third entry maps to mode 3; elsewhere index 0 gives 1 and the fall=2 file shows
  // the second entry, so the mode is the index plus one.
  EXPECT_EQ(settings::FailedPictureMode(), 3);
  // Type 5 goes with the taobao assistant button being ticked; the business assistant button gives
  // 4.
  EXPECT_EQ(settings::PackageType(), 5);
  EXPECT_FALSE(window->ui().DownloadDescriptionPicturesChecked());

  EXPECT_EQ(page->descriptionPicturesBox()->text(), U("下载描述图片"));
  EXPECT_EQ(page->taobaoSpaceOnlyBox()->text(), U("只下载淘宝空间图片"));
  EXPECT_EQ(page->businessAssistantButton()->text(), U("生成阿里巴巴商机助理数据包(暂不可用)"));
  EXPECT_EQ(page->taobaoAssistantButton()->text(), U("生成淘宝助理5.X数据"));
  EXPECT_EQ(page->saveButton()->text(), U("保存配置"));
  QStringList entries;
  for (int i = 0; i < page->failedPictureModeBox()->count(); ++i)
    entries << page->failedPictureModeBox()->itemText(i);
  EXPECT_EQ(entries, QStringList({U("保持不变"), U("删除图片"), U("重新下载 仍失败删除")}));

  QSpinBox* concurrency = page->pictureConcurrencyBox();
  // The default concurrency sits at the top of the 1 to 8 range.
  EXPECT_EQ(concurrency->value(), 8);
  EXPECT_EQ(concurrency->minimum(), 1);
  EXPECT_EQ(concurrency->maximum(), 8);
  EXPECT_EQ(settings::PictureConcurrency(), 8);
  int labels = 0;
  for (const QLabel* label : page->findChildren<QLabel*>())
    labels += label->text() == U("同时下载图片数") && label->buddy() == concurrency;
  EXPECT_EQ(labels, 1);
}

// download=1 stays unticked although 1 reads as true, while 真 ticks its box; fall=2 picks the
// second entry, and type=9 matches neither button, so the taobao button and type 5 stay.
TEST_F(SettingsPageTest, OnlyTheYesTextTicksABox) {
  StartMarket();
  WriteIni("[DL_PIC]\r\ndownload=1\r\ntaobao_only=真\r\nfall=2\r\n[SAVE]\r\ntype=9\r\n");
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_FALSE(Page()->descriptionPicturesBox()->isChecked());
  EXPECT_TRUE(Page()->taobaoSpaceOnlyBox()->isChecked());
  // Disabled because the other box is not ticked, and only at load.
  EXPECT_FALSE(Page()->taobaoSpaceOnlyBox()->isEnabled());
  // Ticked only after loading, so the taobao-only box is not enabled by this change.
  Page()->descriptionPicturesBox()->setChecked(true);
  EXPECT_FALSE(Page()->taobaoSpaceOnlyBox()->isEnabled());
  EXPECT_EQ(Page()->failedPictureModeBox()->currentText(), U("删除图片"));
  EXPECT_TRUE(Page()->taobaoAssistantButton()->isChecked());
  EXPECT_EQ(settings::PackageType(), 5);
}

TEST_F(SettingsPageTest, CheckBoxesAreReadLive) {
  StartWindow();
  // The page is navigated to before the click, as in the wheel test, so the box is on screen to
  // take the mouse event.
  window->Navigate(5);
  QTest::mouseClick(Page()->descriptionPicturesBox(), Qt::LeftButton);
  EXPECT_TRUE(window->ui().DownloadDescriptionPicturesChecked());
  // Enabled by hand first, since ticking the description box does not enable it.
  Page()->taobaoSpaceOnlyBox()->setEnabled(true);
  Page()->taobaoSpaceOnlyBox()->setChecked(true);
  EXPECT_TRUE(window->ui().TaobaoSpaceOnlyChecked());
  // Read from another thread, as the workers do.
  bool seen = false;
  // The worker's read is joined before seen is checked, so the bool is never read while it is
  // being written.
  std::thread worker([&] { seen = window->ui().DownloadDescriptionPicturesChecked(); });
  worker.join();
  EXPECT_TRUE(seen);
  // Nothing was stored.
  EXPECT_FALSE(fs::exists(Ini()));
}

// Widget changes stay in the widgets until "保存配置": only then do the integers and the file change,
// and a new window shows the stored choices again.
TEST_F(SettingsPageTest, SaveAndLoadRoundTrip) {
  StartWindow();
  Page()->descriptionPicturesBox()->setChecked(true);
  Page()->taobaoSpaceOnlyBox()->setEnabled(true);
  Page()->taobaoSpaceOnlyBox()->setChecked(false);
  // Index 0 is "保持不变", which is saved as fall=1 and mode 1.
  Page()->failedPictureModeBox()->setCurrentIndex(0);
  Page()->businessAssistantButton()->setChecked(true);
  Page()->pictureConcurrencyBox()->setValue(7);
  // Without saving, the integers keep what was loaded.
  EXPECT_EQ(settings::FailedPictureMode(), 3);
  EXPECT_EQ(settings::PackageType(), 5);
  EXPECT_EQ(settings::PictureConcurrency(), 8);

  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");
  EXPECT_EQ(messages[0].title, "提示");
  EXPECT_EQ(settings::FailedPictureMode(), 1);
  EXPECT_EQ(settings::PackageType(), 4);
  // Values are compared as GBK bytes, because the true and false words 真 and 假 are stored
  // GBK-encoded.
  const text::IniFile ini = text::IniFile::Parse(ReadFile(Ini()));
  EXPECT_EQ(ini.Get("DL_PIC", "download"), text::Utf8ToGbk("真"));
  EXPECT_EQ(ini.Get("DL_PIC", "taobao_only"), text::Utf8ToGbk("假"));
  EXPECT_EQ(ini.Get("DL_PIC", "fall"), "1");
  EXPECT_EQ(ini.Get("SAVE", "type"), "4");
  EXPECT_EQ(ini.Get("SPEED", "pictures"), "7");
  EXPECT_EQ(settings::PictureConcurrency(), 7);

  // A new window loads the same choices.
  window.reset();
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_TRUE(Page()->descriptionPicturesBox()->isChecked());
  EXPECT_FALSE(Page()->taobaoSpaceOnlyBox()->isChecked());
  EXPECT_TRUE(Page()->taobaoSpaceOnlyBox()->isEnabled());
  EXPECT_EQ(Page()->failedPictureModeBox()->currentText(), U("保持不变"));
  EXPECT_TRUE(Page()->businessAssistantButton()->isChecked());
  EXPECT_EQ(Page()->pictureConcurrencyBox()->value(), 7);
}

// fall=7 matches no entry, so the combo has no choice; saving then stores the check boxes and the
// concurrency, keeps fall=7, writes no package type, and warns instead of saying "已经保存！".
TEST_F(SettingsPageTest, EmptyComboWritesOnlyTheCheckBoxesAndTheConcurrency) {
  StartMarket();
  // An unknown failure mode leaves the combo box without a choice.
  WriteIni("[DL_PIC]\r\nfall=7\r\n");
  MakeWindow();
  // Read before RunStartup, so the comparison shows that loading fall=7 left the integer as it
  // was.
  const int modeBefore = settings::FailedPictureMode();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_TRUE(Page()->failedPictureModeBox()->currentText().isEmpty());
  EXPECT_EQ(settings::FailedPictureMode(), modeBefore) << "an unknown value changes no integer";

  Page()->descriptionPicturesBox()->setChecked(true);
  Page()->businessAssistantButton()->setChecked(true);
  Page()->pictureConcurrencyBox()->setValue(2);
  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请设置图片下载失败处理方式");
  EXPECT_EQ(messages[0].title, "信息：");
  const text::IniFile ini = text::IniFile::Parse(ReadFile(Ini()));
  EXPECT_EQ(ini.Get("DL_PIC", "download"), text::Utf8ToGbk("真"));
  EXPECT_EQ(ini.Get("DL_PIC", "taobao_only"), text::Utf8ToGbk("假"));
  EXPECT_EQ(ini.Get("DL_PIC", "fall"), "7");
  EXPECT_EQ(ini.Get("SPEED", "pictures"), "2");
  EXPECT_EQ(settings::PictureConcurrency(), 2);
  // The business assistant button was ticked, yet no type is written and PackageType stays 5.
  EXPECT_FALSE(ini.Get("SAVE", "type").has_value());
  EXPECT_EQ(settings::PackageType(), 5);
}

TEST_F(SettingsPageTest, FailedWriteSaysSo) {
  StartWindow();
  // A file where the options folder should be: nothing can be written below it.
  WriteFile(folder / "options", "not a folder");
  Page()->failedPictureModeBox()->setCurrentIndex(1);
  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text, "已经保存！");
  EXPECT_EQ(messages[0].title, "提示");
  // Index 1 would give mode 2, but a failed write leaves the loaded mode 3 in force.
  EXPECT_EQ(settings::FailedPictureMode(), 3);
}

TEST_F(SettingsPageTest, RetryRoundsAreLoadedAndSavedWithTheOtherChoices) {
  StartMarket();
  WriteIni("[RETRY]\r\nrounds=3\r\n");
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  // Rounds range from 0 to 5; the file's rounds=3 is both shown and put in force at load.
  QSpinBox* rounds = Page()->retryRoundsBox();
  EXPECT_EQ(rounds->minimum(), 0);
  EXPECT_EQ(rounds->maximum(), 5);
  EXPECT_EQ(rounds->value(), 3);
  EXPECT_EQ(settings::RetryRounds(), 3);
  bool captioned = false;
  for (QLabel* label : Page()->findChildren<QLabel*>())
    captioned = captioned || label->text() == U("失败宝贝重试次数");
  EXPECT_TRUE(captioned);

  // Takes effect only when saved.
  rounds->setValue(5);
  EXPECT_EQ(settings::RetryRounds(), 3);
  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");
  EXPECT_EQ(settings::RetryRounds(), 5);
  EXPECT_EQ(text::IniFile::Parse(ReadFile(Ini())).Get("RETRY", "rounds"), "5");
}

// The empty combo that stops the package type from being stored does not stop the retry rounds.
TEST_F(SettingsPageTest, RetryRoundsAreStoredWhenTheEmptyComboStopsTheRest) {
  StartMarket();
  WriteIni("[DL_PIC]\r\nfall=7\r\n");
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  // With no RETRY section the box starts at 0.
  EXPECT_EQ(Page()->retryRoundsBox()->value(), 0);
  Page()->retryRoundsBox()->setValue(2);
  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请设置图片下载失败处理方式");
  const text::IniFile ini = text::IniFile::Parse(ReadFile(Ini()));
  EXPECT_EQ(ini.Get("RETRY", "rounds"), "2");
  EXPECT_FALSE(ini.Get("SAVE", "type").has_value());
  EXPECT_EQ(settings::RetryRounds(), 2);
}

// The import folder is shown as loaded, stored trimmed with "保存配置", and one that GBK cannot
// carry is not stored: the message says why and the box shows the folder still in force.
TEST_F(SettingsPageTest, TheImportFolderIsStoredOnlyWhenThePicturesCanNameIt) {
  StartMarket();
  WriteIni("[PATHS]\r\nimport_folder=D:\\店铺\r\n");
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  QLineEdit* edit = Page()->importFolderEdit();
  EXPECT_EQ(edit->text(), U("D:\\店铺"));
  EXPECT_EQ(Page()->SavedSettings().importFolder, text::Utf8ToGbk("D:\\店铺"));
  bool captioned = false;
  for (QLabel* label : Page()->findChildren<QLabel*>())
    captioned =
        captioned || (label->text() == U("导入电脑上的数据包文件夹") && label->buddy() == edit);
  EXPECT_TRUE(captioned);

  // Spaces on both sides are trimmed on saving, while the trailing backslash is kept.
  edit->setText(U(" E:\\淘宝数据包\\ "));
  EXPECT_EQ(Page()->SavedSettings().importFolder, text::Utf8ToGbk("D:\\店铺")) << "not saved yet";
  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");
  EXPECT_EQ(edit->text(), U("E:\\淘宝数据包\\"));
  EXPECT_EQ(text::IniFile::Parse(ReadFile(Ini())).Get("PATHS", "import_folder"),
            text::Utf8ToGbk("E:\\淘宝数据包\\"));
  EXPECT_EQ(Page()->SavedSettings().importFolder, text::Utf8ToGbk("E:\\淘宝数据包\\"));

  // U+1F600 has no GBK form: the message shows it as "?", the box returns to the stored folder,
  // and the rest of the settings are still saved.
  edit->setText(QString::fromUtf8("D:/😀"));
  QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text,
            "导入电脑上的数据包文件夹没有保存：“D:/?”中的字符 U+1F600 无法保存（GBK 编码中没有这个"
            "字符）。其余设置已经保存。");
  EXPECT_EQ(edit->text(), U("E:\\淘宝数据包\\"));
  EXPECT_EQ(text::IniFile::Parse(ReadFile(Ini())).Get("PATHS", "import_folder"),
            text::Utf8ToGbk("E:\\淘宝数据包\\"));
  EXPECT_EQ(Page()->SavedSettings().importFolder, text::Utf8ToGbk("E:\\淘宝数据包\\"));

  // A folder Windows cannot have, which would also break the description's picture addresses.
  const struct {
    const char* typed;
    const char* why;
  } refused[] = {
      {"D:\\a\"><b", "中有 Windows 文件夹不能含有的字符“\"”"},
      {"D:\\a\tb", "中有 Windows 文件夹不能含有的字符“U+0009”"},
      {"D:\\a:b", "中有不在盘符后的冒号"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    edit->setText(U(c.typed));
    QTest::mouseClick(Page()->saveButton(), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    // The typed text goes into the expected message byte for byte, since these cases are plain
    // ASCII.
    EXPECT_EQ(messages[0].text, std::string("导入电脑上的数据包文件夹没有保存：“") + c.typed + "”" +
                                    c.why + "。其余设置已经保存。");
    EXPECT_EQ(edit->text(), U("E:\\淘宝数据包\\"));
    EXPECT_EQ(Page()->SavedSettings().importFolder, text::Utf8ToGbk("E:\\淘宝数据包\\"));
  }
}

// The loop runs from 0 to the limit inclusive, so it writes one rule more than the limit; one
// extra rule is enough to leave every rule in the file unused, not only the surplus.
TEST_F(SettingsPageTest, ARulesFileBeyondItsBoundsIsSaidAndNotUsed) {
  std::string rules;
  for (std::size_t i = 0; i <= settings::kMaxTitleReplacements; ++i) rules += "a||b\r\n";
  WriteFile(folder / "options" / "title-rules.txt", rules);
  StartWindow();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("标题替换规则文件 "), std::string::npos) << messages[0].text;
  EXPECT_NE(messages[0].text.find(" 超过 5000 条规则，其中的规则没有使用。"), std::string::npos)
      << messages[0].text;
  EXPECT_TRUE(Page()->TitleRulesInForce().replacements.empty());
}

// The wheel over the page scrolls it; a choice changes by the wheel only once it has the focus.
TEST_F(SettingsPageTest, TheWheelChangesAChoiceOnlyOnceItHasTheFocus) {
  StartWindow();
  window->Navigate(5);
  // The window must be active for setFocus below to give the focus.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QList<QWidget*> controls;
  for (QComboBox* box : Page()->findChildren<QComboBox*>()) controls.append(box);
  for (QSpinBox* box : Page()->findChildren<QSpinBox*>()) controls.append(box);
  ASSERT_GE(controls.size(), 5);
  // Every collected control is either a combo box or a spin box, so the second cast always finds
  // its target.
  const auto valueOf = [](QWidget* control) {
    if (auto* box = qobject_cast<QComboBox*>(control)) return box->currentIndex();
    return qobject_cast<QSpinBox*>(control)->value();
  };
  // One step is 120 units of vertical angle delta, which is a single wheel notch in Qt; a positive
  // number turns up.
  const auto turnWheel = [](QWidget* control, int steps) {
    const QPointF middle(control->width() / 2.0, control->height() / 2.0);
    QWheelEvent wheel(middle, control->mapToGlobal(middle), QPoint(), QPoint(0, steps * 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &wheel);
  };
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->metaObject()->className());
    const int before = valueOf(control);
    // Down once and then up twice is one notch up in all, so a control that took unfocused wheel
    // events would move in at least one direction.
    turnWheel(control, -1);
    turnWheel(control, 1);
    turnWheel(control, 1);
    EXPECT_EQ(valueOf(control), before) << "unchanged without the focus";
    EXPECT_FALSE(control->hasFocus());
  }
  // With the focus the wheel is the control's: the concurrency goes up by one.
  QSpinBox* concurrency = Page()->pictureConcurrencyBox();
  concurrency->setValue(3);  // below the highest, which the wheel could not pass
  concurrency->setFocus();
  ASSERT_TRUE(concurrency->hasFocus());
  const int before = concurrency->value();
  // One notch up with the focus takes the concurrency from 3 to 4.
  turnWheel(concurrency, 1);
  EXPECT_EQ(concurrency->value(), before + 1);
}

}  // namespace
}  // namespace marrowfin::app
