#include "app/save_path_row.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "app/qt_text.h"
#include "app/qt_ui_services.h"
#include "app/window_memory.h"
#include "pipeline/run_controller.h"
#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::app {
namespace {

// The save target of a path of the save-path box. Converted here, where the path's own
// characters are still known: a run refuses a path that GBK cannot carry.
pipeline::SaveTarget SaveTargetOf(const QString& path) {
  return pipeline::SaveTarget::FromUtf8Path(path.toStdString());
}

}  // namespace

SavePathRow::SavePathRow(pipeline::RunController& controller, QtUiServices& ui,
                         FileChooser chooseFile, WindowMemory& memory, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_ui(ui),
      m_chooseFile(std::move(chooseFile)),
      m_memory(memory) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QGBK("保存路径："));
  m_box = new QLineEdit;
  m_box->setObjectName(QStringLiteral("savePathBox"));
  m_change = new QPushButton(QGBK("更改"));
  m_change->setObjectName(QStringLiteral("changeButton"));
  m_change->setToolTip(QGBK("选择数据包文件的位置和名称"));
  row->addWidget(caption);
  row->addWidget(m_box, 1);
  row->addWidget(m_change);

  connect(m_change, &QPushButton::clicked, this, &SavePathRow::ChangeSavePath);
  connect(m_box, &QLineEdit::textEdited, this,
          [this](const QString& path) { m_controller.SetSaveTarget(SaveTargetOf(path)); });
}

void SavePathRow::SetDefaultPackagePath(const std::filesystem::path& programFolder) {
  // The folder's own characters stay in the box (the run checks whether GBK can carry them).
  const QString folder = !m_memory.saveFolder.isEmpty() && QFileInfo(m_memory.saveFolder).isDir()
                             ? m_memory.saveFolder
                             : QString::fromStdString(programFolder.string());
  ShowPath(folder + QStringLiteral("/aliT") + QString::fromStdString(text::TimestampText(true)) +
           QStringLiteral(".csv"));
}

void SavePathRow::ShowPath(const QString& path) {
  m_box->setText(path);
  m_controller.SetSaveTarget(SaveTargetOf(path));
}

bool SavePathRow::ChangeSavePath() {
  // The dialog opens on the current package file.
  const QString chosen = m_chooseFile(
      {true, QGBK("逗号分隔符文件(*.csv)|*.csv"), QStringLiteral("csv"), m_box->text()});
  if (chosen.isEmpty()) return false;
  // The box keeps the chosen path's own characters; the run checks whether GBK can carry them.
  QString path = chosen;
  if (!path.contains(QLatin1Char('.'))) path += QStringLiteral(".csv");
  m_box->setText(path);
  const pipeline::SaveTarget target = SaveTargetOf(path);
  m_controller.SetSaveTarget(target);
  if (target.baseName.empty()) {
    m_ui.ShowMessage(GBK("请检查文件名是否正确！"), GBK("提示"));
    m_box->clear();
    // An empty package path, as the box shows: a run refuses to start.
    pipeline::SaveTarget emptied = target;
    emptied.packagePath.clear();
    m_controller.SetSaveTarget(emptied);
    return false;
  }
  m_memory.saveFolder = QFileInfo(path).absolutePath();
  return true;
}

void SavePathRow::UseTypedPath() { m_controller.SetSaveTarget(SaveTargetOf(m_box->text())); }

void SavePathRow::ShowPathOfRun() {
  const QString typed = m_box->text();
  if (m_controller.saveTarget().packagePath != SaveTargetOf(typed).packagePath)
    m_box->setText(typed + QStringLiteral(".csv"));
}

}  // namespace marrowfin::app
