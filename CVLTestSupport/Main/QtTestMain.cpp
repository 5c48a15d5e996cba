#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one QApplication for the whole run. Without a platform chosen
// (test discovery runs without the test's environment) they draw offscreen.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
