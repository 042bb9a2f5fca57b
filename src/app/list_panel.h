#pragma once
// ListPanel: the item list of the page "采集" — the table, "宝贝数：" with the count, the buttons
// "删除", "清空", "导入列表", "导出列表", the Delete key and the list menu "列表菜单" — with the
// actions on the list they trigger, and the status-bar line about the list. Under its buttons the
// window may put another panel (the run panel), below a rule.
//
// Thread safety: user-interface thread only. Ownership: the list, the services, the controller
// and the window memory must outlive the panel; whoever owns the model takes it out of table()
// before it goes.

#include <QWidget>
#include <filesystem>

#include "app/desktop_opener.h"
#include "app/file_request.h"

class QGridLayout;
class QLabel;
class QMenu;
class QTableView;

namespace marrowfin::collect {
enum class AddOutcome;
}
namespace marrowfin::itemlist {
class ItemList;
}
namespace marrowfin::pipeline {
class RunController;
}

namespace marrowfin::app {

class ItemTableModel;
class QtUiServices;
class ScrollFollower;
class WindowMemory;

class ListPanel final : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    itemlist::ItemList& list;
    ItemTableModel& model;
    QtUiServices& ui;
    /// Its save folder is where the list dialogs open the first time.
    const pipeline::RunController& controller;
    /// Remembers the folder of the list files; saved at once.
    WindowMemory& memory;
    /// Where the window memory and the spreadsheet file live.
    std::filesystem::path programFolder;
    FileChooser chooseFile;
    OpenExternally openExternally;
  };

  explicit ListPanel(Services services, QWidget* parent = nullptr);

  /// Puts widget under the panel's buttons, below a rule.
  void AddBelowButtons(QWidget* widget);

  void DeleteSelectedRows();
  void DeleteAllRows();
  void ImportList();
  void ExportList();
  void OpenSelectedInBrowser();
  void OpenListInSpreadsheet();
  void CopySelectedAddress();
  void CopySelectedName();
  /// "只保留失败的宝贝": removes the rows the last run marked "成功", so that "生成数据包" runs the
  /// rest again.
  void KeepFailedRows();
  /// A collection's first page has been read: the rows are shown, a single new item scrolled to.
  void ShowCollected(collect::AddOutcome outcome);
  /// Sets "宝贝数：" to the list's count label.
  void UpdateCountLabel();

  QTableView* table() const { return m_table; }
  QMenu* listMenu() const { return m_listMenu; }
  /// The status-bar line about the list ("列表中共 N 个宝贝").
  QLabel* stateLabel() const { return m_state; }

 private:
  QWidget* BuildSide();
  void BuildMenu();
  void UpdateListState();
  void SyncSelectionToList();
  // The Delete key: the selected rows go and the row after them becomes current.
  void DeleteWithKey();
  void SyncSelectionFromList();
  void RememberListFolder(const QString& chosenFile);
  QString ListDialogFolder() const;

  Services m_services;
  bool m_syncingSelection = false;
  QTableView* m_table = nullptr;
  ScrollFollower* m_follower = nullptr;
  QLabel* m_countLabel = nullptr;
  QGridLayout* m_side = nullptr;
  QMenu* m_listMenu = nullptr;
  QLabel* m_state = nullptr;
};

}  // namespace marrowfin::app
