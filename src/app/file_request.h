#pragma once
// File dialogs as the program asks for them: what a dialog is asked for, the way a window asks
// (replaceable, so that tests can answer instead of a user) and the program's own dialog.
//
// Thread safety: user-interface thread only.

#include <QString>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace marrowfin::app {

/// What a file dialog is asked for.
struct FileRequest {
  bool save = false;
  /// The filter as the system writes it: "description(*.ext)|*.ext".
  QString filter;
  /// Without the dot.
  QString defaultSuffix;
  /// Where the dialog opens: a folder, or a file (its folder, with its name filled in).
  QString startPath;
};

/// A file dialog: the chosen path, or a null string when cancelled.
using FileChooser = std::function<QString(const FileRequest&)>;

/// The program's file dialog over parent for request, set up but not shown (never null; the
/// caller destroys it before parent).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const FileRequest& request);

/// The program's file dialog over parent; the chosen path, or a null string when cancelled.
QString ShowFileDialog(QWidget* parent, const FileRequest& request);

}  // namespace marrowfin::app
