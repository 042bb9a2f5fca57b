// The list panel: the table over the item list, its buttons and the list menu.

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QtTest/QTest>
#include <thread>

#include "app/item_table_model.h"
#include "app_fixture.h"
#include "itemlist/item_list.h"

namespace marrowfin::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::PumpUntil;
using testing::ReadFile;
using testing::U;
using testing::WriteFile;

using namespace std::chrono_literals;

// Each test starts with a window made by StartWindow and keeps the list's table view and count
// label, found by object name, so it can drive the widgets the user sees and check the ItemList
// behind them side by side.
class ListPanelTest : public AppTest {
 protected:
  // AppTest::SetUp runs first and StartWindow before the lookups, because the two Find calls can
  // only find widgets of a window that exists.
  void SetUp() override {
    AppTest::SetUp();
    StartWindow();
    table = Find<QTableView>("itemTable");
    count = Find<QLabel>("countLabel");
  }
  itemlist::ItemList& List() { return window->itemList(); }
  void AddNamed(std::initializer_list<const char*> names) {
    for (const char* name : names)
      List().AppendRow(name, "1.00", std::string("http://detail.1688.com/offer/") + name + ".html",
                       name);
    // The count label and the table model are brought up to date right after the appends, so the
    // tests can check them without waiting.
    List().UpdateCountLabel();
    window->itemModel().Refresh();
  }
  // The selection is cleared first, so the given rows become the whole selection; each is selected
  // with Rows so it spans every column, as a click on the row would.
  void SelectRows(std::initializer_list<int> rows) {
    table->clearSelection();
    for (const int row : rows)
      table->selectionModel()->select(window->itemModel().index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The name column of every row, in list order, so a test can see which rows a delete kept and in
  // what order.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const itemlist::ItemRow& row : List().Rows()) names.push_back(row.name);
    return names;
  }
  // Finds a list menu entry by its caption; when none matches, the test is marked failed with that
  // caption and null is returned.
  QAction* MenuAction(const char* caption) {
    for (QAction* action : window->listPanel().listMenu()->actions())
      if (action->text() == U(caption)) return action;
    ADD_FAILURE() << caption;
    return nullptr;
  }
  // Pumps the event loop for up to five seconds, since the label can change only once queued
  // events have been delivered.
  bool LabelShows(const char* text) {
    return PumpUntil([&] { return count->text() == QString::fromUtf8(text); }, 5s);
  }

  QTableView* table = nullptr;
  QLabel* count = nullptr;
};

// The widths are checked on the view itself, not just on the model's headers.
TEST_F(ListPanelTest, ColumnsAndSelectionMode) {
  ItemTableModel& model = window->itemModel();
  // The list's four columns and the status of the last run.
  const char* headers[] = {"名称", "价格", "宝贝地址", "ID", "状态"};
  const int widths[] = {500, 100, 50, 100, 120};
  ASSERT_EQ(model.columnCount(), 5);
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), U(headers[column]));
    EXPECT_EQ(table->columnWidth(column), widths[column]);
  }
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  // A new window's count label shows "0" before anything is added.
  EXPECT_EQ(count->text(), QStringLiteral("0"));

  // Cells are shown in the list's column order, converted from GBK.
  List().AppendRow(text::Utf8ToGbk("女装连衣裙"), "12.50", "http://a/1.html", "1");
  // The table shows the new row only after Refresh; the name is stored as GBK and must come back
  // as Unicode text.
  model.Refresh();
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), U("女装连衣裙"));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("12.50"));
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("http://a/1.html"));
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), QStringLiteral("1"));
}

// Five threads each append 200 rows and update the label; they are all joined before the event
// loop is pumped, so the model can only reach 1000 rows through queued updates.
TEST_F(ListPanelTest, RowsFromManyThreadsAppearBatched) {
  ItemTableModel& model = window->itemModel();
  int insertSignals = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++insertSignals; });
  std::vector<std::thread> readers;
  for (int t = 0; t < 5; ++t)
    readers.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i)
        List().AppendRow("r" + std::to_string(t) + "-" + std::to_string(i), "", "", "1");
      List().UpdateCountLabel();
    });
  for (std::thread& reader : readers) reader.join();
  ASSERT_TRUE(PumpUntil([&] { return model.rowCount() == 1000; }));
  EXPECT_TRUE(LabelShows("1000"));
  // Fewer than 50 rowsInserted signals for 1000 appends shows the rows reached the view in batches
  // rather than one signal per append.
  EXPECT_LT(insertSignals, 50) << "1000 appends were shown in a few batches";
  // Every 97th row, 0, 97 and so on up to 970, eleven rows in all, is compared with the list's
  // cell text.
  for (int row = 0; row < 1000; row += 97)
    EXPECT_EQ(model.data(model.index(row, 0)).toString().toStdString(), List().GetCellText(row, 0));
}

