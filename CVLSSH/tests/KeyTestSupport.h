#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CVLCrypto/tests/unit/TestHex.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

// The error a call throws, so that tests compare case and text in one expectation.
template <class Error, class F>
Error thrownBy(F&& f) {
  try {
    f();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "nothing of the expected type was thrown";
  throw std::logic_error("no error");
}

template <class F>
SSHKeyError keyError(F&& f) {
  return thrownBy<SSHKeyError>(std::forward<F>(f));
}

template <class F>
HardwareKeyError hardwareError(F&& f) {
  return thrownBy<HardwareKeyError>(std::forward<F>(f));
}

inline std::string textOf(const SecretBytes& secret) { return std::string(secret.text()); }

}  // namespace cvl
