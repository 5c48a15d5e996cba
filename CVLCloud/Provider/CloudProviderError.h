#pragma once

#include <string>
#include <string_view>

#include "CVLBase/Core/Error.h"

namespace cvl {

// The one error of every cloud operation. It carries no user text: ErrorText words it.
class CloudProviderError : public Error {
 public:
  enum class Case {
    invalidCredentials,
    missingPermission,
    scopeUnavailable,
    network,
    http,
    malformedResponse,
    unsupportedProvider,
    missingCredentials,
    throttled,
  };

  static CloudProviderError invalidCredentials(std::string detail);
  static CloudProviderError missingPermission(std::string action, std::string grant);
  static CloudProviderError scopeUnavailable(std::string scope, std::string detail);
  static CloudProviderError network(std::string text);
  static CloudProviderError http(int status, std::string detail);
  static CloudProviderError malformedResponse(std::string text);
  static CloudProviderError unsupportedProvider(std::string provider);
  static CloudProviderError missingCredentials();
  static CloudProviderError throttled();

  Case kind() const { return case_; }
  // detail of invalidCredentials, scopeUnavailable and http; the text of network,
  // malformedResponse and unsupportedProvider.
  const std::string& detail() const { return detail_; }
  const std::string& action() const { return action_; }
  const std::string& grant() const { return grant_; }
  const std::string& scope() const { return scope_; }
  int status() const { return status_; }

  // The same error for another scope (scopeUnavailable only; others unchanged).
  CloudProviderError withScope(std::string scope) const;

  bool operator==(const CloudProviderError& other) const;

  // The text as one line, cut to `limit` characters plus "…" when longer.
  static std::string compactDetail(std::string_view text, std::size_t limit);
  // The first `maxBytes` bytes of a body as UTF-8 (invalid sequences replaced), compacted.
  static std::string bodyDetail(std::string_view body, std::size_t limit = 300);

 private:
  CloudProviderError(Case c, std::string description);

  Case case_;
  std::string detail_;
  std::string action_;
  std::string grant_;
  std::string scope_;
  int status_ = 0;
};

}  // namespace cvl
