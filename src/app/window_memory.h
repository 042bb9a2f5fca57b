#pragma once
// WindowMemory: what the desktop program remembers between runs about its window, kept apart
// from the settings file in options/window.ini of the program folder (GBK INI, written with the
// same INI writer): the main window's size and position, the folder where list files were
// last opened or saved, the folder of the package path chosen last, and the summary of the last
// run, so that its package can be found again after a restart.
//
// Thread safety: a value; user-interface thread.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>

#include "app/run_summary.h"

namespace marrowfin::app {

class WindowMemory {
 public:
  /// The file in programFolder.
  static std::filesystem::path FilePath(const std::filesystem::path& programFolder);
  /// Reads the file of programFolder; a missing or unreadable file remembers nothing.
  static WindowMemory Load(const std::filesystem::path& programFolder);

  /// The main window's geometry as QWidget::saveGeometry gave it; empty when none is known.
  QByteArray geometry;
  /// The folder of the last list file opened or saved; empty when none is known.
  QString listFolder;
  /// The folder of the package path chosen last with "更改"; empty when none is known.
  QString saveFolder;
  /// The summary of the last run that ended with a package written or failed to be; nothing
  /// before the first.
  std::optional<RunSummary> lastRun;

  /// Writes the values into the file of programFolder (creating its folder); false when that
  /// failed.
  bool Save(const std::filesystem::path& programFolder) const;
};

}  // namespace marrowfin::app
