/*
 * Builds the decoding errors, each factory writing the English sentence for the Error base and
 * keeping the member name beside it.
 */
#include "CVLTerminal/Themes/ThemeDecodingError.h"

#include <utility>

namespace cvl {

ThemeDecodingError::ThemeDecodingError(Case kind, std::string member, std::string message,
                                       std::string description)
    : Error(std::move(description)), case_(kind), member_(std::move(member)), message_(std::move(message)) {}

ThemeDecodingError ThemeDecodingError::keyNotFound(const std::string& member) {
  return {Case::keyNotFound, member, "", "No value for the theme member \"" + member + "\""};
}

ThemeDecodingError ThemeDecodingError::typeMismatch(const std::string& member, const std::string& expected) {
  return {Case::typeMismatch, member, "", "The theme member \"" + member + "\" is not " + expected};
}

// The caller's text serves as both message() and the description, so the member is named in it
// only if the caller wrote it there.
ThemeDecodingError ThemeDecodingError::dataCorrupted(const std::string& member, const std::string& message) {
  return {Case::dataCorrupted, member, message, message};
}

}  // namespace cvl