// Rows 1 and 3 of a to e are selected; the delete button leaves a, c and e, and the model's row 1
// then shows "c".
TEST_F(ListPanelTest, DeleteSelectedKeepsTheOthersInOrder) {
  AddNamed({"a", "b", "c", "d", "e"});
  SelectRows({1, 3});
  EXPECT_EQ(List().SelectedRows(), (std::vector<int>{1, 3}));
  QTest::mouseClick(Find<QPushButton>("deleteButton"), Qt::LeftButton);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(window->itemModel().rowCount(), 3);
  EXPECT_TRUE(LabelShows("3"));
  EXPECT_EQ(window->itemModel().data(window->itemModel().index(1, 0)).toString(),
            QStringLiteral("c"));
}

// Row 1 ("dress", id 2) is selected, yet the delete removes row 0 ("Dress", id 1): the first row
// whose name matches without regard to case goes, and the remaining "dress" is row 0 and still
// selected.
TEST_F(ListPanelTest, DeleteGoesByNameAndTheViewFollows) {
  List().AppendRow("Dress", "", "", "1");
  List().AppendRow("dress", "", "", "2");
  List().AppendRow("coat", "", "", "3");
  window->itemModel().Refresh();
  SelectRows({1});
  MenuAction("删除选中宝贝")->trigger();
  // The upper row of the same name (letter case ignored) went; the selected one stays selected.
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(List().GetCellText(0, 3), "2");
  EXPECT_EQ(List().SelectedRows(), std::vector<int>{0});
  const QModelIndexList shown = table->selectionModel()->selectedRows();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].row(), 0);
}

// Clearing twice shows that clearing an empty list leaves the label at "0".
TEST_F(ListPanelTest, ClearEmptiesTheListAndTheLabel) {
  AddNamed({"a", "b"});
  EXPECT_TRUE(LabelShows("2"));
  QTest::mouseClick(Find<QPushButton>("clearButton"), Qt::LeftButton);
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_EQ(window->itemModel().rowCount(), 0);
  EXPECT_TRUE(LabelShows("0"));
  QTest::mouseClick(Find<QPushButton>("clearButton"), Qt::LeftButton);
  EXPECT_TRUE(LabelShows("0"));
}

