// marrowfin: the desktop application.

#include <QApplication>
#include <QMessageBox>

#include "api/endpoints.h"
#include "app/application_setup.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/single_instance.h"
#include "text/atomic_file.h"

int main(int argc, char* argv[]) {
  marrowfin::text::FailWritesPastTheFileSizeLimit();
  QApplication application(argc, argv);
  // The close box hides the main window; the program ends only through the exit question.
  application.setQuitOnLastWindowClosed(false);
  marrowfin::app::ConfigureApplication(application);

  marrowfin::app::MainWindowOptions options;
  options.programFolder = marrowfin::api::ProgramFolder();

  // One program per program folder: a second start brings the first one's window forward.
  marrowfin::app::SingleInstance instance(options.programFolder);
  switch (instance.Claim()) {
    case marrowfin::app::SingleInstance::Role::kFirst:
      break;
    case marrowfin::app::SingleInstance::Role::kHandedOver:
      return 0;
    case marrowfin::app::SingleInstance::Role::kUnreachable:
      QMessageBox::information(nullptr, QGBK("提示"), QGBK("程序已经在运行。"));
      return 0;
  }

  marrowfin::api::SetEndpoints(marrowfin::api::LoadEndpoints(options.programFolder));
  marrowfin::app::MainWindow window(options);
  QObject::connect(&instance, &marrowfin::app::SingleInstance::showRequested, &window,
                   &marrowfin::app::MainWindow::RestoreMainWindow);
  if (!window.RunStartup()) return 0;
  return application.exec();
}
