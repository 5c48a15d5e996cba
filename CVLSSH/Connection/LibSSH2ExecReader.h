#pragma once

#include <libssh2.h>

#include <future>
#include <memory>
#include <optional>

#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Transport/SSHSession.h"

namespace cvl {

// Runs one remote command to completion on an exec channel: gathers standard output
// and standard error into one block and reads the exit status. With a tail limit only the
// last bytes of the output are kept while it arrives.
class LibSSH2ExecReader : public ChannelReader {
 public:
  // More output than this ends the command with "output too large".
  static constexpr std::size_t outputLimit = 67108864;

  using Completion = std::promise<SSHCommandResult>;

  LibSSH2ExecReader(LIBSSH2_CHANNEL* channel, std::shared_ptr<Completion> completion,
                    std::optional<std::size_t> tailBytes = std::nullopt)
      : channel_(channel), continuation_(std::move(completion)), tailBytes_(tailBytes) {}

  bool wantsRead() override { return true; }
  PumpOutcome pump(LibSSH2Connection& connection) override;
  void connectionClosed(const SSHError& error) override;

 private:
  // Frees the channel and resumes the caller, once.
  void complete(LibSSH2Connection& connection, const SSHCommandResult* result, const SSHError* error);
  void append(const char* bytes, std::size_t count);

  LIBSSH2_CHANNEL* channel_;
  Bytes output_;
  std::shared_ptr<Completion> continuation_;
  const std::optional<std::size_t> tailBytes_;
};

}  // namespace cvl
