#include "CVLUI/Text/ErrorText.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Database/DatabaseError.h"
#include "CVLCore/Records/CustomTheme.h"
#include "CVLCore/Records/HostRoute.h"
#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLCore/Secrets/SecretStoreError.h"
#include "CVLCore/Trust/HostKeyAuthorityError.h"
#include "CVLCore/Trust/KeyCertificateError.h"
#include "CVLCore/Vault/VaultImportError.h"
#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"
#include "CVLSSH/Keys/TPMDevice.h"
#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/SecurityKey/HidapiHIDDevice.h"
#include "CVLSSH/Serial/SerialPortError.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSync/Engine/SyncError.h"
#include "CVLSync/Vault/RecoveryCode.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUI/Connection/ConnectError.h"
#include "CVLUI/Connection/ConnectionPlan.h"
#include "CVLUI/Connection/ConnectionTarget.h"
#include "CVLUI/Connection/HostDraftError.h"
#include "CVLUI/Connection/MoshSettingsError.h"
#include "CVLUI/Credentials/KeyImport.h"
#include "CVLUI/Hosts/PortForwardDraft.h"
#include "CVLUI/Lock/PINVault.h"
#include "CVLUI/Session/TunnelManager.h"
#include "CVLUI/Snippets/SnippetDraft.h"
#include "CVLUI/Text/CertificateText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string systemText(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

std::string text(const SSHError& error) {
  const auto& m = error.message();
  switch (error.errorCase()) {
    case SSHError::Case::connectionFailed:
      return uiText("Could not reach the server: %1", {m});
    case SSHError::Case::handshakeFailed:
      return uiText("The secure connection could not be set up: %1", {m});
    case SSHError::Case::channelFailed:
      return uiText("Could not open a shell: %1", {m});
    case SSHError::Case::keyUnreadable:
      return uiText("The private key could not be read: %1", {m});
    case SSHError::Case::hostKeyRejected:
      return uiText("The server's host key was not accepted.");
    case SSHError::Case::authenticationFailed:
      return uiText("Authentication failed. Check the username, password or key.");
    case SSHError::Case::disconnected:
      return uiText("The connection was closed.");
    case SSHError::Case::keyPassphraseRequired:
      return uiText("The private key is protected by a passphrase. Enter it to connect.");
    case SSHError::Case::keyPassphraseIncorrect:
      return uiText("The passphrase does not unlock the private key.");
  }
  return error.what();
}

std::string text(const ConnectError& error) {
  if (error.errorCase() == ConnectError::Case::jumpHost) {
    const auto inner = error.sshError() ? text(*error.sshError()) : std::string();
    return uiText("Jump host \"%1\": %2", {error.label(), inner});
  }
  using Outcome = ConnectHostKeyVerifier::Outcome;
  if (const auto& outcome = error.outcome()) {
    switch (outcome->outcomeCase) {
      case Outcome::Case::failed:
        return uiText("The host key could not be checked: %1", {outcome->text});
      case Outcome::Case::revoked:
        return uiText("Connection refused: the server's host key %1 is marked as revoked.", {outcome->text});
      case Outcome::Case::userRejectedUnknown:
        return uiText("Connection cancelled: the server's host key was not trusted.");
      case Outcome::Case::userRejectedChanged:
        return uiText("Connection refused: the server's host key changed and was not replaced.");
      case Outcome::Case::certificateTrusted:
      case Outcome::Case::matched:
      case Outcome::Case::trustedNow:
      case Outcome::Case::replaced:
        break;
    }
  }
  return uiText("The server's host key was not accepted.");
}

