/*
 * Checks the device owner in two steps: the installed askPassword callback obtains the password,
 * then a task runs the checker with it and hands the result to the completion. The default
 * constructor plugs in PAM for the current user; the other one takes the user, the availability
 * and the checker from its caller.
 */
#include "CVLUI/Settings/LocalDeviceAuthenticator.h"

#include <memory>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUI/Settings/PAMAuthentication.h"

namespace cvl {

LocalDeviceAuthenticator::LocalDeviceAuthenticator()
    : LocalDeviceAuthenticator(PAMAuthentication::currentUser(),
                               PAMAuthentication::isAvailable(PAMAuthentication::serviceName()),
                               [](const std::string& user, const SecretBytes& password) {
                                 return PAMAuthentication::authenticate(user, password, PAMAuthentication::serviceName());
                               }) {}

LocalDeviceAuthenticator::LocalDeviceAuthenticator(std::string user, bool pamAvailable, Checker check)
    : user_(std::move(user)), pamAvailable_(pamAvailable), check_(std::move(check)) {}

// Can change after construction, because askPassword is a public member that is set later.
bool LocalDeviceAuthenticator::canAuthenticate() const {
  return pamAvailable_ && !user_.empty() && static_cast<bool>(askPassword);
}

void LocalDeviceAuthenticator::authenticate(const std::string& reason,
                                            std::function<void(DeviceAuthResult)> completion) {
  if (!canAuthenticate()) {
    // Here the completion runs before authenticate() returns, unlike after a password was asked.
    completion(DeviceAuthResult::unavailable());
    return;
  }
  // User and checker are copied, so the callbacks do not touch this object, which may be gone when
  // the answer comes.
  askPassword(reason, [user = user_, check = check_,
                       completion = std::move(completion)](std::optional<SecretBytes> password) mutable {
    if (!password) {
      completion(DeviceAuthResult::cancelled());
      return;
    }
    // Shared ownership keeps the password alive for as long as the job that reads it.
    auto secret = std::make_shared<SecretBytes>(std::move(*password));
    Task::run([user, check, secret] { return check(user, *secret); },
              [completion = std::move(completion)](TaskResult<DeviceAuthResult> result) mutable {
                // A job that ends without a value counts as unavailable, not as a wrong password.
                completion(result.hasValue() ? result.value() : DeviceAuthResult::unavailable());
              });
  });
}

}  // namespace cvl
