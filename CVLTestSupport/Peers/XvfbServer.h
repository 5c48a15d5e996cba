#pragma once

#include <chrono>
#include <string>

#include "CVLTestSupport/Process/ChildProcess.h"

namespace cvl {

// A private Xvfb. The server picks a free display number itself (-displayfd), so servers started
// side by side by parallel tests never share a display.
class XvfbServer {
 public:
  // Whether Xvfb is installed.
  static bool available();

  // Returns once the server accepts connections. Throws std::runtime_error when it does not start
  // within the timeout.
  explicit XvfbServer(const std::string& screen = "1280x800x24",
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  ChildProcess process_;
  std::string display_;
};

}  // namespace cvl