std::string text(const ConnectFlowError& error) {
  switch (error.errorCase()) {
    case ConnectFlowError::Case::missingKey:
      return uiText("The private key \"%1\" is missing. Import it again in Keys.", {error.name()});
    case ConnectFlowError::Case::missingJumpHost:
      return uiText("A jump host of \"%1\" no longer exists. Choose another one in the host's settings.",
                    {error.name()});
    case ConnectFlowError::Case::jumpHostCycle: {
      std::string loop;
      for (std::size_t i = 0; i < error.labels().size(); ++i) loop += (i ? " → " : "") + error.labels()[i];
      return uiText("The jump hosts form a loop: %1.", {loop});
    }
    case ConnectFlowError::Case::jumpHostMissingUsername:
      return uiText("No username is set for the jump host \"%1\", its groups or its identity.",
                    {error.name()});
    case ConnectFlowError::Case::hostNotFound:
      return uiText("This host no longer exists.");
    case ConnectFlowError::Case::missingUsername:
      return uiText("No username is set for this host, its groups or its identity.");
    case ConnectFlowError::Case::cancelled:
      return uiText("The connection was cancelled.");
    case ConnectFlowError::Case::keyOnAnotherComputer: {
      const auto host = error.labels().empty() ? std::string() : error.labels().front();
      if (!error.name().empty())
        return uiText(
            "The key \"%1\" stays on the computer where it was made and is not on this one, and the "
            "server took no other way in to \"%2\". Choose a key of this computer for the host, or save "
            "its password.",
            {error.name(), host});
      return uiText(
          "The key chosen for \"%1\" is a TPM or device-only key of another computer: it stays there and "
          "is not on this one, and the server took no other way in. Choose a key of this computer for the "
          "host, or save its password.",
          {host});
    }
    case ConnectFlowError::Case::tooManyJumpHosts:
      return uiText("The route has too many jump hosts (at most %1).",
                    {std::to_string(ConnectFlowError::maxJumpHosts)});
  }
  return error.what();
}

std::string text(const SFTPError& error) {
  const auto& path = error.text();
  switch (error.errorCase()) {
    case SFTPError::Case::noSuchFile:
      return uiText("“%1” does not exist.", {path});
    case SFTPError::Case::permissionDenied:
      return uiText("Permission denied for “%1”.", {path});
    case SFTPError::Case::fileExists:
      return uiText("“%1” already exists.", {path});
    case SFTPError::Case::directoryNotEmpty:
      return uiText("The folder “%1” is not empty.", {path});
    case SFTPError::Case::notADirectory:
      return uiText("“%1” is not a folder.", {path});
    case SFTPError::Case::failure:
      return uiText("The server refused the operation on “%1” (SFTP status %2).",
                    {path, std::to_string(error.code())});
    case SFTPError::Case::localFile:
      return uiText("A file on this device could not be used: %1", {path});
    case SFTPError::Case::closed:
      return uiText("The SFTP connection was closed.");
  }
  return error.what();
}

std::string text(const PasswordPolicy::Violation& violation) {
  using Case = PasswordPolicy::Violation::Case;
  const std::string limit = std::to_string(violation.limit());
  switch (violation.violationCase()) {
    case Case::tooShort:
      return uiText("Use at least %1 characters.", {limit});
    case Case::tooLong:
      return uiText("Use at most %1 characters.", {limit});
    case Case::tooFewDistinctCharacters:
      return uiText("Use at least %1 different characters.", {limit});
    case Case::repeatedPattern:
      return uiText("The password repeats a pattern. Choose a less predictable one.");
    case Case::sequence:
      return uiText("The password is a simple sequence. Choose a less predictable one.");
    case Case::commonPassword:
      return uiText("This password is too common. Choose another one.");
  }
  return violation.what();
}

std::string text(const CorvelEnvelope::Error& error) {
  using Case = CorvelEnvelope::Error::Case;
  switch (error.errorCase()) {
    case Case::fileTooLarge:
      return uiText("The file is too large to be a CorvelSSH backup.");
    case Case::unsupportedVersion:
    case Case::unsupportedAlgorithm:
      return uiText("This backup was made by a newer version of CorvelSSH. Update the app and try again.");
    case Case::weakPassword:
      if (error.violation()) return text(*error.violation());
      break;
    case Case::notACorvelFile:
    case Case::truncated:
    case Case::trailingData:
      return uiText("This is not a CorvelSSH backup file, or it is damaged.");
    case Case::unreasonableKDFParameters:
      return uiText("The backup file asks for unsafe settings and was refused.");
    case Case::keyDerivationFailed:
      return uiText("The password could not be processed. Try again.");
    case Case::wrongPasswordOrCorrupted:
      return uiText("Wrong password, or the file was modified.");
  }
  return error.what();
}

