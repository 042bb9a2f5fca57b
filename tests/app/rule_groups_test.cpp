// The groups "价格处理" and "标题处理" of the configuration page: loading, saving, the checks on
// save, and the rules a run takes.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>
#include <functional>
#include <sstream>

#include "app/price_rule_group.h"
#include "app/settings_page.h"
#include "app/title_rules_group.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"
#include "settings/settings.h"
#include "text/ini_file.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::ReadFile;
using testing::U;
using testing::WriteFile;

using namespace std::chrono_literals;

// Reaches the price and title groups through the settings page. It reads back the options file and
// the title rules file that saving writes under the test folder.
class RuleGroupsTest : public AppTest {
 protected:
  fs::path Ini() const { return folder / "options" / "options.ini"; }
  fs::path RulesFile() const { return folder / "options" / "title-rules.txt"; }
  // The whole options file is parsed on every call, so the value reflects the last save. It is
  // nullopt when the section or key is absent.
  std::optional<std::string> IniValue(std::string_view section, std::string_view key) const {
    return text::IniFile::Parse(ReadFile(Ini())).Get(section, key);
  }
  SettingsPage* Page() { return window->settingsPage(); }
  PriceRuleGroup* Price() { return Page()->priceRuleGroup(); }
  TitleRulesGroup* Title() { return Page()->titleRulesGroup(); }
  // Only this click puts edited controls in force. SaveAndReload checks that the rules are still
  // the defaults before it.
  void Save() { QTest::mouseClick(Page()->saveButton(), Qt::LeftButton); }

  // Adds a replacement row with the add button and types its two cells.
  void AddReplacement(const char* find, const char* replace) {
    QTest::mouseClick(Title()->addButton(), Qt::LeftButton);
    // Assumes the add button appends a row with both cells already created. The new row is the
    // last one, and its items are written directly.
    const int row = Title()->table()->rowCount() - 1;
    Title()->table()->item(row, 0)->setText(U(find));
    Title()->table()->item(row, 1)->setText(U(replace));
  }
  // A price rule and title rules in the controls, not saved.
  void ChooseRules() {
    // Base index 1 and rounding index 4 are saved as base=wholesale and round=.9. The spaces
    // around 1.5 are dropped on save, while the prefix keeps its leading space.
    Price()->baseBox()->setCurrentIndex(1);
    Price()->multiplyEdit()->setText(QStringLiteral(" 1.5 "));
    Price()->addEdit()->setText(QStringLiteral("-2"));
    Price()->roundingBox()->setCurrentIndex(4);
    // An empty replacement is stored as "正品||", with nothing after the separator.
    AddReplacement("正品", "");
    AddReplacement("女装", "女式");
    Title()->prefixEdit()->setText(U(" 【特价】"));
    Title()->suffixEdit()->setText(U("新款"));
    Title()->limitBox()->setChecked(true);
  }
};

