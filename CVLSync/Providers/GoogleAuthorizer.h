#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretString.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLSync/Providers/GoogleHTTP.h"
#include "CVLSync/Providers/GoogleOAuthConfig.h"

namespace cvl {

// Where the Drive client gets its bearer token.
class GoogleAccessTokenSource {
 public:
  virtual ~GoogleAccessTokenSource() = default;
  // The current token; with forceRefresh a new one from Google (or the refresh already running).
  virtual std::string accessToken(bool forceRefresh) = 0;
};

// Keeps the refresh token in the secret store (this device only) and a cached access token in
// memory; at most one refresh request runs at a time and every caller that arrives meanwhile
// shares its outcome.
class GoogleAuthorizer : public GoogleAccessTokenSource {
 public:
  static constexpr const char* refreshTokenAccount = "cvl-google-drive-refresh-token";
  static constexpr const char* signInExpired =
      "Your Google sign-in has expired or was revoked. Sign in to Google Drive again in Settings → Sync.";

  GoogleAuthorizer(std::shared_ptr<SecretStore> secrets, std::shared_ptr<URLSession> session,
                   std::function<Date()> clock,
                   GoogleOAuthConfig::Endpoints endpoints = GoogleOAuthConfig::endpoints(),
                   std::string clientID = GoogleOAuthConfig::clientID());

  // A refresh token is stored (whatever its content); false when the store fails.
  bool isSignedIn();
  // Stores what a sign-in produced; the cache takes the access token only with its expiry.
  void storeSignIn(const std::string& refreshToken, const std::optional<std::string>& accessToken,
                   std::optional<Date> expiresAt);
  std::string accessToken(bool forceRefresh) override;
  // Forgets the sign-in here first, then asks Google to revoke the grant; never fails.
  void revoke();

  const std::string& clientID() const { return clientID_; }
  const GoogleOAuthConfig::Endpoints& endpoints() const { return endpoints_; }
  URLSession& session() const { return *session_; }

 private:
  struct Access {
    SecretString token;
    Date expiresAt;
  };

  std::string refreshAccessToken();
  std::optional<std::string> storedRefreshToken();

  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<URLSession> session_;
  std::function<Date()> clock_;
  GoogleOAuthConfig::Endpoints endpoints_;
  std::string clientID_;

  std::mutex mutex_;
  std::optional<Access> access_;
  std::optional<std::shared_future<std::string>> refreshing_;
};

}  // namespace cvl
