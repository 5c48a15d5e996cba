#pragma once

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Concurrency/AsyncStream.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

// The known AI back ends.
enum class AIProviderID { anthropic };

struct AIProviderIDs {
  static const std::vector<AIProviderID>& allCases();
  static std::string rawValue(AIProviderID id);
  // Exact, case-sensitive.
  static std::optional<AIProviderID> fromRawValue(std::string_view text);
  static std::string displayName(AIProviderID id);
  AIProviderIDs() = delete;
};

struct AIModelOption {
  std::string id;
  std::string name;
  bool operator==(const AIModelOption&) const = default;
};

enum class AIRisk { low, medium, high };

struct AIRisks {
  static const std::vector<AIRisk>& allCases();
  static std::string rawValue(AIRisk risk);
  static std::optional<AIRisk> fromRawValue(std::string_view text);
  AIRisks() = delete;
};

struct AICommandSuggestion {
  std::string command;
  std::string explanation;
  AIRisk risk = AIRisk::medium;
  bool operator==(const AICommandSuggestion&) const = default;
};

// What one request sends, after redaction and clean-up.
struct AICommandRequest {
  std::string prompt;
  std::optional<std::string> serverOS;
  std::optional<std::string> shell;
  std::optional<std::string> terminalContext;
  bool operator==(const AICommandRequest&) const = default;
};

// One event of a streamed answer: the whole text so far, or the parsed end.
struct AIStreamEvent {
  enum class Kind { partial, done };
  Kind kind = Kind::partial;
  std::string text;
  AICommandSuggestion suggestion;

  static AIStreamEvent partial(std::string text) { return {Kind::partial, std::move(text), {}}; }
  static AIStreamEvent done(AICommandSuggestion suggestion) {
    return {Kind::done, {}, std::move(suggestion)};
  }
  bool operator==(const AIStreamEvent&) const = default;
};

// Every failure of the assistant.
class AIError : public Error {
 public:
  enum class Case {
    permission,
    modelNotFound,
    badRequest,
    server,
    network,
    missingKey,
    invalidKeyFormat,
    invalidKey,
    billing,
    rateLimited,
    overloaded,
    refused,
    truncated,
    malformedResponse,
    cancelled,
  };

  static AIError permission(std::optional<std::string> message) {
    return {Case::permission, std::move(message)};
  }
  static AIError modelNotFound(std::string message) { return {Case::modelNotFound, std::move(message)}; }
  static AIError badRequest(std::optional<std::string> message) {
    return {Case::badRequest, std::move(message)};
  }
  static AIError server(int status, std::optional<std::string> message) {
    return {Case::server, std::move(message), status};
  }
  static AIError network(std::string text) { return {Case::network, std::move(text)}; }
  static AIError missingKey() { return {Case::missingKey}; }
  static AIError invalidKeyFormat() { return {Case::invalidKeyFormat}; }
  static AIError invalidKey() { return {Case::invalidKey}; }
  static AIError billing() { return {Case::billing}; }
  static AIError rateLimited() { return {Case::rateLimited}; }
  static AIError overloaded() { return {Case::overloaded}; }
  static AIError refused() { return {Case::refused}; }
  static AIError truncated() { return {Case::truncated}; }
  static AIError malformedResponse() { return {Case::malformedResponse}; }
  static AIError cancelled() { return {Case::cancelled}; }

  Case errorCase() const { return case_; }
  // The provider's message or the cause; none for the cases without a text.
  const std::optional<std::string>& text() const { return text_; }
  int status() const { return status_; }

  // The sentence shown to the user.
  std::string message() const;
  // The retries of the provider apply to these cases only.
  bool isRetryable() const;

  // An AIError stays as it is; cancellation becomes `cancelled`, a transport failure and any
  // other error `network` with its description.
  static AIError from(std::exception_ptr error);

  bool operator==(const AIError& other) const {
    return case_ == other.case_ && text_ == other.text_ && status_ == other.status_;
  }

 private:
  AIError(Case errorCase, std::optional<std::string> text = std::nullopt, int status = 0);
  Case case_;
  std::optional<std::string> text_;
  int status_;
};

// An AI back end. A value is made for each use and keeps no state between calls.
class AIProvider {
 public:
  virtual ~AIProvider() = default;
  virtual AIProviderID id() const = 0;
  virtual std::vector<AIModelOption> models() const = 0;
  virtual std::string defaultModel() const = 0;
  // Returns at once; the work runs in the background: zero or more partial events, then one
  // done, or the stream finishes with an AIError. Cancelling the stream stops the work.
  virtual AsyncStream<AIStreamEvent> stream(const AICommandRequest& request, const std::string& model,
                                            const std::string& apiKey) const = 0;
  // Blocks; returns when the key works for the model, throws an AIError otherwise.
  virtual void testKey(const std::string& apiKey, const std::string& model) const = 0;
};

}  // namespace cvl
