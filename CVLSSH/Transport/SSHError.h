#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"

namespace cvl {

// The one error of the SSH client. Messages are short lower-case phrases; the
// application's error-to-text function turns them into sentences.
class SSHError : public Error {
 public:
  enum class Case {
    connectionFailed,
    handshakeFailed,
    channelFailed,
    keyUnreadable,
    hostKeyRejected,
    authenticationFailed,
    disconnected,
    keyPassphraseRequired,
    keyPassphraseIncorrect,
  };

  static SSHError connectionFailed(std::string message) {
    return {Case::connectionFailed, std::move(message)};
  }
  static SSHError handshakeFailed(std::string message) { return {Case::handshakeFailed, std::move(message)}; }
  static SSHError channelFailed(std::string message) { return {Case::channelFailed, std::move(message)}; }
  static SSHError keyUnreadable(std::string message) { return {Case::keyUnreadable, std::move(message)}; }
  // A call's deadline passed while the server neither answered nor took what was sent.
  static SSHError operationTimedOut() { return channelFailed(operationTimedOutMessage); }
  static SSHError hostKeyRejected() { return {Case::hostKeyRejected, std::nullopt}; }
  static SSHError authenticationFailed() { return {Case::authenticationFailed, std::nullopt}; }
  static SSHError disconnected() { return {Case::disconnected, std::nullopt}; }
  static SSHError keyPassphraseRequired() { return {Case::keyPassphraseRequired, std::nullopt}; }
  static SSHError keyPassphraseIncorrect() { return {Case::keyPassphraseIncorrect, std::nullopt}; }

  Case errorCase() const { return case_; }
  // The message of the four cases that carry one; empty for the others.
  const std::string& message() const { return message_; }
  bool hasMessage() const;
  bool isOperationTimeout() const {
    return case_ == Case::channelFailed && message_ == operationTimedOutMessage;
  }

  bool operator==(const SSHError& other) const { return case_ == other.case_ && message_ == other.message_; }

  static const char* caseName(Case value);

 private:
  static constexpr const char* operationTimedOutMessage = "operation timed out";

  SSHError(Case value, std::optional<std::string> message);

  Case case_;
  std::string message_;
};

}  // namespace cvl
