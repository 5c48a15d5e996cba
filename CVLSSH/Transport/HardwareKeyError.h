#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// Failures of security keys and keys held outside the process. The payload texts are
// short fixed phrases; the user interface turns each case into a sentence.
class HardwareKeyError : public Error {
 public:
  enum class Case {
    unavailable,
    pinInvalid,
    deviceError,
    invalidData,
    cancelled,
    noDevice,
    wrongDevice,
    timeout,
    pinRequired,
    pinBlocked,
  };

  static HardwareKeyError unavailable(std::string message) {
    return {Case::unavailable, std::move(message), {}};
  }
  static HardwareKeyError pinInvalid(std::optional<int> retriesLeft) {
    return {Case::pinInvalid, {}, retriesLeft};
  }
  static HardwareKeyError deviceError(std::string message) {
    return {Case::deviceError, std::move(message), {}};
  }
  static HardwareKeyError invalidData(std::string message) {
    return {Case::invalidData, std::move(message), {}};
  }
  static HardwareKeyError cancelled() { return {Case::cancelled, {}, {}}; }
  static HardwareKeyError noDevice() { return {Case::noDevice, {}, {}}; }
  // The message says which kind of key it is ("TPM"); security keys give none.
  static HardwareKeyError wrongDevice(std::string message = {}) {
    return {Case::wrongDevice, std::move(message), {}};
  }
  static HardwareKeyError timeout() { return {Case::timeout, {}, {}}; }
  static HardwareKeyError pinRequired() { return {Case::pinRequired, {}, {}}; }
  static HardwareKeyError pinBlocked() { return {Case::pinBlocked, {}, {}}; }

  Case errorCase() const { return case_; }
  // The text of `unavailable`, `deviceError`, `invalidData` and `wrongDevice`; empty otherwise.
  const std::string& message() const { return message_; }
  // The tries left of `pinInvalid`, when the key said.
  std::optional<int> retriesLeft() const { return retriesLeft_; }

  bool operator==(const HardwareKeyError& other) const {
    return case_ == other.case_ && message_ == other.message_ && retriesLeft_ == other.retriesLeft_;
  }

  static const char* caseName(Case value);

 private:
  HardwareKeyError(Case value, std::string message, std::optional<int> retriesLeft);

  Case case_;
  std::string message_;
  std::optional<int> retriesLeft_;
};

}  // namespace cvl
