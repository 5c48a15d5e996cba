/*
 * Turns connection errors into the sentences shown to the user. Each text() overload takes one
 * error class, looks at its case and fills the label, name or message held by the error into a
 * uiText template. The overloads are local to this code and keep no state. They are reached
 * through the matcher constants at the end, which tie each error class to its overload. An error
 * that fits none of the handled cases still gets some text, from what() or from a general
 * sentence.
 */
#include <string>

#include "CVLCore/Records/HostRoute.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLUIModel/Connection/ConnectError.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Connection/MoshSettingsError.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

using errortext::quoted;

// Must stay above the ConnectError overload, which calls it to describe what went wrong on a jump
// host. The error's own message is added only where a template has a %1; the other sentences leave
// it out.
std::string text(const SSHError& error) {
  const auto& m = error.message();
  switch (error.errorCase()) {
    case SSHError::Case::connectionFailed:
      return uiText("Could not reach the server: %1", {m});
    case SSHError::Case::handshakeFailed:
      return uiText("The secure connection could not be set up: %1", {m});
    // One case covers two situations, so the timeout flag has to be tested first; otherwise a
    // silent server would be reported as a shell that could not be opened.
    case SSHError::Case::channelFailed:
      // A deadline passed: the server neither answered nor took what was sent.
      if (error.isOperationTimeout()) return uiText("The server did not answer in time.");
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

// Tests run from specific to general: a jump host's failure first, then the outcome of the host
// key check if the error carries one, then a plain rejection.
std::string text(const ConnectError& error) {
  if (error.errorCase() == ConnectError::Case::jumpHost) {
    // The inner SSH error is optional, and without it nothing follows the colon. With label
    // "bastion" and a hostKeyRejected error inside, the result is: Jump host "bastion": The
    // server's host key was not accepted.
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
        // The user's own answer ended it, so nothing here says the server refused.
        return uiText("Connection cancelled: the server's host key changed and was not replaced.");
      // These outcomes have no sentence of their own and share the general one below with errors
      // that carry no outcome. They are listed rather than covered by a default, so a compiler
      // that checks switches can point out a newly added outcome.
      case Outcome::Case::certificateTrusted:
      case Outcome::Case::matched:
      case Outcome::Case::trustedNow:
      case Outcome::Case::replaced:
        break;
    }
  }
  return uiText("The server's host key was not accepted.");
}

// What name() and labels() hold depends on the case, so each branch must read only what the
// matching factory stored. For missingUsername, for example, both are empty and the sentence has
// no placeholder.
std::string text(const ConnectFlowError& error) {
  switch (error.errorCase()) {
    case ConnectFlowError::Case::missingKey:
      return uiText("The private key \"%1\" is missing. Import it again in Keys.", {error.name()});
    case ConnectFlowError::Case::missingJumpHost:
      return uiText("A jump host of \"%1\" no longer exists. Choose another one in the host's settings.",
                    {error.name()});
    case ConnectFlowError::Case::jumpHostCycle: {
      std::string loop;
      // The arrow goes in front of each label but the first, so the labels A, B, A become "A → B →
      // A". The repeated host at the end is what makes the loop visible.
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
      // The factory stores exactly one label for this case. The empty check is only a guard,
      // because front() on an empty vector is undefined.
      const auto host = error.labels().empty() ? std::string() : error.labels().front();
      // The name is empty when this computer has no record of the key. The second sentence then
      // names the host alone, so its %1 is the host, whereas in the first %1 is the key and %2 the
      // host.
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
    // The number comes from this class's own constant, 8, while the planner raises the error after
    // HostRoute has counted the route. The sentence is right only as long as both constants are
    // equal.
    case ConnectFlowError::Case::tooManyJumpHosts:
      return uiText("The route has too many jump hosts (at most %1).",
                    {std::to_string(ConnectFlowError::maxJumpHosts)});
  }
  return error.what();
}

// Most sentences are fixed because the case alone identifies the field to correct. Only
// environment and refusedLocalVariable take details from the error.
std::string text(const HostDraftError& error) {
  switch (error.errorCase()) {
    case HostDraftError::Case::environment:
      // Without an attached problem there is nothing to describe, so control leaves the switch and
      // ends at what().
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
      return uiText("Choose a serial device under /dev, such as /dev/ttyUSB0.");
    // Raised by the connection planner too, for a stored local host: "zsh" leads here, while
    // "/bin/zsh" and an empty path do not.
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

// kind() is the text stored with the host, not an enum value. The planner also raises requiresSSH
// when that text matches no known kind, so kindTitle has to cope with arbitrary text.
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

// These errors identify hosts by ID only, and no database is at hand here to look up labels, so
// the sentences name no host. The planner converts such errors to ConnectFlowError, whose
// sentences do.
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

// Every case other than invalidServerPath gets the sentence about UDP ports, so a new case needs a
// branch of its own before the final return.
std::string text(const MoshSettingsError& error) {
  if (error.errorCase() == MoshSettingsError::Case::invalidServerPath) {
    return uiText("The mosh-server path cannot contain spaces or start with “-”.");
  }
  return uiText("The UDP ports must be a port or a range such as 60000:61000.");
}

}  // namespace

// text is an overloaded name here; the error class given as the first template argument selects
// the overload. A new error class needs both an overload above and a matcher in this list.
const errortext::Matcher errortext::connectError = matching<ConnectError, text>;
const errortext::Matcher errortext::connectFlowError = matching<ConnectFlowError, text>;
const errortext::Matcher errortext::sshError = matching<SSHError, text>;
const errortext::Matcher errortext::hostDraftError = matching<HostDraftError, text>;
const errortext::Matcher errortext::moshSettingsError = matching<MoshSettingsError, text>;
const errortext::Matcher errortext::connectionKindError = matching<ConnectionKindError, text>;
const errortext::Matcher errortext::hostRouteError = matching<HostRouteError, text>;

}  // namespace cvl
