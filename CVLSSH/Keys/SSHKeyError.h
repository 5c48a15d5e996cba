#pragma once

#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// The one error of the key code. Payload texts are short fixed phrases naming the defect;
// the user interface turns each case into a sentence.
class SSHKeyError : public Error {
 public:
  enum class Case {
    invalidFormat,
    unsupported,
    generationFailed,
    passphraseRequired,
    wrongPassphrase,
  };

  static SSHKeyError invalidFormat(std::string message) { return {Case::invalidFormat, std::move(message)}; }
  static SSHKeyError unsupported(std::string message) { return {Case::unsupported, std::move(message)}; }
  static SSHKeyError generationFailed(std::string message) {
    return {Case::generationFailed, std::move(message)};
  }
  static SSHKeyError passphraseRequired() { return {Case::passphraseRequired, {}}; }
  static SSHKeyError wrongPassphrase() { return {Case::wrongPassphrase, {}}; }

  Case errorCase() const { return case_; }
  // The text of the first three cases; empty for the others.
  const std::string& message() const { return message_; }

  bool operator==(const SSHKeyError& other) const {
    return case_ == other.case_ && message_ == other.message_;
  }

  static const char* caseName(Case value);

 private:
  SSHKeyError(Case value, std::string message);

  Case case_;
  std::string message_;
};

}  // namespace cvl
