#pragma once

#include <QApplication>

#include "CVLTestSupport/Main/CoreApplication.h"

namespace cvl::testing {

// Views need an application: tests outside the widget label that make them make one, drawn
// offscreen, for their suite.
class OffscreenApplication : public SuiteApplication<QApplication> {
 public:
  static void start() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SuiteApplication::start();
  }
};

}  // namespace cvl::testing
