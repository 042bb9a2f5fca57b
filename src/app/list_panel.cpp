#include "app/list_panel.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/item_table_model.h"
#include "app/item_table_view.h"
#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/scroll_follower.h"
#include "app/shown_name.h"
#include "app/window_memory.h"
#include "collect/collector.h"
#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "itemlist/spreadsheet.h"
#include "pipeline/run_controller.h"

namespace marrowfin::app {
namespace {

QPushButton* Button(const QString& caption, const char* name, const QString& toolTip) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(toolTip);
  return button;
}

}  // namespace

ListPanel::ListPanel(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* table = new ItemTableView;
  m_table = table;
  m_table->setObjectName(QStringLiteral("itemTable"));
  m_table->setModel(&m_services.model);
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
  // New rows come into view until the user moves in the list (a key, a click) or scrolls up to
  // look at earlier ones: the row the user is at stays in view.
  m_follower = ScrollFollower::Attach(m_table->verticalScrollBar());
  connect(table, &ItemTableView::userMoved, m_follower, &ScrollFollower::StopFollowing);
  row->addWidget(m_table, 1);
  row->addWidget(BuildSide());
  BuildMenu();

  m_state = new QLabel;
  m_state->setObjectName(QStringLiteral("listState"));

  auto* deleteKey = new QShortcut(QKeySequence::Delete, m_table);
  deleteKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(deleteKey, &QShortcut::activated, this, &ListPanel::DeleteWithKey);
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ListPanel::SyncSelectionToList);
  connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    m_listMenu->popup(m_table->viewport()->mapToGlobal(point));
  });
  ItemTableModel* model = &m_services.model;
  connect(model, &ItemTableModel::rowsRearranged, this, &ListPanel::SyncSelectionFromList);
  connect(model, &QAbstractItemModel::rowsInserted, this, &ListPanel::UpdateListState);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &ListPanel::UpdateListState);
  connect(model, &QAbstractItemModel::modelReset, this, &ListPanel::UpdateListState);
  UpdateListState();
}

QWidget* ListPanel::BuildSide() {
  // Two buttons a row keep the panel short enough for small screens; its width is fixed by the
  // widest texts it will show, so that neither a run nor a four-digit count moves the layout.
  auto* side = new QWidget;
  side->setObjectName(QStringLiteral("sidePanel"));
  side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  m_side = new QGridLayout(side);
  m_side->setContentsMargins(0, 0, 0, 0);
  m_side->setVerticalSpacing(2);
  QGridLayout* grid = m_side;

  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel(QGBK("宝贝数：")));
  m_countLabel = new QLabel(QStringLiteral("0"));
  m_countLabel->setObjectName(QStringLiteral("countLabel"));
  m_countLabel->setMinimumWidth(
      m_countLabel->fontMetrics().horizontalAdvance(QStringLiteral("99999")));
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
  grid->setRowStretch(3, 1);

  connect(deleteButton, &QPushButton::clicked, this, &ListPanel::DeleteSelectedRows);
  connect(clearButton, &QPushButton::clicked, this, &ListPanel::DeleteAllRows);
  connect(importButton, &QPushButton::clicked, this, &ListPanel::ImportList);
  connect(exportButton, &QPushButton::clicked, this, &ListPanel::ExportList);
  return side;
}

void ListPanel::AddBelowButtons(QWidget* widget) {
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  // In the rows of the buttons, so that its columns line up with theirs; the stretch that keeps
  // everything at the top moves below it.
  const int row = m_side->rowCount();
  m_side->setRowStretch(row - 1, 0);
  m_side->addWidget(rule, row, 0, 1, 2);
  m_side->addWidget(widget, row + 1, 0, 1, 2);
  m_side->setRowStretch(row + 2, 1);
}

void ListPanel::BuildMenu() {
  m_listMenu = new QMenu(QGBK("列表菜单"), this);
  m_listMenu->setObjectName(QStringLiteral("listMenu"));
  // The entry that names the list file commands exports the list, as the button does.
  m_listMenu->addAction(QGBK("导出宝贝列表"), this, &ListPanel::ExportList);
  m_listMenu->addAction(QGBK("用IE打开宝贝链接"), this, &ListPanel::OpenSelectedInBrowser);
  m_listMenu->addAction(QGBK("用EXCEL打开宝贝列表"), this, &ListPanel::OpenListInSpreadsheet);
  m_listMenu->addSeparator();
  m_listMenu->addAction(QGBK("复制宝贝地址"), this, &ListPanel::CopySelectedAddress);
  m_listMenu->addAction(QGBK("复制宝贝名称"), this, &ListPanel::CopySelectedName);
  m_listMenu->addAction(QGBK("删除选中宝贝"), this, &ListPanel::DeleteSelectedRows);
  m_listMenu->addAction(QGBK("只保留失败的宝贝"), this, &ListPanel::KeepFailedRows);
  m_listMenu->addSeparator();
}

void ListPanel::UpdateCountLabel() { m_countLabel->setText(Qs(m_services.list.countLabel())); }

void ListPanel::UpdateListState() {
  m_state->setText(QGBK("列表中共 ") + QString::number(m_services.model.rowCount()) +
                   QGBK(" 个宝贝"));
}

