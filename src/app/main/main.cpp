// marrowfin: the desktop application.

#include <QApplication>

#include "api/endpoints.h"
#include "app/look.h"
#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("marrowfin"));
  application.setApplicationDisplayName(QStringLiteral("Marrowfin V2.01"));
  application.setDesktopFileName(QStringLiteral("marrowfin"));
  // The close box hides the main window; the program ends only through the exit question.
  application.setQuitOnLastWindowClosed(false);
  marrowfin::app::ApplyLook(application);

  marrowfin::app::MainWindowOptions options;
  options.programFolder = marrowfin::api::ProgramFolder();
  marrowfin::api::SetEndpoints(marrowfin::api::LoadEndpoints(options.programFolder));
  marrowfin::app::MainWindow window(options);
  if (!window.RunStartup()) return 0;
  return application.exec();
}
