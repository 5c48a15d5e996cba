#pragma once

#include <libssh2.h>

namespace cvl {

// The C callbacks libssh2 calls on a hop's queue; they find the connection through the
// session's user pointer (the connection, not retained).
struct LibSSH2Callbacks {
  // Installs the receive and send functions on a new session.
  static void install(LIBSSH2_SESSION* session);

  static LIBSSH2_RECV_FUNC(receive);
  static LIBSSH2_SEND_FUNC(send);
  static LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(keyboardInteractive);
};

}  // namespace cvl
