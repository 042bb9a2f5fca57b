// The main of the desktop application's tests: one QApplication for every test, on the offscreen
// platform, so that the tests run without a display; on a system set to no language (C), so that
// whatever of Qt is Chinese is so because the program made it so; and with a settings folder of
// their own, so that Qt's file dialogs neither read what another program left there nor leave
// anything in the user's.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/application_setup.h"
#include "support/temp_folder.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "C.UTF-8");
  const marrowfin::testing::TempFolder settings("marrowfin-app-settings");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.path().string()));
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  marrowfin::app::ConfigureApplication(application);
  return RUN_ALL_TESTS();
}
