#pragma once
// The group "标题处理" of the configuration page: the word replacements as a table of
// find/replace rows (applied from the top), a prefix, a suffix and the cut to Taobao's 60-byte
// limit. It shows and gives the settings' values.
//
// Thread safety: user-interface thread only.

#include <QGroupBox>

#include "settings/rule_settings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace marrowfin::app {

class TitleRulesGroup final : public QGroupBox {
  Q_OBJECT

 public:
  explicit TitleRulesGroup(QWidget* parent = nullptr);

  /// Shows stored in the controls, one table row per replacement.
  void Show(const settings::TitleSettings& stored);
  /// The controls' choice; rows whose find text is empty are left out.
  settings::TitleSettings Chosen() const;
  /// What keeps Chosen() from being stored as the controls show it (GBK, one sentence): a
  /// character GBK cannot carry, or a find text that holds the rules file's separator "||" or
  /// ends in "|" (it would read back as another rule); empty when there is none.
  text::Text StorageProblem() const;

  QTableWidget* table() const { return m_table; }
  QPushButton* addButton() const { return m_addRow; }
  QPushButton* removeButton() const { return m_removeRow; }
  QLineEdit* prefixEdit() const { return m_prefix; }
  QLineEdit* suffixEdit() const { return m_suffix; }
  QCheckBox* limitBox() const { return m_limit; }

 private:
  void AddRow();
  void RemoveSelectedRows();

  QTableWidget* m_table;
  QPushButton* m_addRow;
  QPushButton* m_removeRow;
  QLineEdit* m_prefix;
  QLineEdit* m_suffix;
  QCheckBox* m_limit;
};

}  // namespace marrowfin::app
