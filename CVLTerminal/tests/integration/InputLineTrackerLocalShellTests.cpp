#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "CVLTerminal/History/InputLineTracker.h"
#include "CVLTerminal/LocalShell/LocalShell.h"

namespace cvl {
namespace {

using Commands = std::vector<std::string>;

// A real shell on a pseudo-terminal whose output and typing go through a tracker, as in a session.
class TrackedShell {
 public:
  explicit TrackedShell(const std::string& path) : shell_(LocalShell::start(path, 200, 24, {})) {}
  ~TrackedShell() { shell_->close(); }

  // Feeds output to the tracker until the shell's first prompt ("$ " or "# ") has come. Keys
  // typed before it are type-ahead, which the tracker rightly takes for no command line.
  bool showPrompt() {
    for (;;) {
      const auto rest = seen_.substr(mark_);
      for (const char* prompt : {"$ ", "# "}) {
        if (const auto at = rest.find(prompt); at != std::string::npos) {
          mark_ += at + 2;
          return true;
        }
      }
      if (!showMore()) return false;
    }
  }

  // Feeds output to the tracker until `text` arrives after what earlier waits saw.
  bool showUntil(const std::string& text) {
    while (seen_.find(text, mark_) == std::string::npos) {
      if (!showMore()) return false;
    }
    mark_ = seen_.find(text, mark_) + text.size();
    return true;
  }

  // Feeds the next chunk of output to the tracker; false when none came within 20 s.
  bool showMore() {
    std::stop_source deadline;
    std::jthread timer([&deadline](std::stop_token cancelled) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, cancelled, std::chrono::seconds(20), [] { return false; });
      deadline.request_stop();
    });
    auto chunk = shell_->output().next(deadline.get_token());
    if (!chunk) return false;
    add(tracker_.output(*chunk));
    seen_.append(chunk->begin(), chunk->end());
    return true;
  }

  void type(const std::string& text) {
    tracker_.setInputMode(shell_->inputMode());
    add(tracker_.input(bytesFromString(text)));
    shell_->write(bytesFromString(text));
  }

  // Key by key, each after the echo of the one before, then Return; true once `answer` came.
  bool enter(const std::string& line, const std::string& answer) {
    for (char c : line) {
      type(std::string(1, c));
      if (!showUntil(std::string(1, c))) return false;
    }
    type("\r");
    return showUntil(answer);
  }
  // The same where nothing is echoed.
  bool enterUnechoed(const std::string& line, const std::string& answer) {
    for (char c : line + "\r") type(std::string(1, c));
    return showUntil(answer);
  }

  const Commands& entered() const { return entered_; }
  const std::string& seen() const { return seen_; }

 private:
  void add(const Commands& commands) { entered_.insert(entered_.end(), commands.begin(), commands.end()); }

  std::unique_ptr<LocalShell> shell_;
  InputLineTracker tracker_;
  Commands entered_;
  std::string seen_;
  std::size_t mark_ = 0;
};

TEST(InputLineTrackerLocalShell, LinesTypedToAProgramOrWithoutEchoAreNoCommands) {
  for (const std::string path : {"/bin/bash", "/bin/dash"}) {
    if (!std::filesystem::exists(path)) continue;
    TrackedShell shell(path);
    const std::string program = "sh -c 'printf \"Enter decryption key:\"; read k; echo got-$k'";
    const std::string hidden = "stty -echo; echo quiet; read k; stty echo; echo $k-back";

    ASSERT_TRUE(shell.showPrompt()) << path << shell.seen();
    ASSERT_TRUE(shell.enter("echo one", "one")) << path << shell.seen();
    // A program's own prompt, echoing: what is typed there is the program's input.
    ASSERT_TRUE(shell.enter(program, "Enter decryption key:")) << path << shell.seen();
    ASSERT_TRUE(shell.enter("k3y", "got-k3y")) << path << shell.seen();
    // The shell itself reading with echo off, then showing what was typed first thing.
    ASSERT_TRUE(shell.enter(hidden, "quiet\r\n")) << path << shell.seen();
    ASSERT_TRUE(shell.enterUnechoed("s3cret", "s3cret-back")) << path << shell.seen();
    ASSERT_TRUE(shell.enter("echo two", "two")) << path << shell.seen();
    EXPECT_EQ(shell.entered(), (Commands{"echo one", program, hidden, "echo two"})) << path;
  }
}

}  // namespace
}  // namespace cvl