TEST_F(ListPanelTest, ImportReplacesTheList) {
  AddNamed({"old"});
  const fs::path file = folder / "list.txt";
  // The file's fields run name, id, price, address, each line ending in CRLF; ItemRow holds name,
  // price, address, id, so line one becomes {连衣裙, 9.90, address, 101}.
  WriteFile(file, text::Utf8ToGbk("连衣裙||101||9.90||http://detail.1688.com/offer/101.html\r\n"
                                  "three parts||102||1.00||\r\n"
                                  "no id||||2.00||http://x/2.html\r\n"));
  // The path queued here answers the next file dialog the panel opens.
  fileAnswers.push_back(QString::fromStdString(file.string()));
  QTest::mouseClick(Find<QPushButton>("importButton"), Qt::LeftButton);

  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_FALSE(fileRequests[0].save);
  EXPECT_EQ(fileRequests[0].filter, U("宝贝列表文件(*.txt)|*.txt"));
  EXPECT_EQ(fileRequests[0].defaultSuffix, QStringLiteral("txt"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "已经成功导入宝贝列表！");
  EXPECT_EQ(messages[0].title, "温馨提示：");
  // Only two rows result: the "three parts" line, whose address is empty, is left out, while the
  // "no id" line, whose id is empty, is kept with an empty id.
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(List().Rows()[0], (itemlist::ItemRow{text::Utf8ToGbk("连衣裙"), "9.90",
                                                 "http://detail.1688.com/offer/101.html", "101"}));
  EXPECT_EQ(List().Rows()[1], (itemlist::ItemRow{"no id", "2.00", "http://x/2.html", ""}));
  EXPECT_EQ(window->itemModel().rowCount(), 2);
  EXPECT_TRUE(LabelShows("2"));
}

// An empty answer is a cancelled dialog: no message and the list untouched.
TEST_F(ListPanelTest, ImportCancelledOrUnreadable) {
  AddNamed({"kept"});
  fileAnswers.push_back(QString());
  QTest::mouseClick(Find<QPushButton>("importButton"), Qt::LeftButton);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(List().RowCount(), 1);

  // A path to a file that does not exist gets a message other than the success one and leaves the
  // one row in place.
  fileAnswers.push_back(QString::fromStdString((folder / "missing.txt").string()));
  QTest::mouseClick(Find<QPushButton>("importButton"), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text, "已经成功导入宝贝列表！");
  EXPECT_EQ(List().RowCount(), 1) << "an unreadable file leaves the list as it was";
}

// With no rows to export, no save dialog is opened and no message shown.
TEST_F(ListPanelTest, ExportOfAnEmptyListAsksNothing) {
  QTest::mouseClick(Find<QPushButton>("exportButton"), Qt::LeftButton);
  EXPECT_TRUE(fileRequests.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(ListPanelTest, ExportWritesTheListFile) {
  List().AppendRow(text::Utf8ToGbk("连衣裙"), "9.90", "http://detail.1688.com/offer/7.html", "7");
  List().AppendRow("b", "", "http://x/8.html", "8");
  const fs::path file = folder / "out.txt";
  fileAnswers.push_back(QString::fromStdString(file.string()));
  QTest::mouseClick(Find<QPushButton>("exportButton"), Qt::LeftButton);
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_TRUE(fileRequests[0].save);
  EXPECT_EQ(fileRequests[0].filter, U("宝贝列表文件(*.txt)|*.txt"));
  // The export writes fields in file order name, id, price, address, in GBK with CRLF; the second
  // row's empty price shows as four bars in a row.
  EXPECT_EQ(ReadFile(file),
            text::Utf8ToGbk("连衣裙||7||9.90||http://detail.1688.com/offer/7.html\r\n"
                            "b||8||||http://x/8.html\r\n"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "宝贝列表已经成功导出！");
  EXPECT_EQ(messages[0].title, "信息：");

  // The menu entry that names the list file exports it too; a folder that does not exist fails
  // with a message of its own.
  messages.clear();
  // The dialog is still asked (the second request), but writing into a folder that does not exist
  // yields a failure message.
  fileAnswers.push_back(QString::fromStdString((folder / "missing" / "out.txt").string()));
  MenuAction("导出宝贝列表")->trigger();
  EXPECT_EQ(fileRequests.size(), 2u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text, "宝贝列表已经成功导出！");
}

// The spreadsheet is written as temp.xls in the program folder and then handed to the opener as a
// local file URL.
TEST_F(ListPanelTest, SpreadsheetIsWrittenAndOpened) {
  AddNamed({"a", "b"});
  MenuAction("用EXCEL打开宝贝列表")->trigger();
  const fs::path file = folder / "temp.xls";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_GT(fs::file_size(file), 0u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

TEST_F(ListPanelTest, ListMenuEntriesInOrder) {
  QStringList entries;
  // Separators are recorded as "-" so the menu's layout can be compared as one list.
  for (QAction* action : window->listPanel().listMenu()->actions())
    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(entries,
            QStringList({U("导出宝贝列表"), U("用IE打开宝贝链接"), U("用EXCEL打开宝贝列表"),
                         QStringLiteral("-"), U("复制宝贝地址"), U("复制宝贝名称"),
                         U("删除选中宝贝"), U("只保留失败的宝贝"), QStringLiteral("-")}));
  EXPECT_EQ(window->listPanel().listMenu()->title(), U("列表菜单"));

  // A right click on the list pops it up.
  AddNamed({"a"});
  // The view's context menu signal is emitted directly instead of simulating a right click; the
  // menu is hidden again once it has been seen.
  emit table->customContextMenuRequested(QPoint(10, 10));
  ASSERT_TRUE(PumpUntil([&] { return window->listPanel().listMenu()->isVisible(); }, 5s));
  window->listPanel().listMenu()->hide();
}

// Selecting rows 0 and 1 copies "第一": only the first selected row is copied.
TEST_F(ListPanelTest, CopyCommandsUseTheFirstSelectedRow) {
  List().AppendRow(text::Utf8ToGbk("第一"), "", "http://detail.1688.com/offer/1.html", "1");
  List().AppendRow(text::Utf8ToGbk("第二"), "", "http://detail.1688.com/offer/2.html", "2");
  window->itemModel().Refresh();
  SelectRows({1});
  MenuAction("复制宝贝地址")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("http://detail.1688.com/offer/2.html"));
  MenuAction("复制宝贝名称")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), U("第二"));
  SelectRows({0, 1});
  MenuAction("复制宝贝名称")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), U("第一"));
  // Nothing selected: an empty text.
  table->clearSelection();
  MenuAction("复制宝贝地址")->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// Names are shown and copied as the characters their references stand for; the list keeps its
// bytes.
TEST_F(ListPanelTest, NamesAreShownAndCopiedWithTheirReferencesDecoded) {
  // Decoding goes one step only, so "&amp;lt;" shows as "&lt;", not "<"; unknown names, "&#0;",
  // the lone surrogate "&#xD800;" and bare ampersands stay exactly as written.
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"A&amp;B &lt;新品&gt;", "A&B <新品>"},
      {"&quot;女装&quot; &#39;x&#x27; &#20013;", "\"女装\" 'x' 中"},
      {"&amp;lt; stays one step", "&lt; stays one step"},
      {"&unknown; &#0; &#xD800; & ; &", "&unknown; &#0; &#xD800; & ; &"},
      {"no references", "no references"},
  };
  for (const auto& c : cases) List().AppendRow(text::Utf8ToGbk(c.stored), "", "http://x/", "1");
  window->itemModel().Refresh();
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    const auto& c = cases[row];
    EXPECT_EQ(window->itemModel().index(row, itemlist::kNameColumn).data().toString(), U(c.shown));
    SelectRows({row});
    MenuAction("复制宝贝名称")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), U(c.shown));
    // The list still holds the stored bytes; only the view and the clipboard see decoded text.
    EXPECT_EQ(List().GetCellText(row, itemlist::kNameColumn), text::Utf8ToGbk(c.stored));
  }
}

