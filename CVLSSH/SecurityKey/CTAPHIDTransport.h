#pragma once

#include <memory>
#include <string>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLSSH/SecurityKey/CTAP2Transport.h"
#include "CVLSSH/SecurityKey/CTAPHIDChannel.h"
#include "CVLSSH/Transport/SecurityKeyInteraction.h"

namespace cvl {

// CTAP2 over an allocated CTAPHID channel. Every exchange and the close run on the
// transport's own ".ctaphid" queue, so one key never sees two exchanges at once. The
// device is closed by close(), or at the latest when the transport goes away.
class CTAPHIDTransport final : public CTAP2Transport {
 public:
  CTAPHIDTransport(std::unique_ptr<CTAPHIDChannel> channel,
                   std::shared_ptr<SecurityKeyInteraction> interaction, std::string keyName,
                   double timeoutSeconds);
  ~CTAPHIDTransport() override;

  // The first keep-alive of an exchange asking for user presence shows the touch prompt.
  Bytes send(std::uint8_t command, ByteView payload) override;
  // Closes the device behind any exchange still running; the flag is not used.
  void close(bool success) override;

  double timeout() const { return timeout_; }

 private:
  std::unique_ptr<CTAPHIDChannel> channel_;
  std::shared_ptr<SecurityKeyInteraction> interaction_;
  std::string keyName_;
  double timeout_;
  bool closeRequested_ = false;
  SerialQueue queue_;
};

}  // namespace cvl
