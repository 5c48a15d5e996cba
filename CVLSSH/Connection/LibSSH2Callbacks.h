#pragma once

#include <libssh2.h>

namespace cvl {

// The C callbacks libssh2 calls on a hop's queue; they find the connection through the
// session's user pointer (the connection, not retained).
struct LibSSH2Callbacks {
  // Installs the receive and send functions on a new session.
  static void install(LIBSSH2_SESSION* session);
  // Installs the handler of agent channels the server opens.
  static void installAgentChannelCallback(LIBSSH2_SESSION* session);

  static LIBSSH2_RECV_FUNC(receive);
  static LIBSSH2_SEND_FUNC(send);
  static LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(keyboardInteractive);
  // Called inside a libssh2 call: the channel is taken up later, on the queue.
  static LIBSSH2_AUTHAGENT_FUNC(agentChannel);
};

}  // namespace cvl
