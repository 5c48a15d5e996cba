#pragma once

#include <QCoreApplication>

namespace cvl::testing {

// An event loop without a window system for tests of sessions and models: a suite makes one
// (SetUpTestSuite) and deletes it afterwards (TearDownTestSuite), once every session is gone.
class CoreApplication {
 public:
  static void start() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "CVLTests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  // True while the application of start() is the running one.
  static bool started() { return app_ != nullptr; }
  static void stop() {
    delete app_;
    app_ = nullptr;
  }

 private:
  static inline QCoreApplication* app_ = nullptr;
};

}  // namespace cvl::testing
