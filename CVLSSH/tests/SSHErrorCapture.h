#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "CVLSSH/Transport/SSHError.h"

namespace cvl::testing {

// Runs `call` and returns the SSHError it throws; fails the test when it throws nothing.
inline SSHError sshErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SSHError& error) {
    return error;
  }
  ADD_FAILURE() << "no SSHError thrown";
  return SSHError::connectionFailed("no error");
}

}  // namespace cvl::testing
