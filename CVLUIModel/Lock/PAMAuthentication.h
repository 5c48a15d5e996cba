#pragma once

#include <string>
#include <string_view>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLUIModel/Lock/DeviceAuthenticating.h"

namespace cvl {

// Checks a user's password through PAM. Blocking: run it off the main thread.
struct PAMAuthentication {
  // The application's own service (installed to /etc/pam.d), else the system's login service.
  static constexpr std::string_view applicationService = "corvelssh";
  static constexpr std::string_view defaultService = "login";
  static std::string serviceName();

  // Whether PAM has a configuration for the service.
  static bool isAvailable(std::string_view service = defaultService);
  // success when PAM accepts the password; failed with PAM's message otherwise; unavailable when
  // PAM cannot be started.
  static DeviceAuthResult authenticate(const std::string& user, const SecretBytes& password,
                                       std::string_view service = defaultService);
  // The name of the user running the process.
  static std::string currentUser();
};

}  // namespace cvl
