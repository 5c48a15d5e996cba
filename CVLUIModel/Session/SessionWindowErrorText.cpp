#include <cerrno>
#include <cstring>
#include <string>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/Serial/SerialPortError.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLUIModel/Session/TunnelManager.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::string systemText(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

std::string text(const SerialPortError& error) {
  const auto& path = error.path();
  switch (error.errorCase()) {
    case SerialPortError::Case::deviceGone:
    case SerialPortError::Case::openFailed:
      // A line that went away reads as a device that is not there.
      switch (error.errorCase() == SerialPortError::Case::deviceGone ? ENOENT : error.code()) {
        case EPERM:
        case EACCES:
          return uiText("Access to the serial port %1 was denied.", {path});
        case ENOENT:
          return uiText("The serial device %1 is not connected.", {path});
        case EBUSY:
          return uiText("The serial port %1 is in use by another program.", {path});
        default:
          break;
      }
      [[fallthrough]];
    case SerialPortError::Case::configureFailed:
      return uiText("The serial port %1 could not be opened: %2.", {path, systemText(error.code())});
    case SerialPortError::Case::invalidSettings:
      return uiText("The serial port settings are not valid.");
    case SerialPortError::Case::notADevicePath:
      return uiText("“%1” is not a device path. Serial devices are under /dev.", {path});
  }
  return error.what();
}

std::string text(const LocalShellError& error) {
  switch (error.errorCase()) {
    case LocalShellError::Case::notExecutable:
      return uiText("The shell “%1” does not exist or cannot be run.", {error.path()});
    case LocalShellError::Case::spawnFailed:
      return uiText("The local shell could not be started: %1.", {systemText(error.code())});
  }
  return error.what();
}

std::string text(const MoshError& error) {
  switch (error.errorCase()) {
    case MoshError::Case::serverNotInstalled:
      return uiText(
          "mosh-server was not found on the server. Install mosh on the server (for example “sudo apt install "
          "mosh”), or set the path of mosh-server in the host's Mosh settings.");
    case MoshError::Case::serverStartFailed: {
      const std::string detail = Text::trimmingWhitespaceAndNewlines(error.text());
      if (detail.empty()) return uiText("mosh-server could not be started on the server.");
      return uiText("mosh-server could not be started on the server: %1", {detail});
    }
    case MoshError::Case::socketFailed:
      return uiText("The UDP connection could not be opened: %1", {error.text()});
    case MoshError::Case::noResponse:
      return uiText(
          "No reply from the server on UDP port %1. A firewall probably blocks UDP: Mosh needs the server's UDP ports "
          "open (60000–61000 by default).",
          {std::to_string(error.number())});
    case MoshError::Case::protocolVersionMismatch:
      return uiText("The server's Mosh version is not compatible (protocol %1). Update mosh on the server.",
                    {std::to_string(error.number())});
    case MoshError::Case::malformed:
    case MoshError::Case::invalidKey:
    case MoshError::Case::authenticationFailed:
    case MoshError::Case::cryptoFailure:
      return uiText("The Mosh server sent an invalid reply.");
  }
  return error.what();
}

}  // namespace

std::string ErrorText::tunnelMessage(const TunnelError& error) {
  switch (error.errorCase()) {
    case TunnelError::Case::invalidRule:
      return uiText("This forwarding rule is incomplete or not supported by this version.");
    case TunnelError::Case::notConnected:
      return uiText("The session is not connected.");
  }
  return error.what();
}

std::string ErrorText::forwardMessage(const std::exception& error) {
  if (const auto* ssh = dynamic_cast<const SSHError*>(&error);
      ssh && ssh->errorCase() == SSHError::Case::channelFailed) {
    return uiText("The forward could not be started: %1", {ssh->message()});
  }
  return message(error);
}

std::string ErrorText::moshLinkLostMessage(std::int64_t seconds) {
  return uiText("Connection lost, retrying… Last contact %1 s ago.", {std::to_string(seconds)});
}

const errortext::Matcher errortext::moshError = matching<MoshError, text>;
const errortext::Matcher errortext::serialPortError = matching<SerialPortError, text>;
const errortext::Matcher errortext::localShellError = matching<LocalShellError, text>;
const errortext::Matcher errortext::tunnelError = matching<TunnelError, ErrorText::tunnelMessage>;

}  // namespace cvl
