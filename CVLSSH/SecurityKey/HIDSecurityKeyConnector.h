#pragma once

#include <functional>
#include <memory>

#include "CVLSSH/SecurityKey/HIDReportDevice.h"
#include "CVLSSH/SecurityKey/SecurityKeyConnector.h"

namespace cvl {

// Reaches a FIDO2 key on USB: waits for one to appear, allocates a CTAPHID channel on it and
// refuses keys that only speak U2F.
struct HIDSecurityKeyConnector final : SecurityKeyConnector {
  // Finds and opens one key, or nothing; callable from any thread.
  std::function<std::shared_ptr<HIDReportDevice>()> discover;
  // Seconds to wait for a key to appear.
  double waitLimit = 30;
  // Seconds one CTAP2 exchange may take.
  static constexpr double exchangeTimeout = 30;

  // hidraw discovery and the default waits.
  static std::shared_ptr<HIDSecurityKeyConnector> usb();

  std::shared_ptr<CTAP2Transport> connect(const std::string& keyName,
                                          std::shared_ptr<SecurityKeyInteraction> interaction,
                                          std::stop_token stop) override;
};

}  // namespace cvl
