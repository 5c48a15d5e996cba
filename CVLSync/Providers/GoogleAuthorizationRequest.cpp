#include "CVLSync/Providers/GoogleAuthorizationRequest.h"

#include <map>
#include <nlohmann/json.hpp>

#include "CVLBase/Date/DateMath.h"
#include "CVLCore/Network/OutsideJSON.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSync/Providers/SyncProviderError.h"

namespace cvl {

namespace {

std::string base64URL(ByteView bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(v >> shift) & 63];
  }
  if (const auto left = bytes.size() - i; left > 0) {
    const unsigned v = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    if (left == 2) text += alphabet[(v >> 6) & 63];
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

// The first value of each query item.
std::map<std::string, std::string> queryItems(std::string_view query) {
  std::map<std::string, std::string> items;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto item = query.substr(start, end - start);
    const auto equals = item.find('=');
    if (!item.empty()) {
      items.emplace(percentDecode(item.substr(0, equals)), equals == std::string_view::npos
                                                               ? std::string()
                                                               : percentDecode(item.substr(equals + 1)));
    }
    start = end + 1;
  }
  return items;
}

// An OAuth error code as it may appear in a log line: its own characters only, never other text
// that arrived with it.
std::string errorCode(const std::string& code) {
  const bool plain =
      !code.empty() && code.size() <= 64 &&
      code.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") ==
          std::string::npos;
  return plain ? code : "unknown_error";
}

}  // namespace

std::string PKCE::makeVerifier() { return base64URL(secureRandomBytes(32)); }

std::string PKCE::challenge(std::string_view verifier) {
  return base64URL(sha256(ByteView(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size())));
}

GoogleAuthorizationRequest::GoogleAuthorizationRequest(std::string clientID, std::string redirectURI,
                                                       std::string scope,
                                                       GoogleOAuthConfig::Endpoints endpoints)
    : clientID_(std::move(clientID)),
      redirectURI_(std::move(redirectURI)),
      scope_(std::move(scope)),
      endpoints_(std::move(endpoints)),
      state_(base64URL(secureRandomBytes(16))),
      verifier_(PKCE::makeVerifier()) {}

std::string GoogleAuthorizationRequest::url() const {
  const std::pair<const char*, std::string> items[] = {{"client_id", clientID_},
                                                       {"redirect_uri", redirectURI_},
                                                       {"response_type", "code"},
                                                       {"scope", scope_},
                                                       {"state", state_},
                                                       {"code_challenge", PKCE::challenge(verifier_)},
                                                       {"code_challenge_method", "S256"}};
  std::string url = endpoints_.authorization;
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : items) {
    url += separator;
    url += std::string(key) + "=" + percentEncode(value);
    separator = '&';
  }
  return url;
}

std::optional<std::string> GoogleAuthorizationRequest::code(const std::string& redirect) const {
  // The redirect URI exactly, then the query (a fragment is no part of it).
  if (redirect.compare(0, redirectURI_.size(), redirectURI_) != 0) return std::nullopt;
  const std::string_view rest = std::string_view(redirect).substr(redirectURI_.size());
  if (rest.empty() || rest.front() != '?') return std::nullopt;
  auto query = rest.substr(1);
  if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  const auto items = queryItems(query);
  const auto state = items.find("state");
  if (state == items.end() || state->second != state_) return std::nullopt;
  if (const auto error = items.find("error"); error != items.end()) {
    if (error->second == "access_denied") throw GoogleAuthorizationError::cancelled();
    throw GoogleAuthorizationError::failed("authorization " + errorCode(error->second));
  }
  const auto code = items.find("code");
  if (code == items.end() || code->second.empty())
    throw GoogleAuthorizationError::failed("authorization without code");
  return code->second;
}

GoogleSignInTokens GoogleAuthorizationRequest::exchange(const std::string& code, URLSession& session,
                                                        Date now) const {
  GoogleHTTPRequest request;
  request.method = "POST";
  request.url = endpoints_.token;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = formBody({{"client_id", clientID_},
                           {"code", code},
                           {"code_verifier", verifier_},
                           {"grant_type", "authorization_code"},
                           {"redirect_uri", redirectURI_}});
  std::pair<Bytes, GoogleHTTPResponse> answer;
  try {
    answer = performRequest(request, session);
  } catch (const SyncProviderError& error) {
    throw GoogleAuthorizationError::failed("token exchange " + error.text());
  }
  const auto& [body, response] = answer;
  const auto json = OutsideJSON::parse(body);
  if (response.status != 200) {
    std::string code = "HTTP " + std::to_string(response.status);
    if (json.is_object() && json.contains("error") && json["error"].is_string()) {
      code = errorCode(json["error"].get<std::string>());
    }
    throw GoogleAuthorizationError::failed("token exchange " + code);
  }
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return std::nullopt;
    return json[key].get<std::string>();
  };
  GoogleSignInTokens tokens;
  const auto refresh = text("refresh_token");
  if (!refresh) throw GoogleAuthorizationError::failed("no refresh token in the reply");
  tokens.refresh = *refresh;
  tokens.access = text("access_token");
  tokens.scope = text("scope");
  if (tokens.access && json.contains("expires_in") && json["expires_in"].is_number()) {
    tokens.expiresAt = DateMath::adding(now, json["expires_in"].get<double>());
    if (!tokens.expiresAt) throw GoogleAuthorizationError::failed("token exchange: unreadable expiry");
  }
  return tokens;
}

}  // namespace cvl
