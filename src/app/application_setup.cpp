#include "app/application_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/look.h"

namespace marrowfin::app {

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

  ApplyLook(application);
  return translated;
}

}  // namespace marrowfin::app
