/*
 * Asks for the login password and checks it in a background task, repeating the question while the
 * check answers failed and tries remain. Each round passes the asker, checker, request and
 * completion on to the next, so no round depends on the object that began it. The completion is
 * called once, by whichever step ends the chain.
 */
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"

#include <memory>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUIModel/Lock/PAMAuthentication.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

LocalDeviceAuthenticator::LocalDeviceAuthenticator()
    : LocalDeviceAuthenticator(PAMAuthentication::currentUser(),
                               PAMAuthentication::isAvailable(PAMAuthentication::serviceName()),
                               [](const std::string& user, const SecretBytes& password) {
                                 return PAMAuthentication::authenticate(user, password, PAMAuthentication::serviceName());
                               }) {}

LocalDeviceAuthenticator::LocalDeviceAuthenticator(std::string user, bool pamAvailable, Checker check)
    : user_(std::move(user)), pamAvailable_(pamAvailable), check_(std::move(check)) {}

bool LocalDeviceAuthenticator::canAuthenticate() const {
  // An empty user name means the account lookup failed, so there is nobody whose password could be
  // checked.
  return pamAvailable_ && !user_.empty() && static_cast<bool>(askPassword);
}

void LocalDeviceAuthenticator::authenticate(const std::string& reason,
                                            std::function<void(DeviceAuthResult)> completion) {
  if (!canAuthenticate()) {
    completion(DeviceAuthResult::unavailable());
    return;
  }
  ask(askPassword, check_, {reason, user_, false}, 1, std::move(completion));
}

// Holds copies only: a try that ends after the authenticator went still completes.
void LocalDeviceAuthenticator::ask(PasswordAsker asker, Checker check, OwnerPasswordRequest request,
                                   int tries, std::function<void(DeviceAuthResult)> completion) {
  // The closure needs its own copy: moving asker into the capture would empty the function that is
  // about to be called.
  auto again = asker;
  asker(request, [asker = std::move(again), check, request, tries,
                  completion = std::move(completion)](std::optional<SecretBytes> password) mutable {
    if (!password) {
      completion(DeviceAuthResult::cancelled());
      return;
    }
    // Shared, so that copying the task's closure copies a pointer and not the password.
    auto secret = std::make_shared<SecretBytes>(std::move(*password));
    // Built before the completion below takes the request over.
    auto attempt = [user = request.user, check, secret] { return check(user, *secret); };
    Task::run(std::move(attempt), [asker = std::move(asker), check, request = std::move(request), tries,
                                   completion =
                                       std::move(completion)](TaskResult<DeviceAuthResult> result) mutable {
      // A task that ended without a value counts as unavailable, which ends the chain and does not
      // use up another question.
      auto outcome = result.hasValue() ? result.value() : DeviceAuthResult::unavailable();
      if (outcome.kind != DeviceAuthResult::Case::failed) return completion(std::move(outcome));
      // Tries count from 1: with maxTries at 3, the first and second refusals ask again and the
      // third falls through to the final message.
      if (tries < maxTries) {
        request.isRetry = true;
        return ask(std::move(asker), std::move(check), std::move(request), tries + 1, std::move(completion));
      }
      completion(DeviceAuthResult::failed(
          uiText("This computer's login password for \"%1\" was not accepted.", {request.user})));
    });
  });
}

}  // namespace cvl
