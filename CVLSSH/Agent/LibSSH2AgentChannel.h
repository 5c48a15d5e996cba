#pragma once

#include <libssh2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Connection/ByteQueue.h"
#include "CVLSSH/Connection/ChannelReader.h"

namespace cvl {

class LibSSH2Connection;
struct ForwardingAgentState;

// One forwarded agent connection: answers the agent protocol's identity list and sign
// requests on an agent channel the server opened. Every signature is asked for first
// (the agent's confirmUse) off the hop's queue; one request of the whole connection is
// decided at a time, and later ones wait unread. Runs on the hop's queue.
class LibSSH2AgentChannel : public ChannelReader, public std::enable_shared_from_this<LibSSH2AgentChannel> {
 public:
  static constexpr std::uint32_t maxMessageLength = 262144;
  static constexpr std::size_t readSize = 16384;

  enum MessageType : std::uint8_t {
    failure = 5,
    requestIdentities = 11,
    identitiesAnswer = 12,
    signRequest = 13,
    signResponse = 14,
  };

  LibSSH2AgentChannel(std::shared_ptr<LibSSH2Connection> connection, LIBSSH2_CHANNEL* channel,
                      std::shared_ptr<ForwardingAgentState> state);

  bool wantsRead() override;
  PumpOutcome pump(LibSSH2Connection& connection) override;
  void connectionClosed(const SSHError& error) override;

 private:
  bool processNextMessage();
  void sendMessage(ByteView message);
  // Nothing while the caller may go on; else what the pump returns.
  std::optional<PumpOutcome> flushOutbound();
  void handleSignRequest(ByteView body);
  // Asks the user about the waiting sign request, off the hop's queue.
  void askForConsent();
  void completeSignRequest(bool allowed, std::optional<Bytes> signature, std::size_t identityIndex,
                           const Bytes& data, std::uint32_t flags);
  // Counts the answer towards a run of refusals, which ends forwarding.
  void noteAnswer(bool allowed);
  // The next waiting channel's request goes to the user, or is refused once forwarding ended.
  void askNextWaiting();
  void refuseWaitingRequest();
  void closeChannel();

  const std::shared_ptr<LibSSH2Connection> connection_;
  LIBSSH2_CHANNEL* channel_;
  const std::shared_ptr<ForwardingAgentState> state_;
  Bytes inbound_;
  ByteQueue outbound_;
  bool awaitingConfirmation_ = false;
  // The sign request that waits for consent.
  struct SignRequest {
    std::size_t identityIndex;
    Bytes data;
    std::uint32_t flags;
  };
  std::optional<SignRequest> signRequest_;
  // Requested when the channel closes, so that a signer still at work can give up.
  std::stop_source stop_;
};

}  // namespace cvl
