// GoogleTest entry for tests that need a Qt application object: the event loop
// they pump is that of the one QCoreApplication of the process.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
