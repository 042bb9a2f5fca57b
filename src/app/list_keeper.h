#pragma once
// ListKeeper: keeps the item list and the save path across the program's starts, in
// options/kept_list.txt of the program folder (itemlist/kept_list.h). Changes are gathered for
// up to a second (the page readers add rows in bursts) and then written in one step, so that a
// program that is killed loses at most that second; SaveNow writes at once (on exit).
//
// At start the kept rows come back into the list, and the kept path replaces the new default
// path only while it still matters: it has an unfinished run (which the run panel then offers to
// continue) or the list has not yet been packaged to it.
//
// Thread safety: user-interface thread only. Ownership: the list, the model, the save-path row
// and the run panel must outlive the keeper's use; the window calls SaveNow before they go.

#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <vector>

#include "itemlist/kept_list.h"

namespace marrowfin::itemlist {
class ItemList;
}

namespace marrowfin::app {

class ItemTableModel;
class RunPanel;
class SavePathRow;

class ListKeeper final : public QObject {
  Q_OBJECT

 public:
  /// How long changes are gathered before they are written.
  static constexpr int kGatherMs = 1000;

  ListKeeper(itemlist::ItemList& list, ItemTableModel& model, SavePathRow& savePath,
             RunPanel& runPanel, std::filesystem::path programFolder, QObject* parent = nullptr);

  /// The file in programFolder.
  static std::filesystem::path FilePath(const std::filesystem::path& programFolder);

  /// At start, after the default path is set and the settings are loaded: puts the kept rows
  /// into the list and the kept path into the save-path box where it still matters, and when it
  /// has an unfinished run asks (once the window is shown) whether to continue it. True when it
  /// is going to ask.
  bool RestoreAtStart();
  /// Writes what changed now, without waiting.
  void SaveNow();

 private:
  void Schedule();
  void PackageWritten(const QString& packagePath);

  itemlist::ItemList& m_list;
  SavePathRow& m_savePath;
  RunPanel& m_runPanel;
  std::filesystem::path m_file;
  QTimer m_gather;
  // As last written (or read at start).
  itemlist::KeptList m_written;
  bool m_packaged = false;
  bool m_restored = false;
};

}  // namespace marrowfin::app
