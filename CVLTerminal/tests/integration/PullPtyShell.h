/*
 * Runs a command under forkpty and offers it through the SSHShell interface, with the object
 * serving as its own output source. The constructor reports no failure, so started() has to be
 * checked before use. Output moves only inside next(), one block per call, while close() just
 * signals the program and the destructor reaps it.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl {

// /bin/sh running a command on a pseudo-terminal, read only when its output is asked for:
// a consumer that stops asking stops the program once the terminal's buffer is full.
class PullPtyShell : public SSHShell, private SSHShellOutput {
 public:
  PullPtyShell(const std::string& command, int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the exit handlers copied from the parent.
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFD, FD_CLOEXEC);
  }
  ~PullPtyShell() override {
    // The check matters: kill() with -1 would signal every process it may reach.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }
  // Blocks read from the terminal so far.
  int reads() const { return reads_; }

  SSHShellOutput& output() override { return *this; }
  void write(ByteView bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw SSHError::disconnected();
      done += static_cast<std::size_t>(n);
    }
  }
  void resize(std::int64_t columns, std::int64_t rows) override {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void close() override {
    // Makes next() stop within one 20 ms poll. The child is not reaped here, so its pid stays
    // valid for the destructor.
    closed_ = true;
    if (pid_ > 0) kill(pid_, SIGHUP);
  }

 private:
  std::optional<Bytes> next(std::stop_token stop) override {
    while (!stop.stop_requested() && !closed_) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      Bytes block(4096);
      const ssize_t n = read(master_, block.data(), block.size());
      // On Linux, reading the master fails once the program's side is closed, so an error also
      // means the end.
      if (n <= 0) return std::nullopt;
      block.resize(static_cast<std::size_t>(n));
      ++reads_;
      return block;
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::atomic<bool> closed_ = false;
  std::atomic<int> reads_ = 0;
};

}  // namespace cvl
