#include <gtest/gtest.h>

#include <QApplication>

#include "CVLTerminal/View/QtMainExecutor.h"

// Widget tests need one QApplication for the whole run. Without a platform chosen
// (test discovery runs without the test's environment) they draw offscreen.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Workers still running post nothing to the application once it starts going.
  cvl::QtMainExecutor::closeAll();
  return result;
}
