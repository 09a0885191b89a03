// SPDX-License-Identifier: MIT
// The viewer's tests run with a Qt application on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("ovshow");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
