#include "app/list_keeper.h"

#include <QLineEdit>
#include <optional>
#include <utility>

#include "app/item_table_model.h"
#include "app/run_panel.h"
#include "app/save_path_row.h"
#include "itemlist/item_list.h"

namespace marrowfin::app {

std::filesystem::path ListKeeper::FilePath(const std::filesystem::path& programFolder) {
  return programFolder / "options" / "kept_list.txt";
}

ListKeeper::ListKeeper(itemlist::ItemList& list, ItemTableModel& model, SavePathRow& savePath,
                       RunPanel& runPanel, std::filesystem::path programFolder, QObject* parent)
    : QObject(parent),
      m_list(list),
      m_savePath(savePath),
      m_runPanel(runPanel),
      m_file(FilePath(programFolder)) {
  m_gather.setSingleShot(true);
  m_gather.setInterval(kGatherMs);
  connect(&m_gather, &QTimer::timeout, this, &ListKeeper::SaveNow);
  // The model brings every change of the list to this thread, whichever thread made it.
  connect(&model, &QAbstractItemModel::rowsInserted, this, &ListKeeper::Schedule);
  connect(&model, &QAbstractItemModel::rowsRemoved, this, &ListKeeper::Schedule);
  connect(&model, &QAbstractItemModel::modelReset, this, &ListKeeper::Schedule);
  connect(&model, &QAbstractItemModel::dataChanged, this, &ListKeeper::Schedule);
  connect(savePath.box(), &QLineEdit::textChanged, this, &ListKeeper::Schedule);
  connect(&runPanel, &RunPanel::packageWritten, this, &ListKeeper::PackageWritten);
}

bool ListKeeper::RestoreAtStart() {
  m_restored = true;
  const std::optional<itemlist::KeptList> kept = itemlist::ReadKeptList(m_file);
  if (!kept) return false;
  m_written = *kept;
  m_packaged = kept->packaged;
  if (m_list.RowCount() == 0 && !kept->rows.empty()) m_list.ReplaceRows(kept->rows);
  if (kept->packagePath.empty()) return false;
  const QString defaultPath = m_savePath.box()->text();
  m_savePath.ShowPath(QString::fromStdString(kept->packagePath));
  if (m_runPanel.HasUnfinishedRun()) {
    // Asked once the window is up, over it.
    QMetaObject::invokeMethod(&m_runPanel, &RunPanel::OfferToContinue, Qt::QueuedConnection);
    return true;
  }
  // A package that is done, or a path without a list, is no reason to write there again.
  if (kept->packaged || m_list.RowCount() == 0) m_savePath.ShowPath(defaultPath);
  return false;
}

void ListKeeper::Schedule() {
  // Nothing is written before the kept list is back: the default path set at start would
  // otherwise replace it.
  if (m_restored && !m_gather.isActive()) m_gather.start();
}

void ListKeeper::SaveNow() {
  if (!m_restored) return;
  m_gather.stop();
  itemlist::KeptList now{m_savePath.box()->text().toStdString(), false, m_list.Rows()};
  // Another list or another path has not been packaged yet.
  if (now.rows != m_written.rows || now.packagePath != m_written.packagePath) m_packaged = false;
  now.packaged = m_packaged;
  if (now == m_written) return;
  // A failed write is tried again with the next change; the file written last stays whole.
  if (itemlist::WriteKeptList(m_file, now)) m_written = std::move(now);
}

void ListKeeper::PackageWritten(const QString& packagePath) {
  // The list as the run left it (its clean-up removed rows) is the one packaged.
  SaveNow();
  if (packagePath != m_savePath.box()->text()) return;
  m_packaged = true;
  SaveNow();
}

}  // namespace marrowfin::app
