#include "app/file_request.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <utility>

namespace marrowfin::app {
namespace {

// A Windows filter "description(*.ext)|*.ext" as Qt writes it: the description already names its
// pattern in parentheses.
QString QtFilter(const QString& filter) {
  const qsizetype bar = filter.indexOf(QLatin1Char('|'));
  return bar < 0 ? filter : filter.left(bar);
}

// The file system model writes sizes and dates in the system's locale, which is English ("4
// bytes", "17 Dec 2026") on a system set to C; these columns follow the program's locale
// instead, as every other text of the dialog does.
class ProgramLocaleColumns final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // The columns of QFileSystemModel.
  static constexpr int kSizeColumn = 1;
  static constexpr int kDateColumn = 3;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files != nullptr) {
      const QModelIndex source = mapToSource(index);
      if (index.column() == kDateColumn)
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
      if (index.column() == kSizeColumn && !files->isDir(source))
        return QLocale().formattedDataSize(files->size(source));
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// Columns as wide as their texts, the names the rest of the view's width, but never narrower
// than their header.
void FitColumns(QTreeView& details) {
  QHeaderView* header = details.header();
  for (int column = 0; column < header->count(); ++column) details.resizeColumnToContents(column);
  const int rest = details.viewport()->width() - header->length();
  const int nameWidth = std::max(header->sectionSizeHint(0), header->sectionSize(0) + rest);
  header->resizeSection(0, nameWidth);
}

// Runs a task each time the watched widget is given a new size.
class ResizeWatch final : public QObject {
 public:
  ResizeWatch(QWidget* watched, std::function<void()> task)
      : QObject(watched), m_task(std::move(task)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_task();
    return false;
  }

 private:
  std::function<void()> m_task;
};

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const FileRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  // A desktop's own dialog speaks the system's language; Qt's speaks the program's.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  auto* columns = new ProgramLocaleColumns(dialog.get());
  dialog->setProxyModel(columns);
  // The proxy model gave the details view a new header of equal columns. Each folder, once read
  // (the kinds of files come last, from the model's gathering thread), and the view at each new
  // width get columns as wide as their longest text and the names what is left of the view: more
  // when there is room, less on a small screen (a long name is shortened in the middle, while a
  // cut date or size would be read wrong); the user may still drag them.
  auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (auto* files = qobject_cast<QFileSystemModel*>(columns->sourceModel()); files && details) {
    details->setTextElideMode(Qt::ElideMiddle);
    const auto fit = [details] { FitColumns(*details); };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, details, fit);
    new ResizeWatch(details->viewport(), fit);
  }
  dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setNameFilter(QtFilter(request.filter));
  dialog->setDefaultSuffix(request.defaultSuffix);
  if (!request.startPath.isEmpty()) {
    const QFileInfo start(request.startPath);
    if (start.isDir()) {
      dialog->setDirectory(start.absoluteFilePath());
    } else {
      dialog->setDirectory(start.absolutePath());
      dialog->selectFile(start.fileName());
    }
  }
  return dialog;
}

QString ShowFileDialog(QWidget* parent, const FileRequest& request) {
  const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(parent, request);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().first();
}

}  // namespace marrowfin::app
