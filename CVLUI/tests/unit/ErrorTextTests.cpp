/*
 * Compares the text that ErrorText builds for many kinds of error with the exact sentence expected
 * for each. A Sample carries a closure instead of a finished string: the error is built with the
 * parameter list, but its sentence is produced only inside the test body. The helpers of and cloud
 * make these closures for two entry points of ErrorText, and inline lambdas call the others. The
 * plain tests at the end cover what sits outside the table: errors behind exception pointers,
 * values that look like placeholders, and the names of connection kinds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCloud/Provider/CloudProviderError.h"
#include "CVLCore/Cloud/CloudImportError.h"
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
#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/Serial/SerialPortError.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLUIModel/Connection/ConnectError.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Connection/MoshSettingsError.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Session/TunnelManager.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

// One row of the table. It is an aggregate filled by position, so the order name, closure,
// expected text is part of every row below, and reordering the members would break or silently
// change the rows.
struct Sample {
  // Only the pointer is stored, so the characters must outlive the tests; the rows use string
  // literals. GoogleTest takes the name as the test's suffix, so it must be unique in the table
  // and hold only ASCII letters, digits and underscores.
  const char* name;
  // Type erasure lets rows for unrelated error classes share one parameter type, which
  // testing::Values needs here. The closure must not be empty, since calling an empty
  // std::function throws std::bad_function_call.
  std::function<std::string()> sentence;
  // An owning string, because some rows assemble it at run time, such as the 32 repeated letters
  // of a shortened name. Rows for EIO, ENOTTY and ENOMEM expect the system's own wording for the
  // errno value, for example "Input/output error", so they depend on the C library's messages and
  // on the locale. EACCES and EBUSY have sentences of their own and do not.
  std::string expected;

  // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
  // fallback is a dump of the object's bytes, which says nothing about the row and can differ
  // between runs because it holds pointers.
  friend void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }
};

// Keeps the static type E up to the call, so ErrorText::message is resolved for the concrete error
// class and not for a common base. E must be copyable, because std::function requires a copyable
// closure.
template <class E>
std::function<std::string()> of(E error) {
  // Captured by value: the parameter is gone once this function returns, while the closure runs
  // much later, in the test body. A reference capture would dangle.
  return [error] { return ErrorText::message(error); };
}

// The same deferral as above, but through the entry point for cloud accounts. The row cloudOther
// passes an SSHError this way and expects the same sentence as sshAuthentication, so an error that
// has nothing to do with cloud accounts must still get its general text.
template <class E>
std::function<std::string()> cloud(E error) {
  return [error] { return ErrorText::cloudAccountMessage(error); };
}

// Needs no set-up or members: everything a case uses comes from GetParam().
class ErrorTextTest : public testing::TestWithParam<Sample> {};

// The sentence is computed here, so an exception thrown while building it fails this one case and
// leaves the other rows to run. The comparison covers the whole string byte for byte: curly
// quotes, the ellipsis character, line breaks and the final full stop all count.
TEST_P(ErrorTextTest, GivesTheSentence) { EXPECT_EQ(GetParam().sentence(), GetParam().expected); }

// Far longer than a sentence should quote. The row environmentLongName expects the first 32
// characters followed by an ellipsis, so 168 of the 200 are dropped.
const std::string longName(200, 'a');
// Not the name of any kind, so the sentence falls back to "Unknown (…)" with the raw value in the
// brackets. The value is cut to 32 of its 40 characters, and unlike a long variable name it gets
// no ellipsis.
const std::string longKind(40, 'k');
using Outcome = ConnectHostKeyVerifier::Outcome;
// Serves both as the exception's text and as the expected sentence. The row unknownType thereby
// checks that an error type without a sentence of its own shows what() unchanged, with nothing
// added around it.
const std::string unknownDescription = "std::runtime_error's own text";

// Several rows differ in one detail on purpose. A channel failure of "operation timed out" becomes
// the timeout sentence, while "shell: refused" is quoted after a prefix. The same channel error
// speaks of a shell in message but of a forward in forwardMessage. A jump host error puts its
// host's name before the inner error's full sentence. A PIN error without a count gives "Wrong
// PIN.", whereas a count of 0 is a real value and is shown. Mosh start output is trimmed, so "
// \nbad locale\n" ends as "bad locale" and blank output drops the colon too.
INSTANTIATE_TEST_SUITE_P(
    Samples, ErrorTextTest,
    testing::Values(
        Sample{"sshConnection", of(SSHError::connectionFailed("connection refused")),
               "Could not reach the server: connection refused"},
        Sample{"sshTimeout", of(SSHError::channelFailed("operation timed out")), "The server did not answer in time."},
        Sample{"sshChannel", of(SSHError::channelFailed("shell: refused")), "Could not open a shell: shell: refused"},
        Sample{"sshAuthentication", of(SSHError::authenticationFailed()),
               "Authentication failed. Check the username, password or key."},
        Sample{"jumpHostAuthentication",
               of(ConnectError::jumpHost("bastion", SSHError::authenticationFailed())),
               "Jump host \"bastion\": Authentication failed. Check the username, password or key."},
        Sample{"jumpHostConnection",
               of(ConnectError::jumpHost("edge", SSHError::connectionFailed("timed out"))),
               "Jump host \"edge\": Could not reach the server: timed out"},
        Sample{"hostKeyFailed", of(ConnectError::hostKey(Outcome::failed("database is locked"))),
               "The host key could not be checked: database is locked"},
        Sample{"hostKeyRevoked", of(ConnectError::hostKey(Outcome::revoked("SHA256:abc"))),
               "Connection refused: the server's host key SHA256:abc is marked as revoked."},
        Sample{"hostKeyNotTrusted", of(ConnectError::hostKey(Outcome::userRejectedUnknown())),
               "Connection cancelled: the server's host key was not trusted."},
        Sample{"hostKeyNotReplaced", of(ConnectError::hostKey(Outcome::userRejectedChanged())),
               "Connection cancelled: the server's host key changed and was not replaced."},
        Sample{"hostKeyAcceptedOutcome", of(ConnectError::hostKey(Outcome::certificateTrusted("SHA256:ca"))),
               "The server's host key was not accepted."},
        Sample{"hostKeyNoOutcome", of(ConnectError::hostKey(std::nullopt)),
               "The server's host key was not accepted."},
        Sample{"flowMissingKey", of(ConnectFlowError::missingKey("work")),
               "The private key \"work\" is missing. Import it again in Keys."},
        Sample{"flowMissingJumpHost", of(ConnectFlowError::missingJumpHost("db")),
               "A jump host of \"db\" no longer exists. Choose another one in the host's settings."},
        Sample{"flowCycle", of(ConnectFlowError::jumpHostCycle({"a", "b", "a"})),
               "The jump hosts form a loop: a → b → a."},
        Sample{"flowJumpHostUser", of(ConnectFlowError::jumpHostMissingUsername("bastion")),
               "No username is set for the jump host \"bastion\", its groups or its identity."},
        Sample{"flowMissingUser", of(ConnectFlowError::missingUsername()),
               "No username is set for this host, its groups or its identity."},
        Sample{"flowCancelled", of(ConnectFlowError::cancelled()), "The connection was cancelled."},
        Sample{"flowKeyOnAnotherComputer", of(ConnectFlowError::keyOnAnotherComputer("laptop", "synced")),
               "The key \"laptop\" stays on the computer where it was made and is not on this one, and the server "
               "took no other way in to \"synced\". Choose a key of this computer for the host, or save its "
               "password."},
        Sample{"flowUnknownKeyOnAnotherComputer", of(ConnectFlowError::keyOnAnotherComputer("", "synced")),
               "The key chosen for \"synced\" is a TPM or device-only key of another computer: it stays there "
               "and is not on this one, and the server took no other way in. Choose a key of this computer for "
               "the host, or save its password."},
        Sample{"ownerNotConfirmed", of(HardwareKeyError::deviceError(DeviceOwnerConfirmation::notConfirmed)),
               "The TPM key did not sign: this computer's login password was not confirmed."},
        Sample{"flowTooManyJumpHosts", of(ConnectFlowError::tooManyJumpHosts()),
               "The route has too many jump hosts (at most 8)."},
        Sample{"sftpFailure", of(SFTPError::failure(4, "/etc/x")),
               "The server refused the operation on “/etc/x” (SFTP status 4)."},
        Sample{"sftpNoSuchFile", of(SFTPError::noSuchFile("/tmp/a")), "“/tmp/a” does not exist."},
        Sample{"vaultStorage", of(VaultImportError::storage("disk full")),
               "The backup could not be saved on this device: disk full"},
        Sample{"vaultMalformed", of(VaultImportError::malformedPayload()),
               "The backup content is not valid and nothing was imported."},
        Sample{"vaultWrongPassword",
               of(VaultImportError::envelope(CorvelEnvelope::Error::wrongPasswordOrCorrupted())),
               "Wrong password, or the file was modified."},
        Sample{"vaultWeakPassword",
               of(VaultImportError::envelope(
                   CorvelEnvelope::Error::weakPassword(PasswordPolicy::Violation::tooShort(12)))),
               "Use at least 12 characters."},
        Sample{"cloudMissingPermissionAWS",
               cloud(CloudProviderError::missingPermission("ec2:DescribeInstances", "g")),
               "AWS denied ec2:DescribeInstances. Allow this action in the IAM policy of the access key's user or "
               "role (the AWS managed policy AmazonEC2ReadOnlyAccess includes it)."},
        Sample{"cloudMissingPermissionDigitalOcean", cloud(CloudProviderError::missingPermission("droplet:read", "")),
               "The DigitalOcean token lacks the droplet:read scope. Use a read-only token, or a custom token with "
               "this scope."},
        Sample{"cloudHTTP", cloud(CloudProviderError::http(503, "busy")),
               "The provider answered with an error (HTTP 503): busy"},
        Sample{"cloudAccountGone", cloud(CloudImportError::accountNotFound()),
               "This cloud account no longer exists."},
        Sample{"cloudOther", cloud(SSHError::authenticationFailed()),
               "Authentication failed. Check the username, password or key."},
        Sample{"cloudSkippedScopes",
               [] {
                 // This function takes a set of scopes with their errors and not a single error,
                 // so neither helper fits. The scopes are written with us-east-1 first, yet the
                 // expected text starts with eu-west-1: the lines come out ordered by scope name,
                 // one scope to a line. The result is optional, and value_or turns a missing
                 // message into "none", which fails the comparison with a readable difference
                 // where reading an empty optional would not.
                 return ErrorText::cloudImportMessage({{"us-east-1", CloudProviderError::throttled()},
                                                       {"eu-west-1", CloudProviderError::network("timed out")}})
                     .value_or("none");
               },
               "eu-west-1 was skipped: Could not reach the provider: timed out\nus-east-1 was skipped: The provider "
               "is limiting requests. Try again in a minute."},
        Sample{"certificateType",
               of(KeyCertificateError::unreadable(SSHCertificateError::unsupportedType("x-cert"))),
               "Certificates of type x-cert are not supported."},
        Sample{"certificateDamaged",
               of(KeyCertificateError::unreadable(SSHCertificateError::invalidFormat("short blob"))),
               "The certificate is damaged or incomplete."},
        Sample{"authorityLine", of(HostKeyAuthorityError::invalidLine()),
               "Paste a public key line, such as \"ssh-ed25519 AAAA… ca\", or a known_hosts @cert-authority "
               "line."},
        Sample{"pinWithoutCount", of(HardwareKeyError::pinInvalid(std::nullopt)), "Wrong PIN."},
        Sample{"pinNoneLeft", of(HardwareKeyError::pinInvalid(0)), "Wrong PIN. Attempts left: 0."},
        Sample{"noTPM", of(HardwareKeyError::unavailable("TPM")),
               "This computer has no TPM that CorvelSSH can reach (/dev/tpmrm0). Turn the TPM on in the firmware "
               "settings, or use a software key or a security key."},
        Sample{"tpmGroup", of(HardwareKeyError::unavailable("TPM access")),
               "Your account may not use this computer's TPM. Add it to the tss group (sudo usermod -aG tss "
               "$USER), then log out and back in."},
        Sample{"tpmLockout", of(HardwareKeyError::deviceError("TPM lockout")),
               "This computer's TPM is locked after too many failed authorizations. Wait until its lockout time "
               "has passed, or clear the lockout with the TPM's owner tools, then try again."},
        Sample{"tpmOtherMachine", of(HardwareKeyError::wrongDevice("TPM")),
               "This key was made in another computer's TPM, or in this one before it was cleared, and works only "
               "there. Create a new TPM key on this computer."},
        Sample{"tpmDamagedKey", of(HardwareKeyError::invalidData("TPM key data")),
               "The private key is damaged or incomplete."},
        Sample{"diskFull", of(DatabaseError::sqlite(13, 13, "database or disk is full", "COMMIT TRANSACTION")),
               "The disk is full. Free some space and save again."},
        Sample{"securityKeyOtherDevice", of(HardwareKeyError::wrongDevice()),
               "This key belongs to another device or another security key."},
        Sample{"tpmOther", of(HardwareKeyError::deviceError("TPM: tpm:error(2.0): authorization failure")),
               "The key refused the operation: TPM: tpm:error(2.0): authorization failure"},
        Sample{"draftAddress", of(HostDraftError::invalidAddress()), "The address must not contain spaces."},
        Sample{"draftShell", of(HostDraftError::invalidShellPath()),
               "The shell must be a full path, such as /bin/zsh, or empty for your login shell."},
        Sample{"draftSerialDevice", of(HostDraftError::invalidSerialDevice()),
               "Choose a serial device under /dev, such as /dev/ttyUSB0."},
        Sample{"kindRequiresSSH", of(ConnectionKindError::requiresSSH("router", "telnet")),
               "“router” is not an SSH host (connection type: Telnet). This needs SSH."},
        Sample{"kindRequiresSSHUnknown", of(ConnectionKindError::requiresSSH("box", longKind)),
               "“box” is not an SSH host (connection type: Unknown (" + std::string(32, 'k') +
                   ")). This needs SSH."},
        Sample{"kindJumpHost", of(ConnectionKindError::jumpHostNotSSH("console")),
               "The jump host “console” is not an SSH host."},
        Sample{"kindNotImplemented", of(ConnectionKindError::notImplemented("mosh")),
               "Mosh connections are not available in this version yet."},
        Sample{"moshNotInstalled", of(MoshError::serverNotInstalled()),
               "mosh-server was not found on the server. Install mosh on the server (for example “sudo apt install "
               "mosh”), or set the path of mosh-server in the host's Mosh settings."},
        Sample{"moshStartFailed", of(MoshError::serverStartFailed(" \nbad locale\n")),
               "mosh-server could not be started on the server: bad locale"},
        Sample{"moshStartFailedEmpty", of(MoshError::serverStartFailed(" \n")),
               "mosh-server could not be started on the server."},
        Sample{"moshSocket", of(MoshError::socketFailed("invalid address")),
               "The UDP connection could not be opened: invalid address"},
        Sample{"moshNoResponse", of(MoshError::noResponse(60001)),
               "No reply from the server on UDP port 60001. A firewall probably blocks UDP: Mosh needs the server's "
               "UDP ports open (60000–61000 by default)."},
        Sample{"moshVersion", of(MoshError::protocolVersionMismatch(3)),
               "The server's Mosh version is not compatible (protocol 3). Update mosh on the server."},
        Sample{"moshMalformed", of(MoshError::malformed("short datagram")), "The Mosh server sent an invalid reply."},
        Sample{"moshInvalidKey", of(MoshError::invalidKey()), "The Mosh server sent an invalid reply."},
        Sample{"moshAuthentication", of(MoshError::authenticationFailed()), "The Mosh server sent an invalid reply."},
        Sample{"moshCrypto", of(MoshError::cryptoFailure()), "The Mosh server sent an invalid reply."},
        Sample{"keyImport", of(KeyImportError::unsupportedKeyType("dsa")), "Keys of type dsa are not supported yet."},
        Sample{"hardwareKeyImport", of(HardwareKeyImportError::notASecurityKeyFile()),
               "This is not a security key file. Paste an OpenSSH id_ecdsa_sk or id_ed25519_sk file."},
        Sample{"tunnel", of(TunnelError::notConnected()), "The session is not connected."},
        Sample{"moshSettingsPath", of(MoshSettingsError::invalidServerPath()),
               "The mosh-server path cannot contain spaces or start with “-”."},
        Sample{"moshSettingsPorts", of(MoshSettingsError::invalidPortRange()),
               "The UDP ports must be a port or a range such as 60000:61000."},
        Sample{"kindUnavailable", of(ConnectionKindError::unavailableOnThisDevice("serial")),
               "Serial Port connections are not available on this computer."},
        Sample{
            "kindUnknown", of(ConnectionKindError::unknownKind("rdp")),
            "This host uses a connection type from a newer version of CorvelSSH. Update the app to connect."},
        Sample{"kindSerialDevice", of(ConnectionKindError::missingSerialDevice()),
               "Choose a serial device for this host."},
        Sample{"serialDenied", of(SerialPortError::openFailed("/dev/ttyUSB0", EACCES)),
               "Access to the serial port /dev/ttyUSB0 was denied."},
        Sample{"serialBusy", of(SerialPortError::openFailed("/dev/ttyUSB0", EBUSY)),
               "The serial port /dev/ttyUSB0 is in use by another program."},
        Sample{"serialOther", of(SerialPortError::openFailed("/dev/ttyS0", EIO)),
               "The serial port /dev/ttyS0 could not be opened: Input/output error."},
        Sample{"serialConfigure", of(SerialPortError::configureFailed("/dev/ttyS0", ENOTTY)),
               "The serial port /dev/ttyS0 could not be opened: Inappropriate ioctl for device."},
        Sample{"localShell", of(LocalShellError::spawnFailed(ENOMEM)),
               "The local shell could not be started: Cannot allocate memory."},
        Sample{"routeTooLong", of(HostRouteError::tooManyJumpHosts()),
               "The route has too many jump hosts (at most 8)."},
        Sample{"themeTooLarge", of(ThemeImportError::tooLarge(2000000, 1048576)),
               "The file is too large for a theme (limit 1.0 MB)."},
        Sample{"themeColor", of(ThemeImportError::missingColor("Ansi 3")),
               "The theme has no \"Ansi 3\" color."},
        Sample{"environmentLongName", of(HostEnvironment::Problem::nameTooLong(longName)),
               "The variable name \"" + std::string(32, 'a') + "…\" is too long."},
        Sample{"environmentMany", of(HostEnvironment::Problem::tooMany()),
               "A host can have at most 64 environment variables."},
        Sample{"snippetValue", of(SnippetTemplate::RenderError::missingValue("host")),
               "Enter a value for \"host\"."},
        Sample{"installKey", of(AuthorizedKeysInstall::Error::invalidPublicKey()),
               "The public key is not valid."},
        Sample{"customTheme", of(CustomThemeError::emptyName()), "Enter a name."},
        Sample{"cancelled", of(CancellationError()), "The connection was cancelled."},
        Sample{"keychainNegative", of(SecretStoreError::unexpectedStatus(-25300)),
               "The keyring refused the operation (status -25300)."},
        Sample{"unknownType", of(std::runtime_error(unknownDescription)), unknownDescription},
        Sample{
            "forwardChannel",
            [] { return ErrorText::forwardMessage(SSHError::channelFailed("administratively prohibited")); },
            "The forward could not be started: administratively prohibited"},
        Sample{"forwardOther",
               [] { return ErrorText::forwardMessage(SSHError::connectionFailed("timed out")); },
               "Could not reach the server: timed out"},
        Sample{"moshLinkLost", [] { return ErrorText::moshLinkLostMessage(12); },
               "Connection lost, retrying… Last contact 12 s ago."}),
    [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

// An exception pointer hides the static type that the table's rows rely on, so the error's class
// has to be recovered at run time before a sentence can be chosen.
TEST(ErrorText, TakesErrorsAsExceptionPointers) {
  // Were the class lost on the way, the text would be a generic one and not the sentence for a
  // closed connection.
  EXPECT_EQ(ErrorText::message(std::make_exception_ptr(SSHError::disconnected())),
            "The connection was closed.");
  // C++ allows throwing any copyable type. An int does not derive from std::exception and has no
  // what() to show, so the last resort is a fixed sentence; a handler for std::exception alone
  // would let it escape.
  EXPECT_EQ(ErrorText::message(std::make_exception_ptr(42)), "An unknown error occurred.");
}

// File names come from outside and may contain any text, including what a message template uses to
// mark its gaps.
TEST(ErrorText, ValuesAreNeverReadAsPlaceholders) {
  // The path imitates numbered gaps and must come out literally. If values were filled in one
  // after another and the result scanned again, the status 2 could replace the "%2" inside the
  // path and give “2%1”. Filling all gaps in a single pass over the template avoids this.
  EXPECT_EQ(ErrorText::message(SFTPError::failure(2, "%2%1")),
            "The server refused the operation on “%2%1” (SFTP status 2).");
}

// kindTitle takes the kind as raw text and so has to cope with any string, while title and
// badgeText take the enumeration, in the last case as an optional.
TEST(ErrorText, NamesConnectionKinds) {
  EXPECT_EQ(ErrorText::kindTitle("telnet"), "Telnet");
  // The same cut to 32 characters without an ellipsis that kindRequiresSSHUnknown sees inside a
  // whole sentence.
  EXPECT_EQ(ErrorText::kindTitle(std::string(40, 'x')), "Unknown (" + std::string(32, 'x') + ")");
  EXPECT_EQ(title(HostConnectionKind::serial), "Serial Port");
  EXPECT_EQ(title(HostConnectionKind::local), "Local Terminal");
  // SSH gets no badge at all, which is different from a badge with empty text: callers have to
  // handle the missing value.
  EXPECT_EQ(badgeText(HostConnectionKind::ssh), std::nullopt);
  EXPECT_EQ(badgeText(HostConnectionKind::mosh), "MOSH");
  // A missing kind still gets a visible mark, so it cannot be mistaken for SSH, which shows none.
  EXPECT_EQ(badgeText(std::nullopt), "?");
}

}  // namespace
}  // namespace cvl
