/*
 * Turns each PIN error into the sentence shown to the user, and registers that conversion as a
 * matcher for the general error texts.
 */
#include <string>

#include "CVLUIModel/Lock/PINVault.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string ErrorText::pinMessage(const PINError& error) {
  switch (error.errorCase()) {
    case PINError::Case::tooShort:
      // The length carried by the error is the limit that was broken, not the length of the entry.
      return uiText("The PIN must have at least %1 digits.", {std::to_string(error.length())});
    case PINError::Case::tooLong:
      return uiText("The PIN can have at most %1 digits.", {std::to_string(error.length())});
    case PINError::Case::notDigits:
      return uiText("The PIN may contain only digits.");
    case PINError::Case::mismatch:
      return uiText("The PINs do not match.");
    case PINError::Case::notSet:
      return uiText("No app PIN is set.");
    case PINError::Case::keyDerivationFailed:
    case PINError::Case::randomFailed:
      return uiText("The PIN could not be stored.");
  }
  // Reached only by a value outside the listed cases; without a default label, compilers can warn
  // about an unhandled one.
  return error.description();
}

const errortext::Matcher errortext::pinError = matching<PINError, ErrorText::pinMessage>;

}  // namespace cvl
