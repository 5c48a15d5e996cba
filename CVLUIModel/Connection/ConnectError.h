#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLUIModel/Connection/ConnectHostKeyVerifier.h"

namespace cvl {

// A flag that is set once and never cleared, read and written under its own lock.
class CancelFlag {
 public:
  bool value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set() {
    std::lock_guard lock(mutex_);
    value_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool value_ = false;
};

// The highest hop index whose host key was presented in the current attempt; -1 for none.
class HopProgress {
 public:
  int index() const {
    std::lock_guard lock(mutex_);
    return index_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    index_ = -1;
  }
  void reached(int hop) {
    std::lock_guard lock(mutex_);
    if (hop > index_) index_ = hop;
  }

 private:
  mutable std::mutex mutex_;
  int index_ = -1;
};

// A rejected host key, or an SSH error on a jump host.
class ConnectError : public Error {
 public:
  enum class Case { hostKey, jumpHost };

  static ConnectError hostKey(std::optional<ConnectHostKeyVerifier::Outcome> outcome) {
    return ConnectError(Case::hostKey, std::move(outcome), {}, std::nullopt);
  }
  static ConnectError jumpHost(std::string label, SSHError error) {
    return ConnectError(Case::jumpHost, std::nullopt, std::move(label), std::move(error));
  }

  Case errorCase() const { return case_; }
  // hostKey: the outcome of the rejecting check, none when no check stored one.
  const std::optional<ConnectHostKeyVerifier::Outcome>& outcome() const { return outcome_; }
  // jumpHost: the jump host's label and the error on it.
  const std::string& label() const { return label_; }
  const std::optional<SSHError>& sshError() const { return sshError_; }

  bool operator==(const ConnectError& other) const {
    return case_ == other.case_ && outcome_ == other.outcome_ && label_ == other.label_ &&
           sshError_ == other.sshError_;
  }

 private:
  ConnectError(Case value, std::optional<ConnectHostKeyVerifier::Outcome> outcome, std::string label,
               std::optional<SSHError> error)
      : Error(value == Case::hostKey ? "hostKey"
                                     : "jumpHost " + label + ": " + (error ? error->description() : "")),
        case_(value),
        outcome_(std::move(outcome)),
        label_(std::move(label)),
        sshError_(std::move(error)) {}

  Case case_;
  std::optional<ConnectHostKeyVerifier::Outcome> outcome_;
  std::string label_;
  std::optional<SSHError> sshError_;
};

}  // namespace cvl
