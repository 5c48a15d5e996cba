/*
 * Polls for a key until one opens, the user cancels, a stop is requested or the wait limit passes,
 * then wraps the device in a CTAP2 transport. Until that transport exists nobody else closes the
 * device, so the failure paths in between do it here.
 */
#include "CVLSSH/SecurityKey/HIDSecurityKeyConnector.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/SecurityKey/CTAPHIDTransport.h"
#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

constexpr auto discoveryInterval = std::chrono::milliseconds(300);

// Nothing signals this condition and the predicate stays false, so the wait lasts the full
// duration unless a stop request cuts it short.
void sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  wake.wait_for(guard, stop, duration, [] { return false; });
  checkCancellation(stop);
}

}  // namespace

std::shared_ptr<HIDSecurityKeyConnector> HIDSecurityKeyConnector::usb() {
  auto connector = std::make_shared<HIDSecurityKeyConnector>();
  connector->discover = [] { return HidapiHIDDevice::findSecurityKey(); };
  return connector;
}

std::shared_ptr<CTAP2Transport> HIDSecurityKeyConnector::connect(
    const std::string& keyName, std::shared_ptr<SecurityKeyInteraction> interaction, std::stop_token stop) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(waitLimit));
  for (;;) {
    // Discovery runs before the cancellation and deadline checks, so a key already plugged in is
    // found even with a waitLimit of 0.
    if (auto device = discover()) {
      interaction->showPrompt(SecurityKeyPrompt::working, keyName);
      std::unique_ptr<CTAPHIDChannel> channel;
      try {
        channel = std::make_unique<CTAPHIDChannel>(device);
      } catch (...) {
        // The channel never owns the device, so a failed allocation would leave it open.
        device->close();
        throw;
      }
      if (!channel->supportsCBOR()) {
        device->close();
        throw HardwareKeyError::unavailable("FIDO2 (this key only speaks U2F)");
      }
      return std::make_shared<CTAPHIDTransport>(std::move(channel), std::move(interaction), keyName,
                                                exchangeTimeout);
    }
    if (interaction->isCancelled()) throw HardwareKeyError::cancelled();
    if (std::chrono::steady_clock::now() >= deadline) throw HardwareKeyError::noDevice();
    interaction->showPrompt(SecurityKeyPrompt::insertKey, keyName);
    sleepUnlessStopped(discoveryInterval, stop);
  }
}

}  // namespace cvl
