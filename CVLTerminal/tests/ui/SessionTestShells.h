#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/Transport/SSHSession.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalOutputTap.h"

namespace cvl {

// A mock shell whose writes fail while its output stays open.
class RefusingShell : public MockShell {
 public:
  void write(ByteView) override { throw SSHError::channelFailed("write refused"); }
};

// An SSH connection that only counts its closes.
class CountingSSHSession : public SSHSession {
 public:
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
    return nullptr;
  }
  SSHCommandResult execute(const std::string&) override { return {}; }
  void close() override { ++closes; }
  std::atomic<int> closes = 0;
};

// Keeps what it records and whether it was finished; `log` is shared between taps.
struct RecordingTap : TerminalOutputTap {
  explicit RecordingTap(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name(std::move(name)), log(std::move(log)) {}
  void record(ByteView chunk) override { recorded += stringFromBytes(chunk); }
  void finish() override { log->push_back(name + " finished"); }

  std::string name;
  std::shared_ptr<std::vector<std::string>> log;
  std::string recorded;
};

}  // namespace cvl
