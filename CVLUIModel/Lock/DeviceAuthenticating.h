#pragma once

#include <functional>
#include <string>

namespace cvl {

// The outcome of asking the device owner.
struct DeviceAuthResult {
  enum class Case { failed, success, cancelled, unavailable };

  Case kind = Case::unavailable;
  // For failed: the system's message.
  std::string message;

  static DeviceAuthResult failed(std::string message) { return {Case::failed, std::move(message)}; }
  static DeviceAuthResult success() { return {Case::success, {}}; }
  static DeviceAuthResult cancelled() { return {Case::cancelled, {}}; }
  static DeviceAuthResult unavailable() { return {Case::unavailable, {}}; }

  bool operator==(const DeviceAuthResult&) const = default;
};

// One question for the owner's login password: what it is for, whose it is, and whether the
// previous answer was refused.
struct OwnerPasswordRequest {
  std::string reason;
  std::string user;
  bool isRetry = false;
  bool operator==(const OwnerPasswordRequest&) const = default;
};

// Device-owner authentication. Main thread only; the answer arrives on the main thread.
class DeviceAuthenticating {
 public:
  virtual ~DeviceAuthenticating() = default;
  // Whether the device can authenticate its owner now.
  virtual bool canAuthenticate() const = 0;
  // Asks the owner, showing the reason.
  virtual void authenticate(const std::string& reason, std::function<void(DeviceAuthResult)> completion) = 0;
};

}  // namespace cvl
