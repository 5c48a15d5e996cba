#pragma once

#include <exception>
#include <optional>
#include <string>

namespace cvl::errortext {

// One error type's test in `ErrorText::message`: the sentence when the error is of that type,
// else none. Each type's test is defined beside its sentences, in the file named above it below;
// `ErrorText::message` tries them in its fixed order.
using Matcher = std::optional<std::string> (*)(const std::exception& error);

// The test for the error type `E`, whose sentence `text` gives.
template <class E, std::string (*text)(const E&)>
std::optional<std::string> matching(const std::exception& error) {
  if (const auto* typed = dynamic_cast<const E*>(&error)) return text(*typed);
  return std::nullopt;
}

// A name or key in straight double quotes, as the sentences show them.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Connection/ConnectionErrorText.cpp
extern const Matcher connectError;
extern const Matcher connectFlowError;
extern const Matcher sshError;
extern const Matcher hostDraftError;
extern const Matcher moshSettingsError;
extern const Matcher connectionKindError;
extern const Matcher hostRouteError;
// SFTP/SFTPErrorText.cpp
extern const Matcher sftpError;
// Vault/VaultErrorText.cpp
extern const Matcher vaultImportError;
extern const Matcher envelopeError;
extern const Matcher passwordViolation;
// Trust/TrustErrorText.cpp
extern const Matcher keyCertificateError;
extern const Matcher hostKeyAuthorityError;
// Credentials/CredentialsErrorText.cpp
extern const Matcher keyImportError;
extern const Matcher hardwareKeyError;
extern const Matcher hardwareKeyImportError;
extern const Matcher authorizedKeysError;
// Session/SessionWindowErrorText.cpp
extern const Matcher moshError;
extern const Matcher serialPortError;
extern const Matcher localShellError;
extern const Matcher tunnelError;
// Hosts/HostErrorText.cpp
extern const Matcher portForwardDraftError;
extern const Matcher environmentProblem;
// Themes/ThemeErrorText.cpp
extern const Matcher themeImportError;
extern const Matcher customThemeError;
// Snippets/SnippetErrorText.cpp
extern const Matcher snippetDraftError;
extern const Matcher renderError;
// Lock/LockErrorText.cpp
extern const Matcher pinError;
// Sync/SyncErrorText.cpp
extern const Matcher syncError;
extern const Matcher syncProviderError;
extern const Matcher recoveryCodeError;

}  // namespace cvl::errortext
