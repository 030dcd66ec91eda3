// GoogleTest entry for tests that build widgets: they need the one QApplication
// of the process. They paint offscreen unless told otherwise, so that results do
// not depend on the desktop the tests happen to run under, and so that listing
// the tests at build time works without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