std::string text(const VaultImportError& error) {
  switch (error.errorCase()) {
    case VaultImportError::Case::envelope:
      if (error.envelopeError()) return text(*error.envelopeError());
      break;
    case VaultImportError::Case::unsupportedSchemaVersion:
      return uiText("This backup was made by a newer version of CorvelSSH. Update the app and try again.");
    case VaultImportError::Case::invalidContent:
    case VaultImportError::Case::malformedPayload:
      return uiText("The backup content is not valid and nothing was imported.");
    case VaultImportError::Case::storage:
      return uiText("The backup could not be saved on this device: %1", {error.text()});
    case VaultImportError::Case::vaultNotEmpty:
      return uiText("The vault is not empty. Choose “Merge” to combine the backup with your data.");
  }
  return error.what();
}

std::string text(const KeyCertificateError& error) { return message(error); }
std::string text(const HostKeyAuthorityError& error) { return message(error); }

// What the TPM's own failures mean for the user, where one of them is the cause.
std::optional<std::string> tpmText(const HardwareKeyError& error) {
  const auto& m = error.message();
  using Case = HardwareKeyError::Case;
  if (error.errorCase() == Case::deviceError && m == DeviceOwnerConfirmation::notConfirmed)
    return uiText("The TPM key did not sign: this computer's login password was not confirmed.");
  if (error.errorCase() == Case::unavailable && m == TPMDevice::tpmMissing)
    return uiText(
        "This computer has no TPM that CorvelSSH can reach (/dev/tpmrm0). Turn the TPM on in the firmware "
        "settings, or use a software key or a security key.");
  if (error.errorCase() == Case::unavailable && m == TPMDevice::tpmAccess)
    return uiText(
        "Your account may not use this computer's TPM. Add it to the tss group (sudo usermod -aG tss $USER), "
        "then log out and back in.");
  if (error.errorCase() == Case::deviceError && m == TPMDevice::tpmLockout)
    return uiText(
        "This computer's TPM is locked after too many failed authorizations. Wait until its lockout time has "
        "passed, or clear the lockout with the TPM's owner tools, then try again.");
  if (error.errorCase() == Case::invalidData && m == TPMDevice::tpmDamagedKey)
    return uiText("The private key is damaged or incomplete.");
  if (error.errorCase() == Case::wrongDevice && m == TPMDevice::tpmWrongDevice)
    return uiText(
        "This key was made in another computer's TPM, or in this one before it was cleared, and works only "
        "there. Create a new TPM key on this computer.");
  return std::nullopt;
}

// A library the key's kind needs that is not installed; the error's phrase is its soname.
std::optional<std::string> missingLibraryText(const HardwareKeyError& error) {
  const auto& m = error.message();
  if (error.errorCase() != HardwareKeyError::Case::unavailable) return std::nullopt;
  std::string feature;
  if (m == HidapiHIDDevice::librarySoname) {
    feature = uiText("Using a security key");
  } else if (m.starts_with("libtss2-")) {
    feature = uiText("Using the TPM");
  } else {
    return std::nullopt;
  }
  return uiText("%1 needs %2, which is not installed.", {feature, m});
}

std::string text(const HardwareKeyError& error) {
  const auto& m = error.message();
  if (auto tpm = tpmText(error)) return *tpm;
  if (auto library = missingLibraryText(error)) return *library;
  switch (error.errorCase()) {
    case HardwareKeyError::Case::unavailable:
      return uiText("This device cannot use this kind of key.");
    case HardwareKeyError::Case::pinInvalid:
      if (auto retries = error.retriesLeft()) {
        return uiText("Wrong PIN. Attempts left: %1.", {std::to_string(*retries)});
      }
      return uiText("Wrong PIN.");
    case HardwareKeyError::Case::deviceError:
      return uiText("The key refused the operation: %1", {m});
    case HardwareKeyError::Case::invalidData:
      return uiText("The key sent data that could not be read: %1", {m});
    case HardwareKeyError::Case::cancelled:
      return uiText("Cancelled.");
    case HardwareKeyError::Case::noDevice:
      return uiText("No security key was found. Plug it in, or hold it near the iPhone, and try again.");
    case HardwareKeyError::Case::wrongDevice:
      return uiText("This key belongs to another device or another security key.");
    case HardwareKeyError::Case::timeout:
      return uiText("The security key was not touched in time.");
    case HardwareKeyError::Case::pinRequired:
      return uiText("The security key needs its PIN.");
    case HardwareKeyError::Case::pinBlocked:
      return uiText(
          "The security key's PIN is blocked. Remove and reinsert the key, or reset it with its maker's "
          "tool.");
  }
  return error.what();
}

