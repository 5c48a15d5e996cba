#pragma once

#include <ostream>

#include "CVLSSH/SFTP/SFTPError.h"

namespace cvl {

// Readable failure messages for GoogleTest.
inline void PrintTo(const SFTPError& error, std::ostream* out) { *out << error.what(); }

// Runs `call` and returns the SFTPError it throws; fails the test when it throws nothing.
template <class F>
SFTPError sftpErrorOf(F&& call) {
  try {
    call();
  } catch (const SFTPError& error) {
    return error;
  }
  ADD_FAILURE() << "no SFTPError thrown";
  return SFTPError::localFile("no error");
}

}  // namespace cvl
