/*
 * Turns the calls on an open session into work on its connection's queue. Shells, forwards and
 * agent changes go through onQueue, which brings the result back to the caller. A command is
 * instead started by a queued task, and the caller waits on a future that an exec reader
 * completes. The argument checks made here run on the caller's thread, before anything is queued.
 */
#include "CVLSSH/Transport/LibSSH2Session.h"

#include <climits>
#include <future>

#include "CVLSSH/Agent/ForwardingAgentState.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/LibSSH2ExecReader.h"
#include "CVLSSH/Connection/LibSSH2Shell.h"
#include "CVLSSH/Forwarding/LibSSH2PortForward.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

LibSSH2Session::LibSSH2Session(std::shared_ptr<LibSSH2Connection> connection,
                               std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms)
    : connection_(std::move(connection)), negotiatedAlgorithms_(std::move(negotiatedAlgorithms)) {}

LibSSH2Session::~LibSSH2Session() {
  // abandon comes first, on the destroying thread, to end waits the queued shutdown would
  // otherwise sit behind. The task holds its own reference to the connection, since the session
  // may be gone when it runs.
  connection_->abandon();
  connection_->queue().async([connection = connection_] { connection->shutdown(SSHError::disconnected()); });
}

std::shared_ptr<SSHShell> LibSSH2Session::openShell(const std::string& term, std::int64_t columns,
                                                    std::int64_t rows) {
  // The pseudo-terminal request carries 32-bit sizes; larger ones are refused.
  if (term.empty() || term.find('\0') != std::string::npos || columns <= 0 || rows <= 0 ||
      columns > INT_MAX || rows > INT_MAX) {
    throw SSHError::channelFailed("invalid terminal parameters");
  }
  return connection_->onQueue(
      [&](LibSSH2Connection& connection) { return connection.openShell(term, columns, rows); });
}

SSHCommandResult LibSSH2Session::execute(const std::string& command) { return run(command, std::nullopt); }

SSHCommandResult LibSSH2Session::executeKeepingTail(const std::string& command, std::size_t tailBytes) {
  return run(command, tailBytes);
}

SSHCommandResult LibSSH2Session::run(const std::string& command, std::optional<std::size_t> tailBytes) {
  if (command.find('\0') != std::string::npos) throw SSHError::channelFailed("invalid command");
  // Shared by the queued task and the reader, because either may have to fulfil it: the task when
  // the start fails, the reader once it has taken over the channel.
  auto completion = std::make_shared<LibSSH2ExecReader::Completion>();
  auto result = completion->get_future();
  // This task only starts the command and hands the channel to a reader; the waiting happens on
  // the caller's thread, in result.get().
  connection_->queue().async([connection = connection_, command, completion, tailBytes] {
    // Still null in the catch block when opening the channel is what failed.
    LIBSSH2_CHANNEL* channel = nullptr;
    try {
      channel = connection->openSessionChannel();
      // Asked for before the process starts, because a server sets up the process's environment,
      // including its agent socket, at that start.
      connection->requestAgentForwarding(channel);
      connection->startProcess(channel, "exec", command);
    } catch (const SSHError&) {
      connection->closeChannel(channel, false);
      // Makes result.get() rethrow the error to the caller. The return below then keeps the closed
      // channel from reaching a reader.
      completion->set_exception(std::current_exception());
      return;
    }
    connection->addReader(std::make_shared<LibSSH2ExecReader>(channel, completion, tailBytes));
  });
  return result.get();
}

void LibSSH2Session::close() { connection_->close(); }

std::shared_ptr<SSHPortForward> LibSSH2Session::startLocalForward(const SSHLocalForward& forward) {
  // Ports 1 and 65535 pass; 0 and 65536 are refused.
  if (forward.remotePort < 1 || forward.remotePort > 65535 || forward.remoteHost.empty()) {
    throw SSHError::channelFailed("invalid forward target");
  }
  return connection_->onQueue([&forward](LibSSH2Connection& connection) {
    return LibSSH2PortForward::start(
        connection, {LibSSH2PortForward::Kind::Local{forward.remoteHost, forward.remotePort}},
        forward.bindAddress, forward.bindPort, forward.allowNonLoopbackBind);
  });
}

std::shared_ptr<SSHPortForward> LibSSH2Session::startRemoteForward(const SSHRemoteForward& forward) {
  return connection_->onQueue([&forward](LibSSH2Connection& connection) {
    return LibSSH2PortForward::startRemote(connection, forward);
  });
}

std::shared_ptr<SSHPortForward> LibSSH2Session::startDynamicForward(const SSHDynamicForward& forward) {
  return connection_->onQueue([&forward](LibSSH2Connection& connection) {
    return LibSSH2PortForward::start(connection, {LibSSH2PortForward::Kind::Dynamic{}}, forward.bindAddress,
                                     forward.bindPort, forward.allowNonLoopbackBind);
  });
}

void LibSSH2Session::enableAgentForwarding(const std::optional<SSHForwardingAgent>& agent) {
  // The identities are read here, on the caller's worker: decrypting keys takes long.
  auto state = agent ? std::make_shared<ForwardingAgentState>(*agent) : nullptr;
  // An absent agent is passed on as a null state.
  connection_->onQueue(
      [&state](LibSSH2Connection& connection) { connection.setAgentState(std::move(state)); });
}

}  // namespace cvl
