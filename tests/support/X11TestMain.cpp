// GoogleTest entry for the tests that need a real X display: the notification
// icon in a system tray, clicked as a person would. The binary starts an Xvfb
// of its own before its QApplication, so the widgets are on that display. Where
// Xvfb or the X tools are missing, the application runs offscreen and the tests
// say why they are skipped. Listing the tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

#include "support/XDisplay.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strstr(argv[i], "--gtest_list_tests");
  const std::string problem = listing ? "listing" : korvel::testing::XDisplay::Start();
  if (problem.empty()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!listing) std::fprintf(stderr, "no X display for these tests: %s\n", problem.c_str());
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