// Only http and https addresses reach the opener; a file URL, a plain path, a javascript address
// and an empty one open nothing.
TEST_F(ListPanelTest, OpenInBrowserOpensOnlyWebAddresses) {
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"http://detail.1688.com/offer/1.html", true},
      {"https://item.taobao.com/item.htm?id=5", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The list is emptied each time so the single row is row 0.
    List().DeleteAllRows();
    List().AppendRow("n", "", c.address, "1");
    window->itemModel().Refresh();
    SelectRows({0});
    opened.clear();
    MenuAction("用IE打开宝贝链接")->trigger();
    if (c.opened) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].toString(), QString::fromUtf8(c.address));
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
  // With nothing selected the entry opens nothing at all.
  table->clearSelection();
  opened.clear();
  MenuAction("用IE打开宝贝链接")->trigger();
  EXPECT_TRUE(opened.empty()) << "nothing selected";
}

TEST_F(ListPanelTest, DeleteKeyRemovesTheSelectedRows) {
  AddNamed({"a", "b", "c", "d"});
  // The collect page is shown and the window made active, so key clicks reach the table as a
  // user's would.
  window->Navigate(2);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  SelectRows({0, 2});
  table->setFocus();
  // With rows 0 and 2 of a to d selected, Delete leaves b and d.
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "d"}));
  EXPECT_TRUE(LabelShows("2"));
  // The key belongs to the list: in the address box it deletes characters, not rows.
  auto* box = Find<QLineEdit>("addressBox");
  box->setText(QStringLiteral("abc"));
  box->setFocus();
  box->setCursorPosition(0);
  SelectRows({0});
  // With the cursor at 0 in the address box, Delete turns "abc" into "bc" and leaves both rows,
  // even though row 0 is selected.
  QTest::keyClick(box, Qt::Key_Delete);
  EXPECT_EQ(box->text(), QStringLiteral("bc"));
  EXPECT_EQ(List().RowCount(), 2);
}

TEST_F(ListPanelTest, FailedOpenersSaySoAndNameWhatWasToBeOpened) {
  AddNamed({"a"});
  SelectRows({0});
  // With openerWorks false, each menu entry's message begins with its own text, names what it
  // tried to open and has the title "提示".
  openerWorks = false;
  const struct {
    const char* entry;
    const char* says;  // UTF-8, the beginning of the message
    std::string names;
  } cases[] = {
      {"用IE打开宝贝链接", "没有找到可以打开网页的浏览器", "http://detail.1688.com/offer/a.html"},
      {"用EXCEL打开宝贝列表", "没有找到可以打开表格的程序", (folder / "temp.xls").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    messages.clear();
    MenuAction(c.entry)->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind(c.says, 0), 0u) << messages[0].text;
    EXPECT_NE(messages[0].text.find(c.names), std::string::npos) << messages[0].text;
    EXPECT_EQ(messages[0].title, "提示");
  }
  // An opener that works shows nothing.
  openerWorks = true;
  messages.clear();
  MenuAction("用IE打开宝贝链接")->trigger();
  MenuAction("用EXCEL打开宝贝列表")->trigger();
  EXPECT_TRUE(messages.empty());
}

