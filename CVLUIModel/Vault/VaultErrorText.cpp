/*
 * Turns the errors of sealing, restoring and password checking into sentences for the user. The
 * three text() overloads form a chain: an import error that carries an envelope error hands over
 * to that overload, and an envelope error that carries a password violation hands over to the
 * last. The most specific sentence therefore wins, and an error without one falls back to its own
 * what(). The matchers at the end make the overloads available through errortext.
 */
#include <string>

#include "CVLCore/Vault/VaultImportError.h"
#include "CVLCrypto/Vault/CorvelEnvelope.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::string text(const PasswordPolicy::Violation& violation) {
  using Case = PasswordPolicy::Violation::Case;
  // The limit comes from the violation itself, so the sentences keep in step with the password
  // policy: a tooShort violation with a limit of 10 reads "Use at least 10 characters."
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
  // Reached only by a value that none of the cases above names.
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
      // The broken rule says more than "weak password". Without an attached violation the break
      // leads to what() below.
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
      // A weak password found while opening a backup passes through all three overloads here and
      // ends as the policy's sentence.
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

}  // namespace

// The error type given beside `text` decides which of the overloads each matcher uses.
const errortext::Matcher errortext::vaultImportError = matching<VaultImportError, text>;
const errortext::Matcher errortext::envelopeError = matching<CorvelEnvelope::Error, text>;
const errortext::Matcher errortext::passwordViolation = matching<PasswordPolicy::Violation, text>;

}  // namespace cvl
