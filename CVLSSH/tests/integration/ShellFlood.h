#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "CVLSSH/Transport/ShellOutputBuffer.h"

namespace cvl::testing {

// Waits for the back-end to pause at its bound while nobody consumes, then watches the
// buffer for `watch`: the most bytes it held, or -1 when reading never paused.
inline std::int64_t mostHeldWhilePaused(const ShellOutputBuffer& output,
                                        std::chrono::milliseconds watch = std::chrono::milliseconds(1500)) {
  using namespace std::chrono_literals;
  for (int attempt = 0; attempt < 3000 && !output.paused(); ++attempt) std::this_thread::sleep_for(10ms);
  if (!output.paused()) return -1;
  std::int64_t most = 0;
  for (auto waited = 0ms; waited < watch; waited += 10ms) {
    if (!output.paused()) return -1;
    most = std::max(most, output.buffered());
    std::this_thread::sleep_for(10ms);
  }
  return most;
}

// Reading paused at the bound, overshooting it by one read of `readSize` at most.
inline ::testing::AssertionResult heldAtTheBound(const ShellOutputBuffer& output, std::size_t readSize) {
  const auto most = mostHeldWhilePaused(output);
  if (most < 0) return ::testing::AssertionFailure() << "reading did not stay paused";
  if (most < output.limit() || most > output.limit() + std::int64_t(readSize)) {
    return ::testing::AssertionFailure() << "held " << most << " bytes at a bound of " << output.limit();
  }
  return ::testing::AssertionSuccess();
}

// Empty when `text` begins with the lines "1" to `last` one after the other (each ended by
// LF or CR LF), else what went wrong.
inline std::string countingProblem(std::string_view text, std::int64_t last) {
  std::size_t at = 0;
  for (std::int64_t expected = 1; expected <= last; ++expected) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return "ends before line " + std::to_string(expected);
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line != std::to_string(expected)) {
      return "line " + std::to_string(expected) + " reads \"" + std::string(line.substr(0, 40)) + "\"";
    }
    at = end + 1;
  }
  return {};
}

// The same for what follows the first `marker` in `text`.
inline std::string countingProblemAfter(std::string_view text, std::string_view marker, std::int64_t last) {
  const std::size_t found = text.find(marker);
  if (found == std::string_view::npos) return "no marker";
  return countingProblem(text.substr(found + marker.size()), last);
}

}  // namespace cvl::testing
