#pragma once

#include <chrono>
#include <string>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// openbox on a given X display, so that windows are framed, placed, focused and maximised as on a
// desktop.
class WindowManager {
 public:
  // Whether openbox is installed.
  static bool available();

  // Returns once openbox manages the display. Throws std::runtime_error when it does not start
  // within the timeout.
  explicit WindowManager(const std::string& display, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  TemporaryDirectory home_{"cvl-openbox"};
  ChildProcess process_;
};

}  // namespace cvl
