#pragma once

#include <security/pam_appl.h>

#include "CVLBase/System/SharedLibrary.h"

namespace cvl {

// The PAM functions the login-password check uses, from the library opened on first use.
struct PAMLibrary {
  static constexpr const char* soname = "libpam.so.0";

  decltype(&::pam_start) pam_start = nullptr;
  decltype(&::pam_authenticate) pam_authenticate = nullptr;
  decltype(&::pam_acct_mgmt) pam_acct_mgmt = nullptr;
  decltype(&::pam_strerror) pam_strerror = nullptr;
  decltype(&::pam_end) pam_end = nullptr;

  // The table, loaded once; none when the library or one of its functions is missing.
  static const PAMLibrary* load();
  static bool bindAll(const SharedLibrary& library, PAMLibrary& table);
};

}  // namespace cvl
