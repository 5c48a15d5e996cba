#pragma once

#include <QCoreApplication>

namespace cvl::testing {

// The application a test suite makes (SetUpTestSuite) and deletes afterwards
// (TearDownTestSuite), once everything that needs it is gone; none when one already runs.
template <class App>
class SuiteApplication {
 public:
  static void start() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "CVLTests";
    static char* argv[] = {name, nullptr};
    app_ = new App(argc, argv);
  }
  // True while the application of start() is the running one.
  static bool started() { return app_ != nullptr; }
  static void stop() {
    delete app_;
    app_ = nullptr;
  }

 private:
  static inline App* app_ = nullptr;
};

// An event loop without a window system, for tests of sessions and models.
using CoreApplication = SuiteApplication<QCoreApplication>;

}  // namespace cvl::testing