// Item texts in box order, for comparing a combo box's whole list at once.
QStringList Entries(const QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// With no options file, every control shows a value that leaves prices and titles unchanged, and
// both rules in force report IsDefault.
TEST_F(RuleGroupsTest, NoFileShowsRulesThatChangeNothing) {
  StartWindow();
  EXPECT_EQ(Price()->title(), U("价格处理"));
  EXPECT_EQ(Title()->title(), U("标题处理"));
  EXPECT_EQ(Entries(Price()->baseBox()), QStringList({U("建议零售价"), U("批发价")}));
  EXPECT_EQ(Entries(Price()->roundingBox()),
            QStringList({U("不变"), U("0.01"), U("0.1"), U("1"), U(".9")}));
  EXPECT_EQ(Price()->baseBox()->currentText(), U("建议零售价"));
  EXPECT_EQ(Price()->multiplyEdit()->text(), QStringLiteral("1"));
  EXPECT_EQ(Price()->addEdit()->text(), QStringLiteral("0"));
  EXPECT_EQ(Price()->roundingBox()->currentText(), U("不变"));
  EXPECT_EQ(Title()->table()->rowCount(), 0);
  EXPECT_TRUE(Title()->prefixEdit()->text().isEmpty());
  EXPECT_TRUE(Title()->suffixEdit()->text().isEmpty());
  EXPECT_FALSE(Title()->limitBox()->isChecked());
  EXPECT_TRUE(Page()->PriceRuleInForce().IsDefault());
  EXPECT_TRUE(Page()->TitleRulesInForce().IsDefault());
}

TEST_F(RuleGroupsTest, SaveAndReload) {
  StartWindow();
  ChooseRules();
  // Not in force before "保存配置".
  EXPECT_TRUE(Page()->PriceRuleInForce().IsDefault());
  EXPECT_TRUE(Page()->TitleRulesInForce().IsDefault());
  Save();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");

  // The price group goes to [PRICE] as words and numbers. The title group goes to [TITLE] in GBK,
  // with the checked limit box written as "真".
  EXPECT_EQ(IniValue("PRICE", "base"), "wholesale");
  EXPECT_EQ(IniValue("PRICE", "multiply"), "1.5");
  EXPECT_EQ(IniValue("PRICE", "add"), "-2");
  EXPECT_EQ(IniValue("PRICE", "round"), ".9");
  EXPECT_EQ(IniValue("TITLE", "prefix"), text::Utf8ToGbk(" 【特价】"));
  EXPECT_EQ(IniValue("TITLE", "suffix"), text::Utf8ToGbk("新款"));
  EXPECT_EQ(IniValue("TITLE", "limit"), text::Utf8ToGbk("真"));
  // One "find||replace" line per filled-in row, in table order, each ending in CRLF and encoded in
  // GBK.
  EXPECT_EQ(ReadFile(RulesFile()), text::Utf8ToGbk("正品||\r\n女装||女式\r\n"));
  const rules::PriceRule price = Page()->PriceRuleInForce();
  EXPECT_EQ(price, (rules::PriceRule{rules::PriceBase::kWholesale, "1.5", "-2",
                                     rules::PriceRounding::kEndInNine}));
  EXPECT_EQ(Page()->TitleRulesInForce().replacements.size(), 2u);

  // A new window loads everything from the two files, so equal controls and equal rules prove the
  // round trip.
  window.reset();
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_EQ(Price()->baseBox()->currentText(), U("批发价"));
  EXPECT_EQ(Price()->multiplyEdit()->text(), QStringLiteral("1.5"));
  EXPECT_EQ(Price()->addEdit()->text(), QStringLiteral("-2"));
  EXPECT_EQ(Price()->roundingBox()->currentText(), QStringLiteral(".9"));
  ASSERT_EQ(Title()->table()->rowCount(), 2);
  EXPECT_EQ(Title()->table()->item(0, 0)->text(), U("正品"));
  EXPECT_EQ(Title()->table()->item(0, 1)->text(), QString());
  EXPECT_EQ(Title()->table()->item(1, 0)->text(), U("女装"));
  EXPECT_EQ(Title()->table()->item(1, 1)->text(), U("女式"));
  EXPECT_EQ(Title()->prefixEdit()->text(), U(" 【特价】"));
  EXPECT_EQ(Title()->suffixEdit()->text(), U("新款"));
  EXPECT_TRUE(Title()->limitBox()->isChecked());
  EXPECT_EQ(Page()->PriceRuleInForce(), price);
  EXPECT_EQ(Page()->TitleRulesInForce().prefix, text::Utf8ToGbk(" 【特价】"));

  // Removing the selected row and an empty row: only filled-in rows are stored.
  Title()->table()->selectRow(0);
  // Row 0 is removed and an empty row is added. The table again has two rows, but only "女装||女式" is
  // filled in, and the save leaves the empty row out.
  QTest::mouseClick(Title()->removeButton(), Qt::LeftButton);
  QTest::mouseClick(Title()->addButton(), Qt::LeftButton);
  ASSERT_EQ(Title()->table()->rowCount(), 2);
  Save();
  EXPECT_EQ(ReadFile(RulesFile()), text::Utf8ToGbk("女装||女式\r\n"));
}

TEST_F(RuleGroupsTest, ANumberThatIsNotOneKeepsThePriceGroupOnly) {
  StartWindow();
  ChooseRules();
  // A comma decimal and letters are both refused. The single message names both fields before
  // saying the rest was saved.
  Price()->multiplyEdit()->setText(QStringLiteral("1,5"));
  Price()->addEdit()->setText(QStringLiteral("abc"));
  Save();
  // One message, which says what was refused and that the rest was saved.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "提示");
  EXPECT_EQ(messages[0].text,
            "价格处理没有保存：“乘以”不是数字（例如 1.5）。“加上”不是数字（例如 2 或 -0.5）。"
            "其余设置已经保存。");
  // The price group is stored as it was (the defaults here); the title group is saved.
  EXPECT_EQ(IniValue("PRICE", "base"), "retail");
  // The stored price group is the one in force before the save, here the defaults. The refused
  // text is not written.
  EXPECT_EQ(IniValue("PRICE", "multiply"), "1");
  EXPECT_TRUE(Page()->PriceRuleInForce().IsDefault());
  EXPECT_EQ(Page()->TitleRulesInForce().suffix, text::Utf8ToGbk("新款"));
  // The group shows the rule in force again, not what was refused.
  EXPECT_EQ(Price()->multiplyEdit()->text(), QStringLiteral("1"));
  EXPECT_EQ(Price()->addEdit()->text(), QStringLiteral("0"));
  // Index 0 is the retail base, which the page shows again in place of the refused wholesale
  // choice.
  EXPECT_EQ(Price()->baseBox()->currentIndex(), 0);
}

TEST_F(RuleGroupsTest, RulesThatCouldNotBeStoredAsShownAreRefused) {
  StartWindow();
  // Each case starts from the defaults, because a refused group resets its controls to the rule in
  // force. So the table is empty when the next case begins.
  const struct {
    const char* what;
    std::function<void()> choose;
    const char* says;
  } cases[] = {
      {"a factor below 0", [&] { Price()->multiplyEdit()->setText(QStringLiteral("-1.5")); },
       "价格处理没有保存：“乘以”必须大于 0，最大 100。"},
      {"a huge factor",
       [&] { Price()->multiplyEdit()->setText(QStringLiteral("99999999999999999999")); },
       "价格处理没有保存：“乘以”必须大于 0，最大 100。"},
      {"an amount out of range", [&] { Price()->addEdit()->setText(QStringLiteral("-10000.5")); },
       "价格处理没有保存：“加上”必须在 -10000 到 10000 之间。"},
      {"the separator in a find text", [&] { AddReplacement("A1||B", "Z"); },
       "标题处理没有保存：“A1||B”含有规则文件的分隔符“||”，不能作为查找的文字。"},
      {"a find text ending in a bar", [&] { AddReplacement("A|", "Z"); },
       "标题处理没有保存：“A|”含有规则文件的分隔符“||”，不能作为查找的文字。"},
      {"an emoji in the prefix",
       [&] { Title()->prefixEdit()->setText(QString::fromUtf8("包邮😀")); },
       "标题处理没有保存：“包邮?”中的字符 U+1F600 无法保存（GBK 编码中没有这个字符）。"},
      {"an emoji in a replacement",
       [&] {
         // The table is empty from the previous case, so this fills row 0. The emoji is then put
         // straight into the replacement cell.
         AddReplacement("A", "B");
         Title()->table()->item(0, 1)->setText(QString::fromUtf8("B😀"));
       },
       "标题处理没有保存：“B?”中的字符 U+1F600 无法保存（GBK 编码中没有这个字符）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // Each case changes one control and saves once.
    c.choose();
    Save();
    ASSERT_EQ(messages.size(), 1u);
    // The message names the refused group and its reason, then says the rest was saved. An
    // unstorable character appears as "?" inside the quoted text.
    EXPECT_EQ(messages[0].text, std::string(c.says) + "其余设置已经保存。");
    // Nothing of the refused group is in force or in the files; the page shows what is.
    EXPECT_TRUE(Page()->PriceRuleInForce().IsDefault());
    EXPECT_TRUE(Page()->TitleRulesInForce().IsDefault());
    // A refused title group must not leave a rules file behind.
    EXPECT_FALSE(fs::exists(RulesFile()));
    EXPECT_EQ(Title()->table()->rowCount(), 0);
    EXPECT_TRUE(Title()->prefixEdit()->text().isEmpty());
    EXPECT_EQ(Price()->multiplyEdit()->text(), QStringLiteral("1"));
  }

  // "||" may stand in a replacement: the file reads back the same rule.
  messages.clear();
  // Written out, the line is "A1||B||Z". It must read back as find "A1" and replacement "B||Z",
  // unlike a find text that holds the separator.
  AddReplacement("A1", "B||Z");
  Save();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经保存！");
  std::vector<int> badLines;
  // badLines is the parser's out parameter; only the returned replacements are compared here.
  EXPECT_EQ(settings::ParseTitleReplacements(ReadFile(RulesFile()), badLines),
            (std::vector<settings::TitleReplacement>{{"A1", "B||Z"}}));
}

// The options file holds only fall=7 under [DL_PIC]. Saving shows the failure-mode reminder
// instead of "已经保存！", yet both rule groups are still written and put in force.
TEST_F(RuleGroupsTest, RulesAreSavedAlsoWhenTheFailureModeIsMissing) {
  StartMarket();
  ASSERT_TRUE(WriteFile(Ini(), "[DL_PIC]\r\nfall=7\r\n"));
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  ChooseRules();
  Save();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "请设置图片下载失败处理方式");
  EXPECT_EQ(IniValue("PRICE", "base"), "wholesale");
  EXPECT_EQ(ReadFile(RulesFile()), text::Utf8ToGbk("正品||\r\n女装||女式\r\n"));
  EXPECT_FALSE(Page()->PriceRuleInForce().IsDefault());
}

TEST_F(RuleGroupsTest, ThePriceGroupIsUnavailableForTheAssistantPackage) {
  StartWindow();
  QWidget* base = Price()->baseBox();
  EXPECT_TRUE(base->isEnabled());
  const QString note = Price()->noteLabel()->text();
  // Choosing the business assistant package disables the price controls and replaces the note.
  // Choosing the other assistant button restores both.
  Page()->businessAssistantButton()->setChecked(true);
  EXPECT_FALSE(base->isEnabled());
  EXPECT_FALSE(Price()->multiplyEdit()->isEnabled());
  EXPECT_EQ(Price()->noteLabel()->text(), U("（商机助理数据包不使用价格处理）"));
  Page()->taobaoAssistantButton()->setChecked(true);
  EXPECT_TRUE(base->isEnabled());
  EXPECT_EQ(Price()->noteLabel()->text(), note);
  // A file that chooses the assistant package shows it so when loaded.
  window.reset();
  // An options file holding only type=4 under [SAVE] loads with the price group disabled, as
  // choosing the business assistant button does.
  ASSERT_TRUE(WriteFile(Ini(), "[SAVE]\r\ntype=4\r\n"));
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  EXPECT_FALSE(Price()->baseBox()->isEnabled());
}

TEST_F(RuleGroupsTest, ARunTakesTheRulesSavedLast) {
  StartWindow();
  // Multiplier 2 with rounding index 3, the "1" entry, gives whole units. The unsaved prefix set
  // after the save must not reach the run.
  Price()->multiplyEdit()->setText(QStringLiteral("2"));
  Price()->roundingBox()->setCurrentIndex(3);  // "1": whole units
  Title()->prefixEdit()->setText(U("【特价】"));
  Save();
  Title()->prefixEdit()->setText(U("未保存"));  // changed after saving: not in force
  const market::Offer& offer = market->catalog().offers()[0];
  window->itemList().AppendRow(text::Utf8ToGbk(offer.name), offer.listPrice, offer.detailUrl,
                               offer.offerId);
  Find<QTabWidget>("pages")->setCurrentIndex(1);
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return window->runPanel().lastSummary() != nullptr; }, 60s));

  const std::string file = ReadFile(text::GbkToPath(window->saveTarget().packagePath));
  ASSERT_GT(file.size(), 1003u);
  // The record is taken from offset 1003 of the package file and converted from GBK. It must open
  // with a quote and the saved prefix.
  const std::string record = text::GbkToUtf8(file.substr(1003));
  EXPECT_EQ(record.rfind("\"【特价】", 0), 0u) << record;
  // The retail price "a.bc" × 2, half up to whole units.
  const std::string& retail = offer.retailPrice;
  // Worked example: retail "12.34" gives 12 × 100 + 34 = 1234 cents. Doubled, that is 2468, plus
  // 50 is 2518, and 2518 / 100 = 25, which is half-up rounding to whole units.
  const long long cents = std::stoll(retail.substr(0, retail.find('.'))) * 100 +
                          std::stoll(retail.substr(retail.find('.') + 1));
  const std::string price = std::to_string((cents * 2 + 50) / 100);
  // The expected price is looked for between the fixed fields that surround it in the record.
  EXPECT_NE(record.find(",1,\"\",\"\",1," + price + ",0,"), std::string::npos) << price << "\n"
                                                                               << record;
}

}  // namespace
}  // namespace marrowfin::app
