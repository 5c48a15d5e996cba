#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLUI/Settings/DeviceAuthenticating.h"

namespace cvl {

// Device-owner authentication as PAM authentication of the logged-in user: the password is asked
// in the application's own dialog and checked by PAM off the main thread.
class LocalDeviceAuthenticator final : public DeviceAuthenticating {
 public:
  // Asks for the password with the reason; none when the user cancels.
  using PasswordAsker =
      std::function<void(const std::string& reason, std::function<void(std::optional<SecretBytes>)> answer)>;
  using Checker = std::function<DeviceAuthResult(const std::string& user, const SecretBytes& password)>;

  LocalDeviceAuthenticator();
  LocalDeviceAuthenticator(std::string user, bool pamAvailable, Checker check);

  // Installed by the window; without it nothing can be asked.
  PasswordAsker askPassword;

  bool canAuthenticate() const override;
  void authenticate(const std::string& reason, std::function<void(DeviceAuthResult)> completion) override;

 private:
  std::string user_;
  bool pamAvailable_;
  Checker check_;
};

}  // namespace cvl
