/*
 * Connects libssh2's C callbacks to the connection object stored behind the session's abstract
 * pointer. Receive and send try the jump link first when there is one, then the socket, and report
 * what moved so that the connection can keep its traffic times and skip pointless reads. A
 * would-block goes back to libssh2 as -EAGAIN, on which the connection's retry loops wait and call
 * again. Keyboard-interactive prompts become strings for the responder, whose answers are copied
 * into memory that libssh2 frees.
 */
#include "CVLSSH/Connection/LibSSH2Callbacks.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Connection/JumpChannelLink.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"

namespace cvl {

namespace {

// `abstract` is the address of the session's user pointer, so either level may be null; callers
// must check the result.
LibSSH2Connection* connectionOf(void** abstract) {
  return abstract != nullptr ? static_cast<LibSSH2Connection*>(*abstract) : nullptr;
}

// libssh2 expects a negated error number; an interrupted call is a would-block one, so
// that the socket is waited on again.
ssize_t negatedErrno() { return errno == EINTR ? -EAGAIN : -errno; }

}  // namespace

void LibSSH2Callbacks::install(LIBSSH2_SESSION* session) {
  libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_RECV,
                                reinterpret_cast<libssh2_cb_generic*>(&receive));
  libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_SEND, reinterpret_cast<libssh2_cb_generic*>(&send));
}

void LibSSH2Callbacks::installAgentChannelCallback(LIBSSH2_SESSION* session) {
  libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_AUTHAGENT,
                                reinterpret_cast<libssh2_cb_generic*>(&agentChannel));
}

void LibSSH2Callbacks::agentChannel(LIBSSH2_SESSION*, LIBSSH2_CHANNEL* channel, void** abstract) {
  auto* connection = connectionOf(abstract);
  if (channel == nullptr || connection == nullptr) return;
  // libssh2 is still inside a call on this session, so using the channel here would re-enter it.
  // The weak pointer lets the task lapse if the connection is gone by the time it runs.
  connection->queue().async([weak = connection->weak_from_this(), channel] {
    if (auto self = weak.lock()) self->acceptAgentChannel(channel);
  });
}

ssize_t LibSSH2Callbacks::receive(libssh2_socket_t socket, void* buffer, size_t length, int flags,
                                  void** abstract) {
  auto* connection = connectionOf(abstract);
  if (connection != nullptr && connection->link_) {
    // Zero bytes from the link falls through to the socket, which is how the end of the stream is
    // found.
    if (const std::size_t taken = connection->link_->receive(buffer, length); taken > 0) {
      connection->recordReceive(static_cast<long>(taken), length, 0);
      return static_cast<ssize_t>(taken);
    }
  }
  // The socket was left empty and has not reported readiness since: nothing to read.
  if (connection != nullptr && connection->inboundDrained_) return -EAGAIN;
  const ssize_t result = ::recv(socket, buffer, length, flags);
  // Saved because the bookkeeping below runs before negatedErrno() reads errno. A result of 0, the
  // end of the stream, is passed on unchanged.
  const int error = errno;
  if (connection != nullptr) connection->recordReceive(result, length, error);
  errno = error;
  return result < 0 ? negatedErrno() : result;
}

ssize_t LibSSH2Callbacks::send(libssh2_socket_t socket, const void* buffer, size_t length, int flags,
                               void** abstract) {
  auto* connection = connectionOf(abstract);
  if (connection != nullptr && connection->link_) {
    // Bounded except in blocking mode (the disconnect), whose waits do not see the link.
    const auto taken = connection->link_->send(buffer, length, connection->skipsDrainedReads_);
    // No value becomes a would-block, so libssh2 keeps the packet and offers it again; a zero
    // falls through to the socket.
    if (!taken) return -EAGAIN;
    if (*taken > 0) {
      connection->recordSend(static_cast<long>(*taken));
      return static_cast<ssize_t>(*taken);
    }
  }
  const long result = Sockets::sendNoSignal(socket, buffer, length, flags);
  if (connection != nullptr) connection->recordSend(result);
  // recordSend() does nothing for a negative result, so errno still belongs to the send.
  return result < 0 ? negatedErrno() : result;
}

void LibSSH2Callbacks::keyboardInteractive(const char*, int, const char*, int, int numPrompts,
                                           const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                                           LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
  auto* connection = connectionOf(abstract);
  if (numPrompts <= 0 || prompts == nullptr || responses == nullptr || connection == nullptr) return;
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(numPrompts));
  for (int i = 0; i < numPrompts; ++i) {
    const auto& prompt = prompts[i];
    // The prompt comes with a length, so it is not read as a terminated string. A null text still
    // adds an empty entry, which keeps each prompt at the index of its answer.
    texts.push_back(prompt.text != nullptr ? Text::decodeUTF8(std::string_view(
                                                 reinterpret_cast<const char*>(prompt.text), prompt.length))
                                           : std::string());
  }
  std::vector<SecretBytes> answers;
  if (connection->keyboardInteractiveResponder_) answers = connection->keyboardInteractiveResponder_(texts);
  for (int i = 0; i < numPrompts; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Missing answers are sent empty: with three prompts and two answers, the third response has
    // length 0. Surplus answers are ignored.
    const ByteView answer = index < answers.size() ? answers[index].view() : ByteView();
    // libssh2 frees each response with its default allocator.
    char* copy = static_cast<char*>(std::malloc(answer.size() + 1));
    if (copy == nullptr) continue;
    if (!answer.empty()) std::memcpy(copy, answer.data(), answer.size());
    copy[answer.size()] = '\0';
    responses[i].text = copy;
    responses[i].length = static_cast<unsigned>(answer.size());
  }
}

}  // namespace cvl
