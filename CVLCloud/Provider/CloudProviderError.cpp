#include "CVLCloud/Provider/CloudProviderError.h"

#include <utility>
#include <vector>

#include "CVLBase/Text/Text.h"

namespace cvl {

using namespace Text;

CloudProviderError::CloudProviderError(Case c, std::string description)
    : Error(std::move(description)), case_(c) {}

CloudProviderError CloudProviderError::invalidCredentials(std::string detail) {
  CloudProviderError e(Case::invalidCredentials, "cloud: invalid credentials");
  e.detail_ = std::move(detail);
  return e;
}

CloudProviderError CloudProviderError::missingPermission(std::string action, std::string grant) {
  CloudProviderError e(Case::missingPermission, "cloud: missing permission " + action);
  e.action_ = std::move(action);
  e.grant_ = std::move(grant);
  return e;
}

CloudProviderError CloudProviderError::scopeUnavailable(std::string scope, std::string detail) {
  CloudProviderError e(Case::scopeUnavailable, "cloud: scope unavailable: " + detail);
  e.scope_ = std::move(scope);
  e.detail_ = std::move(detail);
  return e;
}

CloudProviderError CloudProviderError::network(std::string text) {
  CloudProviderError e(Case::network, "cloud: network: " + text);
  e.detail_ = std::move(text);
  return e;
}

CloudProviderError CloudProviderError::http(int status, std::string detail) {
  CloudProviderError e(Case::http, "cloud: HTTP " + std::to_string(status));
  e.status_ = status;
  e.detail_ = std::move(detail);
  return e;
}

CloudProviderError CloudProviderError::malformedResponse(std::string text) {
  CloudProviderError e(Case::malformedResponse, "cloud: malformed response: " + text);
  e.detail_ = std::move(text);
  return e;
}

CloudProviderError CloudProviderError::unsupportedProvider(std::string provider) {
  CloudProviderError e(Case::unsupportedProvider, "cloud: unsupported provider");
  e.detail_ = std::move(provider);
  return e;
}

CloudProviderError CloudProviderError::missingCredentials() {
  return CloudProviderError(Case::missingCredentials, "cloud: missing credentials");
}

CloudProviderError CloudProviderError::throttled() {
  return CloudProviderError(Case::throttled, "cloud: throttled");
}

CloudProviderError CloudProviderError::withScope(std::string scope) const {
  if (case_ != Case::scopeUnavailable) return *this;
  return scopeUnavailable(std::move(scope), detail_);
}

bool CloudProviderError::operator==(const CloudProviderError& other) const {
  return case_ == other.case_ && detail_ == other.detail_ && action_ == other.action_ &&
         grant_ == other.grant_ && scope_ == other.scope_ && status_ == other.status_;
}

std::string CloudProviderError::compactDetail(std::string_view text, std::size_t limit) {
  std::vector<std::string> pieces;
  std::string current;
  for (const std::string& character : characters(text)) {
    if (isNewline(firstScalar(character))) {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current += character;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += pieces[i];
  }
  if (characterCount(joined) > limit) return prefixCharacters(joined, limit) + "\u2026";
  return joined;
}

std::string CloudProviderError::bodyDetail(std::string_view body, std::size_t limit) {
  return compactDetail(decodeUTF8(body.substr(0, 300)), limit);
}

}  // namespace cvl
