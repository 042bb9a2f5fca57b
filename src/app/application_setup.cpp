#include "app/application_setup.h"

#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/look.h"
#include "app/qt_text.h"

namespace marrowfin::app {
namespace {

// Qt 6 asks for the kinds of files (the file dialog's type column) under the context
// QAbstractFileIconProvider, while the distribution's qtbase_zh_CN still has them under
// QFileDialog, their place in Qt 5: without this the dialog says "Folder". Installed after Qt's
// translator, so it is asked first; anything else it leaves to Qt's.
class FileKindTranslator final : public QTranslator {
 public:
  explicit FileKindTranslator(QObject* parent) : QTranslator(parent) {
    m_kinds = {{"Drive", QGBK("驱动器")},  {"File", QGBK("文件")},
               {"Folder", QGBK("文件夹")}, {"File Folder", QGBK("文件夹")},
               {"Alias", QGBK("别名")},    {"Shortcut", QGBK("快捷方式")},
               {"Unknown", QGBK("未知")}};
  }

  bool isEmpty() const override { return false; }

  // Called from the file system model's gathering thread too: m_kinds is only read after the
  // constructor.
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    return m_kinds.value(QByteArray(sourceText));
  }

 private:
  QHash<QByteArray, QString> m_kinds;
};

}  // namespace

bool ConfigureApplication(QApplication& application) {
  application.setApplicationName(QStringLiteral("marrowfin"));
  application.setDesktopFileName(QStringLiteral("marrowfin"));

  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  auto* translator = new QTranslator(&application);
  const bool translated = translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (translated)
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
  QCoreApplication::installTranslator(new FileKindTranslator(&application));

  ApplyLook(application);
  return translated;
}

}  // namespace marrowfin::app
