#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLUIModel/Lock/DeviceAuthenticating.h"

namespace cvl {

// Device-owner authentication as PAM authentication of the logged-in user: the password is asked
// in the application's own dialog and checked by PAM off the main thread. A refused password is
// asked again, up to `maxTries` in all, as the desktop's own authentication dialogs do.
class LocalDeviceAuthenticator final : public DeviceAuthenticating {
 public:
  static constexpr int maxTries = 3;
  // Asks for the password; none when the user cancels.
  using PasswordAsker = std::function<void(const OwnerPasswordRequest& request,
                                           std::function<void(std::optional<SecretBytes>)> answer)>;
  using Checker = std::function<DeviceAuthResult(const std::string& user, const SecretBytes& password)>;

  LocalDeviceAuthenticator();
  LocalDeviceAuthenticator(std::string user, bool pamAvailable, Checker check);

  // Installed by the window; without it nothing can be asked.
  PasswordAsker askPassword;

  bool canAuthenticate() const override;
  void authenticate(const std::string& reason, std::function<void(DeviceAuthResult)> completion) override;

 private:
  static void ask(PasswordAsker asker, Checker check, OwnerPasswordRequest request, int tries,
                  std::function<void(DeviceAuthResult)> completion);

  std::string user_;
  bool pamAvailable_;
  Checker check_;
};

}  // namespace cvl
