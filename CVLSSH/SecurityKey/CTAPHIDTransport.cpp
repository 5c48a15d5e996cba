/*
 * Sends each CTAP2 command as one CBOR message on the channel, from a serial queue, while the
 * caller blocks until the reply is in. During the exchange the interaction is polled for
 * cancellation and gets the touch prompt. The close goes through the same queue, so it waits for
 * exchanges queued before it.
 */
#include "CVLSSH/SecurityKey/CTAPHIDTransport.h"

#include <algorithm>

#include "CVLBase/System/AppIdentifier.h"

namespace cvl {

namespace {

constexpr std::uint8_t userPresenceNeeded = 2;

}  // namespace

CTAPHIDTransport::CTAPHIDTransport(std::unique_ptr<CTAPHIDChannel> channel,
                                   std::shared_ptr<SecurityKeyInteraction> interaction, std::string keyName,
                                   double timeoutSeconds)
    : channel_(std::move(channel)),
      interaction_(std::move(interaction)),
      keyName_(std::move(keyName)),
      timeout_(timeoutSeconds),
      queue_(AppIdentifier::bundleIdentifier() + ".ctaphid") {}

CTAPHIDTransport::~CTAPHIDTransport() {
  // The queue drains before it goes, so this close runs behind every exchange.
  if (!closeRequested_) close(false);
}

Bytes CTAPHIDTransport::send(std::uint8_t command, ByteView payload) {
  Bytes message(1 + payload.size());
  message[0] = command;
  std::copy(payload.begin(), payload.end(), message.begin() + 1);
  // Capturing `message` by reference works because sync() returns only once the exchange is over.
  return queue_.sync([this, &message] {
    bool prompted = false;
    return channel_->transact(
        CTAPHIDChannel::Command::cbor, message,
        [this, &prompted](std::uint8_t status) {
          if (status != userPresenceNeeded || prompted) return;
          prompted = true;
          interaction_->showPrompt(SecurityKeyPrompt::touchKey, keyName_);
        },
        [this] { return interaction_->isCancelled(); }, timeout_);
  });
}

void CTAPHIDTransport::close(bool) {
  closeRequested_ = true;
  // The closure holds its own reference to the device and not `this`, as it may still be waiting
  // when close() returns.
  queue_.async([device = channel_->device()] { device->close(); });
}

}  // namespace cvl
