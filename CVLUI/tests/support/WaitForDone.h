#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cvl::testing {

// Starts work that reports through a completion and runs the event loop until the completion
// came; false also when it never did. The limit only guards against a hang.
inline bool waitForDone(const std::function<void(std::function<void(bool)>)>& start,
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto outcome = std::make_shared<std::optional<bool>>();
  start([outcome](bool done) { *outcome = done; });
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!outcome->has_value() && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return outcome->value_or(false);
}

}  // namespace cvl::testing