void ListPanel::SyncSelectionToList() {
  // While rows change the view may report its selection by old positions; the list's selection
  // follows its rows by itself and is shown again afterwards.
  if (m_syncingSelection || m_services.model.changing()) return;
  std::vector<int> rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  m_services.list.SetSelectedRows(rows);
}

void ListPanel::SyncSelectionFromList() {
  m_syncingSelection = true;
  ItemTableModel& model = m_services.model;
  QItemSelection selection;
  for (const int row : m_services.list.SelectedRows()) {
    if (row >= model.rowCount()) continue;
    selection.select(model.index(row, 0), model.index(row, ItemTableModel::kShownColumnCount - 1));
  }
  m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  m_syncingSelection = false;
}

void ListPanel::ShowCollected(collect::AddOutcome outcome) {
  m_services.model.Refresh();
  if (outcome == collect::AddOutcome::kItemAdded)
    m_table->scrollTo(m_services.model.index(m_services.model.rowCount() - 1, 0));
}

void ListPanel::DeleteSelectedRows() {
  m_services.list.DeleteSelectedRows();
  m_services.model.Refresh();
}

void ListPanel::DeleteWithKey() {
  // The key acts where the user is in the list: afterwards the row that took the current row's
  // place is current and in view, and the next press goes on from there.
  m_follower->StopFollowing();
  const int current = m_table->currentIndex().row();
  DeleteSelectedRows();
  const int rows = m_services.model.rowCount();
  if (current < 0 || rows == 0) return;
  m_table->setCurrentIndex(m_services.model.index(std::min(current, rows - 1), 0));
  m_table->scrollTo(m_table->currentIndex());
}

void ListPanel::DeleteAllRows() {
  m_services.list.DeleteAllRows();
  m_services.model.Refresh();
}

QString ListPanel::ListDialogFolder() const {
  if (!m_services.memory.listFolder.isEmpty()) return m_services.memory.listFolder;
  // The first time: where the package goes.
  const QString saveFolder = Qs(m_services.controller.saveTarget().saveFolder);
  return saveFolder.isEmpty() ? QString::fromStdString(m_services.programFolder.string())
                              : saveFolder;
}

void ListPanel::RememberListFolder(const QString& chosenFile) {
  m_services.memory.listFolder = QFileInfo(chosenFile).absolutePath();
  m_services.memory.Save(m_services.programFolder);
}

void ListPanel::ImportList() {
  const QString chosen = m_services.chooseFile(
      {false, QGBK("宝贝列表文件(*.txt)|*.txt"), QStringLiteral("txt"), ListDialogFolder()});
  if (chosen.isEmpty()) return;
  RememberListFolder(chosen);
  itemlist::ImportList(text::GbkToPath(ToGbk(chosen)), m_services.list, m_services.ui);
  m_services.model.Refresh();
}

void ListPanel::ExportList() {
  if (m_services.list.RowCount() == 0) return;
  const QString chosen = m_services.chooseFile(
      {true, QGBK("宝贝列表文件(*.txt)|*.txt"), QStringLiteral("txt"), ListDialogFolder()});
  if (chosen.isEmpty()) return;
  RememberListFolder(chosen);
  itemlist::ExportList(text::GbkToPath(ToGbk(chosen)), m_services.list, m_services.ui);
}

void ListPanel::OpenSelectedInBrowser() {
  itemlist::ItemList& list = m_services.list;
  const QString address =
      Qs(list.GetCellText(list.CurrentRow(), itemlist::kAddressColumn)).trimmed();
  const QUrl url(address, QUrl::StrictMode);
  // Only web addresses: a cell of an imported file must not start a program or open a file.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return;
  m_services.openExternally(url, QGBK("没有找到可以打开网页的浏览器，无法打开宝贝链接："));
}

void ListPanel::OpenListInSpreadsheet() {
  itemlist::OpenListInSpreadsheet(m_services.programFolder, m_services.list, m_services.ui,
                                  [this](const std::filesystem::path& file) {
                                    // Whether a program takes the file is known later; a failure is
                                    // shown then.
                                    m_services.openExternally(
                                        QUrl::fromLocalFile(QString::fromStdString(file.string())),
                                        QGBK("没有找到可以打开表格的程序，无法打开表格文件："));
                                    return true;
                                  });
}

void ListPanel::KeepFailedRows() {
  // In one step of the list: rows appended meanwhile by a collection stay.
  m_services.list.RemoveRowsWhere(
      [this](const itemlist::ItemRow& row) { return m_services.model.MarkedSucceeded(row); });
  m_services.model.Refresh();
}

void ListPanel::CopySelectedAddress() {
  itemlist::ItemList& list = m_services.list;
  QGuiApplication::clipboard()->setText(
      Qs(list.GetCellText(list.CurrentRow(), itemlist::kAddressColumn)));
}

void ListPanel::CopySelectedName() {
  itemlist::ItemList& list = m_services.list;
  QGuiApplication::clipboard()->setText(
      ShownName(list.GetCellText(list.CurrentRow(), itemlist::kNameColumn)));
}

}  // namespace marrowfin::app
