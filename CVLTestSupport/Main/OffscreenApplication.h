#pragma once

#include <QApplication>

namespace cvl::testing {

// Views need an application: tests outside the widget label that make them make one, drawn
// offscreen, for their suite (SetUpTestSuite) and delete it afterwards (TearDownTestSuite), once
// every view is gone.
class OffscreenApplication {
 public:
  static void start() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "CVLTests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  // True while the application of start() is the running one.
  static bool started() { return app_ != nullptr; }
  static void stop() {
    delete app_;
    app_ = nullptr;
  }

 private:
  static inline QApplication* app_ = nullptr;
};

}  // namespace cvl::testing
