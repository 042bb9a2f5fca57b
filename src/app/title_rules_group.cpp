/*
 * Builds the title-rules group and moves its values between the controls and
 * settings::TitleSettings. Show fills the find/replace table, the prefix, the suffix and the limit
 * box. Chosen reads them back, and StorageProblem says beforehand what could not be stored as
 * shown. The Add and Remove buttons edit the table rows directly, so the table holds all row state
 * and each call reads it afresh.
 */
#include "app/title_rules_group.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>
#include <string>

#include "app/qt_text.h"

namespace marrowfin::app {
namespace {

constexpr int kFindColumn = 0;
constexpr int kReplaceColumn = 1;

// A row made by insertRow alone has no item in its cells, so a missing item reads as empty text
// instead of being dereferenced.
QString CellText(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item != nullptr ? item->text() : QString();
}

}  // namespace

TitleRulesGroup::TitleRulesGroup(QWidget* parent) : QGroupBox(QGBK("标题处理"), parent) {
  // The widgets are created without a parent; the layout installed on this group below adopts
  // them.
  m_table = new QTableWidget(0, 2);
  m_table->setHorizontalHeaderLabels({QGBK("查找"), QGBK("替换为")});
  m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  m_table->verticalHeader()->setDefaultSectionSize(22);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setMinimumHeight(110);
  m_addRow = new QPushButton(QGBK("添加"));
  m_removeRow = new QPushButton(QGBK("删除"));
  auto* rowButtons = new QHBoxLayout;
  rowButtons->addWidget(new QLabel(QGBK("替换（从上到下依次进行）：")));
  rowButtons->addStretch();
  rowButtons->addWidget(m_addRow);
  rowButtons->addWidget(m_removeRow);

  m_prefix = new QLineEdit;
  m_suffix = new QLineEdit;
  auto* frame = new QGridLayout;
  frame->addWidget(new QLabel(QGBK("标题前缀：")), 0, 0);
  frame->addWidget(m_prefix, 0, 1);
  frame->addWidget(new QLabel(QGBK("标题后缀：")), 1, 0);
  frame->addWidget(m_suffix, 1, 1);
  m_limit = new QCheckBox(QGBK("标题超过60字节时截断（保留前缀和后缀）"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rowButtons);
  layout->addWidget(m_table, 1);
  layout->addLayout(frame);
  layout->addWidget(m_limit);

  connect(m_addRow, &QPushButton::clicked, this, &TitleRulesGroup::AddRow);
  connect(m_removeRow, &QPushButton::clicked, this, &TitleRulesGroup::RemoveSelectedRows);
}

void TitleRulesGroup::Show(const settings::TitleSettings& stored) {
  // Clearing first makes Show replace the rows of an earlier call instead of appending to them;
  // rows follow the order of stored.replacements, which is the order they are applied in.
  m_table->setRowCount(0);
  for (const settings::TitleReplacement& replacement : stored.replacements) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, kFindColumn, new QTableWidgetItem(Qs(replacement.find)));
    m_table->setItem(row, kReplaceColumn, new QTableWidgetItem(Qs(replacement.replace)));
  }
  m_prefix->setText(Qs(stored.prefix));
  m_suffix->setText(Qs(stored.suffix));
  m_limit->setChecked(stored.cutToLimit);
}

settings::TitleSettings TitleRulesGroup::Chosen() const {
  settings::TitleSettings chosen;
  for (int row = 0; row < m_table->rowCount(); ++row) {
    const text::Text find = ToGbk(CellText(m_table, row, kFindColumn));
    // A row left half filled in has nothing to look for.
    if (find.empty()) continue;
    chosen.replacements.push_back({find, ToGbk(CellText(m_table, row, kReplaceColumn))});
  }
  chosen.prefix = ToGbk(m_prefix->text());
  chosen.suffix = ToGbk(m_suffix->text());
  chosen.cutToLimit = m_limit->isChecked();
  return chosen;
}

text::Text TitleRulesGroup::StorageProblem() const {
  QStringList texts = {m_prefix->text(), m_suffix->text()};
  for (int row = 0; row < m_table->rowCount(); ++row) {
    const QString find = CellText(m_table, row, kFindColumn);
    texts << find << CellText(m_table, row, kReplaceColumn);
    // The rules file splits a line at its first "||", found by characters.
    const text::Text gbk = ToGbk(find);
    // A find text ending in "|" also breaks the line: find "a|" with replacement "b" is written as
    // "a|||b", whose first "||" splits it into "a" and "|b". Every row's separator is checked
    // before any character check, and the first offending row is reported.
    if (text::Find(gbk, "||") != -1 || find.endsWith(QLatin1Char('|')))
      return GBK("“") + gbk + GBK("”含有规则文件的分隔符“||”，不能作为查找的文字。");
  }
  // Prefix, suffix, then each row's find and replace texts are checked in that order; the first
  // text holding a character GBK lacks is named together with that character.
  for (const QString& text : texts) {
    const std::string character = FirstCharacterNotInGbk(text);
    if (!character.empty())
      return GBK("“") + ToGbk(text) + GBK("”中的字符 ") + character +
             GBK(" 无法保存（GBK 编码中没有这个字符）。");
  }
  return {};
}

void TitleRulesGroup::AddRow() {
  const int row = m_table->rowCount();
  m_table->insertRow(row);
  // Empty items are set so that the new cells exist for editItem and CellText; editing starts in
  // the find cell at once.
  m_table->setItem(row, kFindColumn, new QTableWidgetItem);
  m_table->setItem(row, kReplaceColumn, new QTableWidgetItem);
  m_table->setCurrentCell(row, kFindColumn);
  m_table->editItem(m_table->item(row, kFindColumn));
}

void TitleRulesGroup::RemoveSelectedRows() {
  // selectedIndexes yields one index per selected cell, so two per full row; the set keeps each
  // row once, sorted. With no selection only the current row is removed, and with neither nothing
  // is.
  std::set<int> rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes())
    rows.insert(index.row());
  if (rows.empty() && m_table->currentRow() >= 0) rows.insert(m_table->currentRow());
  // From the bottom, so that the rows still to remove keep their numbers.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) m_table->removeRow(*row);
}

}  // namespace marrowfin::app
