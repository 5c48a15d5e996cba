#include "CVLSSH/Transport/SSHSession.h"

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

SSHCommandResult SSHSession::executeKeepingTail(const std::string& command, std::size_t tailBytes) {
  auto result = execute(command);
  if (result.output.size() > tailBytes) {
    result.output.erase(result.output.begin(), result.output.end() - static_cast<std::ptrdiff_t>(tailBytes));
  }
  return result;
}

std::optional<SSHNegotiatedAlgorithms> SSHSession::negotiatedAlgorithms() const { return std::nullopt; }

std::shared_ptr<SFTPClient> SSHSession::openSFTP() { throw SSHError::channelFailed("SFTP not supported"); }

std::shared_ptr<SSHPortForward> SSHSession::startLocalForward(const SSHLocalForward&) {
  throw SSHError::channelFailed("port forwarding not supported");
}

std::shared_ptr<SSHPortForward> SSHSession::startRemoteForward(const SSHRemoteForward&) {
  throw SSHError::channelFailed("port forwarding not supported");
}

std::shared_ptr<SSHPortForward> SSHSession::startDynamicForward(const SSHDynamicForward&) {
  throw SSHError::channelFailed("port forwarding not supported");
}

void SSHSession::enableAgentForwarding(const std::optional<SSHForwardingAgent>&) {}

}  // namespace cvl