// The export dialog starts in the package's save folder; the import after it starts in the folder
// the export wrote to.
TEST_F(ListPanelTest, ListDialogsOpenWhereListFilesWereLastUsed) {
  AddNamed({"a"});
  const QString saveFolder = Qs(window->saveTarget().saveFolder);
  const fs::path elsewhere = folder / "lists";
  fs::create_directories(elsewhere);
  // The first time in the package's folder; then where the last list file was.
  fileAnswers.push_back(QString::fromStdString((elsewhere / "out.txt").string()));
  QTest::mouseClick(Find<QPushButton>("exportButton"), Qt::LeftButton);
  fileAnswers.push_back(QString());
  QTest::mouseClick(Find<QPushButton>("importButton"), Qt::LeftButton);
  ASSERT_EQ(fileRequests.size(), 2u);
  EXPECT_EQ(QDir(fileRequests[0].startPath), QDir(saveFolder));
  EXPECT_EQ(QDir(fileRequests[1].startPath), QDir(QString::fromStdString(elsewhere.string())));

  // Remembered by the next start too, apart from the settings file.
  window.reset();
  MakeWindow();
  ASSERT_TRUE(window->RunStartup());
  fileAnswers.push_back(QString());
  window->listPanel().ImportList();
  ASSERT_EQ(fileRequests.size(), 3u);
  EXPECT_EQ(QDir(fileRequests[2].startPath), QDir(QString::fromStdString(elsewhere.string())));
  EXPECT_FALSE(fs::exists(folder / "options" / "options.ini"));
}

TEST_F(ListPanelTest, StatusBarCountsTheList) {
  // The status bar counts the list as it grows and is cleared, and the run part reads "就绪" while
  // nothing runs.
  EXPECT_EQ(window->listStateText(), U("列表中共 0 个宝贝"));
  AddNamed({"a", "b", "c"});
  EXPECT_EQ(window->listStateText(), U("列表中共 3 个宝贝"));
  QTest::mouseClick(Find<QPushButton>("clearButton"), Qt::LeftButton);
  EXPECT_EQ(window->listStateText(), U("列表中共 0 个宝贝"));
  EXPECT_EQ(window->runStateText(), U("就绪"));
}

TEST_F(ListPanelTest, ButtonsExplainThemselves) {
  for (const char* name :
       {"addButton", "changeButton", "deleteButton", "clearButton", "importButton", "exportButton",
        "startButton", "pauseButton", "stopButton"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Find<QPushButton>(name)->toolTip().isEmpty());
  }
  // The run buttons' keys.
  // Each run button has its key as a shortcut of its own, which no caption takes away.
  const auto keyOf = [this](const char* name) {
    const QShortcut* shortcut = Find<QPushButton>(name)->findChild<QShortcut*>();
    return shortcut != nullptr ? shortcut->key() : QKeySequence();
  };
  EXPECT_EQ(keyOf("startButton"), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(keyOf("pauseButton"), QKeySequence(Qt::Key_F6));
  EXPECT_EQ(keyOf("stopButton"), QKeySequence(Qt::Key_F7));
}

// Follows nextInFocusChain, skipping widgets that take no Tab focus, are disabled or hidden, as
// Tab itself does; each step restarts from the expected widget, so one wrong step fails only that
// step.
TEST_F(ListPanelTest, TabGoesThroughTheCollectPageInReadingOrder) {
  window->Navigate(2);
  const char* order[] = {"addressBox",   "addButton",    "savePathBox", "changeButton",
                         "itemTable",    "deleteButton", "clearButton", "importButton",
                         "exportButton", "startButton"};
  QWidget* widget = Find<QWidget>(order[0]);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    SCOPED_TRACE(order[i]);
    do {
      widget = widget->nextInFocusChain();
    } while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() ||
             !widget->isVisible());
    EXPECT_EQ(widget->objectName(), QLatin1String(order[i]));
    widget = Find<QWidget>(order[i]);
  }
}