std::string text(const HostDraftError& error) {
  switch (error.errorCase()) {
    case HostDraftError::Case::environment:
      if (error.problem()) return ErrorText::environmentMessage(*error.problem());
      break;
    case HostDraftError::Case::missingAddress:
      return uiText("Enter an address.");
    case HostDraftError::Case::invalidAddress:
      return uiText("The address must not contain spaces.");
    case HostDraftError::Case::invalidPort:
      return uiText("The port must be a number from 1 to 65535.");
    case HostDraftError::Case::missingName:
      return uiText("Enter a name.");
    case HostDraftError::Case::groupCycle:
      return uiText("A group cannot be placed inside itself.");
    case HostDraftError::Case::missingProxyHost:
      return uiText("Enter the proxy's address and port.");
    case HostDraftError::Case::invalidProxyHost:
      return uiText("The proxy address must not contain spaces.");
    case HostDraftError::Case::invalidProxyPort:
      return uiText("The proxy port must be a number from 1 to 65535.");
    case HostDraftError::Case::jumpHostIsSelf:
      return uiText("A host cannot be its own jump host.");
    case HostDraftError::Case::jumpHostCycle:
      return uiText("The jump hosts form a loop. Remove one of them.");
    case HostDraftError::Case::invalidSerialDevice:
      return uiText("Choose a serial device under /dev, such as /dev/cu.usbserial.");
    case HostDraftError::Case::invalidShellPath:
      return uiText("The shell must be a full path, such as /bin/zsh, or empty for your login shell.");
    case HostDraftError::Case::invalidSerialSettings:
      return uiText("The serial port settings are not valid.");
    case HostDraftError::Case::refusedLocalVariable:
      return uiText("%1 cannot be set for a local shell: it would let the shell run other programs.",
                    {quoted(error.name())});
  }
  return error.what();
}

std::string text(const PortForwardDraftError& error) { return ErrorText::portForwardDraftMessage(error); }

