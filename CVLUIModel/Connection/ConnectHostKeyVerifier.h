#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLSSH/Transport/HostKey.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"

namespace cvl {

// Decides on one presented host key from the trusted authorities, revoked keys and known
// hosts, asking the user about a new or changed key.
class ConnectHostKeyVerifier {
 public:
  struct Outcome {
    enum class Case {
      failed,
      certificateTrusted,
      revoked,
      matched,
      trustedNow,
      replaced,
      userRejectedUnknown,
      userRejectedChanged,
    };
    Case outcomeCase = Case::failed;
    // failed: the error's description; certificateTrusted: the authority's fingerprint;
    // revoked: the presented key's fingerprint.
    std::string text;

    static Outcome failed(std::string text) { return {Case::failed, std::move(text)}; }
    static Outcome certificateTrusted(std::string fingerprint) {
      return {Case::certificateTrusted, std::move(fingerprint)};
    }
    static Outcome revoked(std::string fingerprint) { return {Case::revoked, std::move(fingerprint)}; }
    static Outcome matched() { return {Case::matched, {}}; }
    static Outcome trustedNow() { return {Case::trustedNow, {}}; }
    static Outcome replaced() { return {Case::replaced, {}}; }
    static Outcome userRejectedUnknown() { return {Case::userRejectedUnknown, {}}; }
    static Outcome userRejectedChanged() { return {Case::userRejectedChanged, {}}; }

    bool isAccepted() const;
    bool operator==(const Outcome&) const = default;
  };

  explicit ConnectHostKeyVerifier(AppDatabase database) : database_(std::move(database)) {}

  // Never throws: every problem of the check is the outcome failed.
  Outcome verify(const HostKey& key, const std::string& host, std::int64_t port, ConnectPrompter& prompter,
                 std::stop_token stop = {}, std::optional<HostKeyPrompt::Via> via = std::nullopt) const;

 private:
  AppDatabase database_;
};

// The latest outcome, carried from the host-key callbacks to the connect flow.
class HostKeyOutcomeBox {
 public:
  std::optional<ConnectHostKeyVerifier::Outcome> value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(ConnectHostKeyVerifier::Outcome outcome) {
    std::lock_guard lock(mutex_);
    value_ = std::move(outcome);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ConnectHostKeyVerifier::Outcome> value_;
};

}  // namespace cvl
