/*
 * Finds the user's sentence for a failure by trying a fixed list of matchers, one per error type,
 * and taking the first that answers. Matchers for cancellation, keyring and database errors are
 * built here from the text overloads; the others are defined elsewhere and listed by address. An
 * error that no matcher claims gives its own what(). Connection kinds get their names and badges
 * here too.
 */
#include "CVLUIModel/Text/ErrorText.h"

#include <optional>
#include <string_view>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Database/DatabaseError.h"
#include "CVLCore/Secrets/SecretStoreError.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

using errortext::matching;

std::string text(const CancellationError&) { return uiText("The connection was cancelled."); }

// SQLite's own text means nothing to the user; a full disk (SQLITE_FULL) is something they can mend.
std::string text(const DatabaseError& error) {
  // Tested before the fallback, since this is the one database failure with a sentence of its own;
  // the rest show what().
  if (error.isDiskFull()) return uiText("The disk is full. Free some space and save again.");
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
    case SecretStoreError::Case::libraryMissing:
      // The first argument is itself a uiText sentence part, looked up separately and then placed
      // into %1. The library name goes in unchanged.
      return uiText("%1 needs %2, which is not installed.", {uiText("Using the keyring"), error.library()});
  }
  return error.what();
}

// The error type given to matching selects which text overload is meant, so each overload must be
// declared above these lines with exactly that parameter type.
const errortext::Matcher cancellationError = matching<CancellationError, text>;
const errortext::Matcher secretStoreError = matching<SecretStoreError, text>;
const errortext::Matcher databaseError = matching<DatabaseError, text>;

// The order of the tests; each type that joins the system takes its place in this list.
constexpr const errortext::Matcher* order[] = {
    &errortext::connectError,
    &errortext::connectFlowError,
    &errortext::sshError,
    &errortext::sftpError,
    &errortext::vaultImportError,
    &errortext::envelopeError,
    &errortext::passwordViolation,
    &errortext::keyImportError,
    &errortext::keyCertificateError,
    &errortext::hostKeyAuthorityError,
    &errortext::hardwareKeyError,
    &errortext::hardwareKeyImportError,
    &errortext::hostDraftError,
    &errortext::moshError,
    &errortext::moshSettingsError,
    &errortext::connectionKindError,
    &errortext::serialPortError,
    &errortext::localShellError,
    &errortext::portForwardDraftError,
    &errortext::hostRouteError,
    &errortext::tunnelError,
    &errortext::themeImportError,
    &errortext::environmentProblem,
    &errortext::snippetDraftError,
    &errortext::renderError,
    &errortext::authorizedKeysError,
    &errortext::pinError,
    &errortext::customThemeError,
    &errortext::syncError,
    &errortext::syncProviderError,
    &errortext::recoveryCodeError,
    &cancellationError,
    &secretStoreError,
    &databaseError,
};

}  // namespace

std::string ErrorText::message(const std::exception& error) {
  // The first match wins, and dynamic_cast also accepts derived types. A matcher for a derived
  // error must therefore stand before the one for its base, or the base's sentence hides it. The
  // list holds addresses, so each matcher's value is read here, at the time of the call.
  for (const auto* matcher : order) {
    if (auto sentence = (*matcher)(error)) return *sentence;
  }
  return error.what();
}

std::string ErrorText::message(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so no error gives an empty sentence.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& typed) {
    // The exception is caught by reference and keeps its concrete type, which the matchers'
    // dynamic_cast needs; a copy as std::exception would lose it.
    return message(typed);
  } catch (...) {
    // Something thrown that does not derive from std::exception has no what() to show.
    return uiText("An unknown error occurred.");
  }
}

std::string ErrorText::kindTitle(std::string_view rawKind) {
  if (auto kind = fromRawValue<HostConnectionKind>(rawKind)) return title(*kind);
  // The stored text may have any length, so the cut keeps the label short: of 40 characters, the
  // first 32 appear in the parentheses.
  return uiText("Unknown (%1)", {Text::prefixCharacters(rawKind, 32)});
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
  // No kind and SSH are different answers: an absent kind shows "?", while SSH returns none and so
  // gets no badge.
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