std::string text(const ConnectionKindError& error) {
  switch (error.errorCase()) {
    case ConnectionKindError::Case::requiresSSH:
      return uiText("“%1” is not an SSH host (connection type: %2). This needs SSH.",
                    {error.label(), ErrorText::kindTitle(error.kind())});
    case ConnectionKindError::Case::jumpHostNotSSH:
      return uiText("The jump host “%1” is not an SSH host.", {error.label()});
    case ConnectionKindError::Case::notImplemented:
      return uiText("%1 connections are not available in this version yet.",
                    {ErrorText::kindTitle(error.kind())});
    case ConnectionKindError::Case::unavailableOnThisDevice:
      return uiText("%1 connections are not available on this computer.", {ErrorText::kindTitle(error.kind())});
    case ConnectionKindError::Case::unknownKind:
      return uiText(
          "This host uses a connection type from a newer version of CorvelSSH. Update the app to connect.");
    case ConnectionKindError::Case::missingSerialDevice:
      return uiText("Choose a serial device for this host.");
  }
  return error.what();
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

std::string text(const HostRouteError& error) {
  switch (error.errorCase()) {
    case HostRouteError::Case::missingJumpHost:
      return uiText("A jump host no longer exists.");
    case HostRouteError::Case::cycle:
      return uiText("The jump hosts form a loop.");
    case HostRouteError::Case::tooManyJumpHosts:
      return uiText("The route has too many jump hosts (at most %1).",
                    {std::to_string(HostRoute::maxJumpHosts)});
  }
  return error.what();
}

std::string text(const ThemeImportError& error) { return ErrorText::themeImportMessage(error); }
std::string text(const HostEnvironment::Problem& problem) { return ErrorText::environmentMessage(problem); }

std::string text(const SnippetTemplate::RenderError& error) {
  return uiText("Enter a value for \"%1\".", {error.name()});
}

std::string text(const AuthorizedKeysInstall::Error&) { return uiText("The public key is not valid."); }

std::string text(const CustomThemeError& error) {
  switch (error.errorCase()) {
    case CustomThemeError::Case::emptyName:
      return uiText("Enter a name.");
    case CustomThemeError::Case::tooLarge:
      return uiText("The theme is too large.");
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

std::string text(const MoshSettingsError& error) {
  if (error.errorCase() == MoshSettingsError::Case::invalidServerPath) {
    return uiText("The mosh-server path cannot contain spaces or start with “-”.");
  }
  return uiText("The UDP ports must be a port or a range such as 60000:61000.");
}

std::string text(const KeyImportError& error) { return ErrorText::keyImportMessage(error); }
std::string text(const HardwareKeyImportError& error) { return ErrorText::hardwareKeyImportMessage(error); }
std::string text(const TunnelError& error) { return ErrorText::tunnelMessage(error); }
std::string text(const SnippetDraftError& error) { return ErrorText::snippetDraftMessage(error); }
std::string text(const PINError& error) { return ErrorText::pinMessage(error); }

std::string text(const CancellationError&) { return uiText("The connection was cancelled."); }

std::string text(const SyncError& error) { return ErrorText::syncMessage(error); }
std::string text(const SyncProviderError& error) { return ErrorText::syncProviderMessage(error); }
std::string text(const RecoveryCodeError& error) { return ErrorText::recoveryCodeMessage(error); }

// SQLite's own text means nothing to the user; a full disk (SQLITE_FULL) is something they can mend.
std::string text(const DatabaseError& error) {
  constexpr int diskFull = 13;
  if (error.errorCase() == DatabaseError::Case::sqlite && error.resultCode() == diskFull)
    return uiText("The disk is full. Free some space and save again.");
  return error.what();
}

std::string text(const SecretStoreError& error) {
  switch (error.errorCase()) {
    case SecretStoreError::Case::unexpectedStatus:
      return uiText("The keyring refused the operation (status %1).", {std::to_string(error.status())});
    case SecretStoreError::Case::invalidReference:
      return uiText("A stored secret reference is invalid.");
    case SecretStoreError::Case::serviceUnavailable:
      return uiText(
          "Passwords and keys cannot be stored: no keyring (Secret Service) is running. Start your desktop's "
          "keyring, such as GNOME Keyring or KWallet, and try again.");
  }
  return error.what();
}

// The sentence of the first type in the list that the error is.
template <class First, class... Rest>
std::optional<std::string> firstMatch(const std::exception& error) {
  if (const auto* typed = dynamic_cast<const First*>(&error)) return text(*typed);
  if constexpr (sizeof...(Rest) > 0) {
    return firstMatch<Rest...>(error);
  } else {
    return std::nullopt;
  }
}

}  // namespace

std::string ErrorText::message(const std::exception& error) {
  // The order of the tests; each type that joins the system takes its place in this list.
  auto sentence = firstMatch<ConnectError,                  //
                             ConnectFlowError,              //
                             SSHError,                      //
                             SFTPError,                     //
                             VaultImportError,              //
                             CorvelEnvelope::Error,         //
                             PasswordPolicy::Violation,     //
                             KeyImportError,                //
                             KeyCertificateError,           //
                             HostKeyAuthorityError,         //
                             HardwareKeyError,              //
                             HardwareKeyImportError,        //
                             HostDraftError,                //
                             MoshError,                     //
                             MoshSettingsError,             //
                             ConnectionKindError,           //
                             SerialPortError,               //
                             LocalShellError,               //
                             PortForwardDraftError,         //
                             HostRouteError,                //
                             TunnelError,                   //
                             ThemeImportError,              //
                             HostEnvironment::Problem,      //
                             SnippetDraftError,             //
                             SnippetTemplate::RenderError,  //
                             AuthorizedKeysInstall::Error,  //
                             PINError,                      //
                             CustomThemeError,              //
                             SyncError,                     //
                             SyncProviderError,             //
                             RecoveryCodeError,             //
                             CancellationError,             //
                             SecretStoreError,              //
                             DatabaseError>(error);
  return sentence ? *sentence : std::string(error.what());
}

std::string ErrorText::message(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& typed) {
    return message(typed);
  } catch (...) {
    return uiText("An unknown error occurred.");
  }
}

std::string ErrorText::forwardMessage(const std::exception& error) {
  if (const auto* ssh = dynamic_cast<const SSHError*>(&error);
      ssh && ssh->errorCase() == SSHError::Case::channelFailed) {
    return uiText("The forward could not be started: %1", {ssh->message()});
  }
  return message(error);
}

std::string ErrorText::environmentMessage(const HostEnvironment::Problem& problem) {
  const auto& name = problem.name();
  switch (problem.problemCase()) {
    case HostEnvironment::Problem::Case::invalidName:
      return uiText("%1 is not a valid variable name. Use letters, digits and _, not starting with a digit.",
                    {quoted(name)});
    case HostEnvironment::Problem::Case::nameTooLong:
      return uiText("The variable name %1 is too long.", {quoted(Text::prefixCharacters(name, 32) + "…")});
    case HostEnvironment::Problem::Case::duplicateName:
      return uiText("The variable %1 is set more than once.", {quoted(name)});
    case HostEnvironment::Problem::Case::valueTooLong:
      return uiText("The value of %1 is too long.", {quoted(name)});
    case HostEnvironment::Problem::Case::controlCharacterInValue:
      return uiText("The value of %1 contains a line break or control character.", {quoted(name)});
    case HostEnvironment::Problem::Case::emptyName:
      return uiText("Enter a name for each environment variable.");
    case HostEnvironment::Problem::Case::tooMany:
      return uiText("A host can have at most %1 environment variables.",
                    {std::to_string(HostEnvironment::maxVariables)});
  }
  return problem.what();
}

std::string ErrorText::themeImportMessage(const ThemeImportError& error) {
  switch (error.kind()) {
    case ThemeImportError::Case::tooLarge:
      return uiText("The file is too large for a theme (limit %1).",
                    {ThemeImportError::fileStyleByteCount(error.limit())});
    case ThemeImportError::Case::unsupportedVersion:
      return uiText("This theme was made by a newer CorvelSSH (format %1).",
                    {std::to_string(error.version())});
    case ThemeImportError::Case::missingColor:
      return uiText("The theme has no %1 color.", {quoted(error.key())});
    case ThemeImportError::Case::invalidColor:
      return uiText("The %1 color is damaged or uses an unsupported color type.", {quoted(error.key())});
    case ThemeImportError::Case::empty:
      return uiText("The file is empty.");
    case ThemeImportError::Case::unknownFormat:
      return uiText("Unknown theme format. Use a .terminal, .itermcolors or .corvel-theme file.");
    case ThemeImportError::Case::notAPropertyList:
    case ThemeImportError::Case::notAProfile:
      return uiText("The file is not a Terminal.app or iTerm2 color profile.");
    case ThemeImportError::Case::invalidJSON:
      return uiText("The file is not a CorvelSSH theme.");
    case ThemeImportError::Case::invalidTheme:
      return uiText("The theme is damaged or incomplete.");
  }
  return error.what();
}

std::string ErrorText::kindTitle(std::string_view rawKind) {
  if (auto kind = fromRawValue<HostConnectionKind>(rawKind)) return title(*kind);
  return uiText("Unknown (%1)", {Text::prefixCharacters(rawKind, 32)});
}

std::string ErrorText::moshLinkLostMessage(std::int64_t seconds) {
  return uiText("Connection lost, retrying… Last contact %1 s ago.", {std::to_string(seconds)});
}

std::string title(HostConnectionKind kind) {
  switch (kind) {
    case HostConnectionKind::ssh:
      return uiText("SSH");
    case HostConnectionKind::mosh:
      return uiText("Mosh");
    case HostConnectionKind::telnet:
      return uiText("Telnet");
    case HostConnectionKind::serial:
      return uiText("Serial Port");
    case HostConnectionKind::local:
      return uiText("Local Terminal");
  }
  return {};
}

std::optional<std::string> badgeText(std::optional<HostConnectionKind> kind) {
  if (!kind) return "?";
  switch (*kind) {
    case HostConnectionKind::ssh:
      return std::nullopt;
    case HostConnectionKind::mosh:
      return uiText("MOSH");
    case HostConnectionKind::telnet:
      return uiText("TELNET");
    case HostConnectionKind::serial:
      return uiText("SERIAL");
    case HostConnectionKind::local:
      return uiText("LOCAL");
  }
  return std::nullopt;
}

}  // namespace cvl
