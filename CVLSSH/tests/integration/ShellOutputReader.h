#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl::testing {

// Collects a shell's output for a test. A wait that runs out of time cancels the output,
// which fails the test anyway.
class ShellOutputReader {
 public:
  explicit ShellOutputReader(SSHShellOutput& output) : output_(output) {}

  // True once `text` appears after the text that earlier waits matched.
  bool waitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return pump(limit, [&] {
      const auto found = text_.find(text, mark_);
      if (found == std::string::npos) return false;
      mark_ = found + text.size();
      return true;
    });
  }

  // True when the output ends in time.
  bool waitForEnd(std::chrono::seconds limit = std::chrono::seconds(20)) {
    return pump(limit, [] { return false; }) || ended_;
  }

  bool ended() const { return ended_; }
  const std::string& text() const { return text_; }
  // What arrived after the last match.
  std::string rest() const { return text_.substr(mark_); }

 private:
  template <class Done>
  bool pump(std::chrono::seconds limit, Done done) {
    std::stop_source deadline;
    std::jthread timer([&deadline, limit](std::stop_token cancelled) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, cancelled, limit, [] { return false; });
      if (!cancelled.stop_requested()) deadline.request_stop();
    });
    while (!done()) {
      if (ended_) return false;
      auto chunk = output_.next(deadline.get_token());
      if (!chunk) {
        ended_ = !deadline.stop_requested();
        return false;
      }
      text_.append(chunk->begin(), chunk->end());
    }
    return true;
  }

  SSHShellOutput& output_;
  std::string text_;
  std::size_t mark_ = 0;
  bool ended_ = false;
};

// The SSHError a write throws, if any.
inline std::optional<SSHError> writeError(SSHShell& shell, ByteView bytes = Bytes{'x'}) {
  try {
    shell.write(bytes);
  } catch (const SSHError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace cvl::testing
