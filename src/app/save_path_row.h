#pragma once
// SavePathRow: "保存路径：", the save-path box and "更改" on the page "采集". What the box says is
// the whole target of the next run (package, picture folder, base name): typing hands it to the
// run controller at once, "更改" after a file dialog, a run when it starts.
//
// Thread safety: user-interface thread only. Ownership: the controller and the services must
// outlive the row.

#include <QWidget>
#include <filesystem>

#include "app/file_request.h"

class QLineEdit;
class QPushButton;

namespace marrowfin::pipeline {
class RunController;
}

namespace marrowfin::app {

class QtUiServices;
class WindowMemory;

class SavePathRow final : public QWidget {
  Q_OBJECT

 public:
  /// memory keeps the folder of the package path chosen last; it must outlive the row.
  SavePathRow(pipeline::RunController& controller, QtUiServices& ui, FileChooser chooseFile,
              WindowMemory& memory, QWidget* parent = nullptr);

  /// The default package path: the folder chosen last with "更改" while it still exists, else
  /// programFolder; then "/aliT", the time stamp in seconds and ".csv".
  void SetDefaultPackagePath(const std::filesystem::path& programFolder);
  /// Puts path into the box and hands it to the controller as the next run's whole target.
  void ShowPath(const QString& path);
  /// "更改": choose a new package path; an unusable file name is refused with a message and
  /// empties the box. True when a usable path was chosen.
  bool ChangeSavePath();
  /// Hands the box's path, as it is now, to the controller as the next run's whole target.
  void UseTypedPath();
  /// After a run was started from the box: shows the ".csv" the run added to a path without any
  /// "." (as "更改" does).
  void ShowPathOfRun();

  QLineEdit* box() const { return m_box; }
  QPushButton* changeButton() const { return m_change; }

 private:
  pipeline::RunController& m_controller;
  QtUiServices& m_ui;
  FileChooser m_chooseFile;
  WindowMemory& m_memory;
  QLineEdit* m_box;
  QPushButton* m_change;
};

}  // namespace marrowfin::app