// The list by the keyboard alone: the keys walk it by rows and the current row is always in
// view; once the user has moved in it, new rows no longer pull the view away; Delete removes the
// row the user sees and the next one becomes current; Tab leaves the list.
TEST_F(ListPanelTest, TheKeyboardWalksTheListAndTheCurrentRowStaysInView) {
  window->Navigate(2);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QScrollBar* bar = table->verticalScrollBar();
  // Appends rows and waits until the view has laid them out (its layout waits for a timer) and
  // the follower has done its step after that.
  const auto appendRows = [&](int first, int rows) {
    const int maximum = bar->maximum();
    for (int i = first; i < first + rows; ++i)
      List().AppendRow("r" + std::to_string(i), "", "http://x", std::to_string(i + 1));
    window->itemModel().Refresh();
    ASSERT_TRUE(PumpUntil([&] { return bar->maximum() > maximum; }));
    ASSERT_TRUE(testing::DeliverPostedEvents());
  };
  appendRows(0, 300);
  ItemTableModel& model = window->itemModel();
  const auto current = [&] { return table->currentIndex().row(); };
  // The whole row's height within the viewport (the name is wider than the view).
  const auto inView = [&](int row) {
    const QRect rect = table->visualRect(model.index(row, 0));
    return rect.isValid() && rect.top() >= 0 && rect.bottom() < table->viewport()->height();
  };
  ASSERT_TRUE(inView(299)) << "new rows are followed while the user has not moved";

  // Clicking row 299 makes it current and counts as the user having moved in the list.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(model.index(299, 0)).center());
  ASSERT_EQ(current(), 299);
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // For PageUp, the new row must be more than one above the row before and still below row 0.
    int row;  // -1: a page above the row before
  } steps[] = {
      {"Up", Qt::Key_Up, {}, 298},
      {"Up again", Qt::Key_Up, {}, 297},
      {"Home", Qt::Key_Home, {}, 0},
      {"Down", Qt::Key_Down, {}, 1},
      {"End", Qt::Key_End, {}, 299},
      {"PageUp", Qt::Key_PageUp, {}, -1},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 299},
      {"Left", Qt::Key_Left, {}, 299},
      {"Ctrl+Home again", Qt::Key_Home, Qt::ControlModifier, 0},
      {"Right", Qt::Key_Right, {}, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = current();
    QTest::keyClick(table, step.key, step.modifiers);
    ASSERT_TRUE(testing::DeliverPostedEvents());
    if (step.row >= 0) {
      EXPECT_EQ(current(), step.row);
    } else {
      EXPECT_LT(current(), before - 1);
      EXPECT_GT(current(), 0);
    }
    // Left and Right keep column 0, so the wide name column stays the current one.
    EXPECT_EQ(table->currentIndex().column(), 0) << "the name stays in view";
    EXPECT_TRUE(inView(current()));
    // The list's selection follows the current row after each key.
    EXPECT_EQ(List().SelectedRows(), std::vector<int>{current()});
  }

  // The user is at the top: new rows arrive without moving the view.
  appendRows(300, 50);
  EXPECT_EQ(current(), 0);
  EXPECT_TRUE(inView(0));

  // Delete removes the row the user sees; the next row becomes current, in view.
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Delete);
  ASSERT_TRUE(testing::DeliverPostedEvents());
  EXPECT_EQ(List().RowCount(), 349);
  EXPECT_EQ(List().GetCellText(2, itemlist::kNameColumn), "r3") << "r2 went";
  EXPECT_EQ(current(), 2);
  EXPECT_TRUE(inView(2));
  // End reaches index 348, now r349; Delete leaves 348 rows, so r348 at index 347 becomes current.
  QTest::keyClick(table, Qt::Key_End);
  QTest::keyClick(table, Qt::Key_Delete);
  ASSERT_TRUE(testing::DeliverPostedEvents());
  EXPECT_EQ(List().GetCellText(347, itemlist::kNameColumn), "r348") << "r349 went";
  EXPECT_EQ(current(), 347);
  EXPECT_TRUE(inView(347));

  // Tab leaves the list and leaves its row as it was.
  table->setFocus();
  // Tab moves the focus from the table to the delete button and leaves row 347 current.
  QTest::keyClick(table, Qt::Key_Tab);
  EXPECT_FALSE(table->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>("deleteButton"));
  EXPECT_EQ(current(), 347);
}

}  // namespace
}  // namespace marrowfin::app
