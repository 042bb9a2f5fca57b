// The main of the desktop application's tests: one QApplication for every test, on the offscreen
// platform, so that the tests run without a display.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/application_setup.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  marrowfin::app::ConfigureApplication(application);
  return RUN_ALL_TESTS();
}
