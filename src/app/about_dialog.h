#pragma once
// AboutDialog ("关于"): the program's name and version and the libraries it runs on, each with
// the version the program found at run time. Opened from the help page.
//
// Thread safety: user-interface thread only.

#include <QDialog>
#include <QStringList>

namespace marrowfin::app {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  /// One line per library the program uses: its name and the version in use.
  static QStringList LibraryLines();

  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace marrowfin::app
