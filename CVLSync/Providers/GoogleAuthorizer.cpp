#include "CVLSync/Providers/GoogleAuthorizer.h"

#include <nlohmann/json.hpp>

#include "CVLBase/Date/DateMath.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Network/OutsideJSON.h"
#include "CVLSync/Providers/SyncProviderError.h"

namespace cvl {

namespace {

constexpr auto cacheMargin = std::chrono::seconds(60);
constexpr double defaultLifetimeSeconds = 3600;

GoogleHTTPRequest formRequest(const std::string& url, const std::map<std::string, std::string>& fields) {
  GoogleHTTPRequest request;
  request.method = "POST";
  request.url = url;
  request.timeoutSeconds = 60;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = formBody(fields);
  return request;
}

bool isUTF8(const SecretBytes& bytes) { return Text::isValidUTF8(bytes.view()); }

}  // namespace

GoogleAuthorizer::GoogleAuthorizer(std::shared_ptr<SecretStore> secrets, std::shared_ptr<URLSession> session,
                                   std::function<Date()> clock, GoogleOAuthConfig::Endpoints endpoints,
                                   std::string clientID)
    : secrets_(std::move(secrets)),
      session_(std::move(session)),
      clock_(std::move(clock)),
      endpoints_(std::move(endpoints)),
      clientID_(std::move(clientID)) {}

bool GoogleAuthorizer::isSignedIn() {
  try {
    return secrets_->read(refreshTokenAccount).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

void GoogleAuthorizer::storeSignIn(const std::string& refreshToken,
                                   const std::optional<std::string>& accessToken,
                                   std::optional<Date> expiresAt) {
  secrets_->write(ByteView(reinterpret_cast<const std::uint8_t*>(refreshToken.data()), refreshToken.size()),
                  refreshTokenAccount, SecretOptions::deviceOnly());
  std::lock_guard lock(mutex_);
  if (accessToken && expiresAt) {
    access_ = Access{*accessToken, *expiresAt};
  } else {
    access_.reset();
  }
}

std::string GoogleAuthorizer::accessToken(bool forceRefresh) {
  std::promise<std::string> promise;
  {
    std::unique_lock lock(mutex_);
    if (!forceRefresh && access_ && access_->expiresAt > clock_() + cacheMargin) return access_->token.str();
    if (refreshing_) {
      auto running = *refreshing_;
      lock.unlock();
      return running.get();
    }
    refreshing_ = promise.get_future().share();
  }
  try {
    promise.set_value(refreshAccessToken());
  } catch (...) {
    promise.set_exception(std::current_exception());
  }
  std::shared_future<std::string> finished;
  {
    std::lock_guard lock(mutex_);
    finished = *refreshing_;
    refreshing_.reset();
  }
  return finished.get();
}

std::optional<std::string> GoogleAuthorizer::storedRefreshToken() {
  const auto stored = secrets_->read(refreshTokenAccount);
  if (!stored || !isUTF8(*stored)) return std::nullopt;
  const auto view = stored->view();
  return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}

std::string GoogleAuthorizer::refreshAccessToken() {
  const auto refreshToken = storedRefreshToken();
  if (!refreshToken) throw SyncProviderError::accountUnavailable(signInExpired);
  const auto request = formRequest(
      endpoints_.token,
      {{"client_id", clientID_}, {"grant_type", "refresh_token"}, {"refresh_token", *refreshToken}});
  const auto [body, response] = performRequest(request, *session_);
  const auto json = OutsideJSON::parse(body);
  if (response.status == 200) {
    const auto unreadable = [] { return SyncProviderError::transport("Google token refresh: unreadable response"); };
    if (!json.is_object() || !json.contains("access_token") || !json["access_token"].is_string() ||
        (json.contains("expires_in") && !json["expires_in"].is_number())) {
      throw unreadable();
    }
    const std::string token = json["access_token"].get<std::string>();
    const double lifetime =
        json.contains("expires_in") ? json["expires_in"].get<double>() : defaultLifetimeSeconds;
    const auto expiry = DateMath::adding(clock_(), lifetime);
    if (!expiry) throw unreadable();
    const Date expiresAt = *expiry;
    std::lock_guard lock(mutex_);
    access_ = Access{token, expiresAt};
    return token;
  }
  std::string code = "HTTP " + std::to_string(response.status);
  if (json.is_object() && json.contains("error") && json["error"].is_string())
    code = json["error"].get<std::string>();
  if (code == "invalid_grant" || code == "unauthorized_client") {
    try {
      secrets_->remove(refreshTokenAccount);
    } catch (const std::exception&) {
    }
    {
      std::lock_guard lock(mutex_);
      access_.reset();
    }
    throw SyncProviderError::accountUnavailable(signInExpired);
  }
  throw SyncProviderError::transport("Google token refresh failed: " + code);
}

void GoogleAuthorizer::revoke() {
  std::optional<std::string> token;
  try {
    token = storedRefreshToken();
  } catch (const std::exception&) {
  }
  try {
    secrets_->remove(refreshTokenAccount);
  } catch (const std::exception&) {
  }
  {
    std::lock_guard lock(mutex_);
    if (!token && access_) token = access_->token.str();
    access_.reset();
  }
  if (!token) return;
  try {
    performRequest(formRequest(endpoints_.revocation, {{"token", *token}}), *session_);
  } catch (const std::exception&) {
  }
}

}  // namespace cvl
