#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretStoreError.h"
#include "CVLSync/Providers/GoogleAuthorizer.h"
#include "CVLSync/tests/integration/DriveFakeServer.h"

namespace cvl {
namespace {

using drivetest::DriveFakeServer;
using namespace std::chrono_literals;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class OAuthAuthorizerTest : public ::testing::Test {
 protected:
  OAuthAuthorizerTest() { storeRefreshToken("1//refresh-token"); }

  void storeRefreshToken(const std::string& token) {
    secrets->write(bytes(token), GoogleAuthorizer::refreshTokenAccount, SecretOptions::deviceOnly());
  }
  std::shared_ptr<GoogleAuthorizer> make(std::shared_ptr<SecretStore> store = nullptr) {
    return std::make_shared<GoogleAuthorizer>(
        store ? store : secrets, drive.session(), [now = now] { return *now; }, drive.endpoints(),
        "client.test");
  }
  // The token endpoint answers with this status and body from now on.
  void answerTokens(int status, std::string body) {
    drive.clearInterceptors();
    drive.intercept([status, body](const drivetest::Request& request, httplib::Response& response) {
      if (request.path != "/token") return false;
      response.status = status;
      response.set_content(body, "application/json");
      return true;
    });
  }

  DriveFakeServer drive;
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<Date> now = std::make_shared<Date>(std::chrono::system_clock::now());
  std::shared_ptr<GoogleAuthorizer> authorizer = make();
};

TEST_F(OAuthAuthorizerTest, ACachedTokenServesUntilSixtySecondsBeforeItsExpiry) {
  authorizer->storeSignIn("1//refresh-token", "cached", *now + 61s);
  EXPECT_EQ(authorizer->accessToken(false), "cached");
  EXPECT_EQ(drive.tokenRequests(), 0);
  authorizer->storeSignIn("1//refresh-token", "cached", *now + 60s);
  EXPECT_EQ(authorizer->accessToken(false), "at-1");
  EXPECT_EQ(drive.tokenRequests(), 1);
  EXPECT_EQ(authorizer->accessToken(false), "at-1");
  EXPECT_EQ(authorizer->accessToken(true), "at-2");
  EXPECT_EQ(drive.tokenRequests(), 2);
}

TEST_F(OAuthAuthorizerTest, TheRefreshRequestIsAFormOfThreeFields) {
  storeRefreshToken("a/b c+d-._~9Z");
  drive.setRefreshToken("a/b c+d-._~9Z");
  authorizer->accessToken(false);
  const auto requests = drive.requestsTo("POST", "/token");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body,
            "client_id=client.test&grant_type=refresh_token&refresh_token=a%2Fb%20c%2Bd-._~9Z");
  EXPECT_EQ(requests[0].header("Authorization"), "");
}

TEST_F(OAuthAuthorizerTest, ConcurrentCallersShareOneRefresh) {
  drive.intercept([](const drivetest::Request& request, httplib::Response&) {
    if (request.path == "/token") std::this_thread::sleep_for(200ms);
    return false;
  });
  std::vector<std::string> tokens(10);
  std::vector<std::thread> callers;
  for (int i = 0; i < 10; ++i)
    callers.emplace_back([&, i] { tokens[i] = authorizer->accessToken(i % 2 == 0); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(drive.tokenRequests(), 1);
  for (const auto& token : tokens) EXPECT_EQ(token, "at-1");
}

TEST_F(OAuthAuthorizerTest, ExpiryComesFromTheAnswerOrAnHour) {
  answerTokens(200, R"({"access_token":"short","expires_in":30})");
  EXPECT_EQ(authorizer->accessToken(false), "short");
  authorizer->accessToken(false);
  EXPECT_EQ(drive.tokenRequests(), 2);

  answerTokens(200, R"({"access_token":"hour"})");
  authorizer->accessToken(true);
  *now += 3539s;
  EXPECT_EQ(authorizer->accessToken(false), "hour");
  *now += 1s;
  authorizer->accessToken(false);
  EXPECT_EQ(drive.tokenRequests(), 4);
}

TEST_F(OAuthAuthorizerTest, FailedRefreshes) {
  const std::string expired = GoogleAuthorizer::signInExpired;
  const std::vector<std::tuple<int, std::string, SyncProviderError>> cases = {
      {200, R"({"access_token":"x","expires_in":"3600"})",
       SyncProviderError::transport("Google token refresh: unreadable response")},
      {200, R"({"expires_in":3600})",
       SyncProviderError::transport("Google token refresh: unreadable response")},
      {200, R"({"access_token":"x","expires_in":9e9})",
       SyncProviderError::transport("Google token refresh: unreadable response")},
      {200, R"({"access_token":"x","expires_in":1e19})",
       SyncProviderError::transport("Google token refresh: unreadable response")},
      {400, R"({"error":"invalid_request"})",
       SyncProviderError::transport("Google token refresh failed: invalid_request")},
      {502, "<html>bad gateway</html>",
       SyncProviderError::transport("Google token refresh failed: HTTP 502")},
      {201, R"({"access_token":"x"})",
       SyncProviderError::transport("Google token refresh failed: HTTP 201")}};
  for (const auto& [status, body, expected] : cases) {
    answerTokens(status, body);
    EXPECT_EQ(providerErrorOf([&] { authorizer->accessToken(false); }), expected) << status << body;
    EXPECT_TRUE(authorizer->isSignedIn());
  }
  // Nothing was left running: the next call asks again.
  const int before = drive.tokenRequests();
  providerErrorOf([&] { authorizer->accessToken(false); });
  EXPECT_EQ(drive.tokenRequests(), before + 1);
}

TEST_F(OAuthAuthorizerTest, ARefusedGrantSignsOut) {
  for (const char* code : {"invalid_grant", "unauthorized_client"}) {
    storeRefreshToken("1//refresh-token");
    authorizer->storeSignIn("1//refresh-token", "cached", *now + 1h);
    answerTokens(400, std::string(R"({"error":")") + code + "\"}");
    EXPECT_EQ(providerErrorOf([&] { authorizer->accessToken(true); }),
              SyncProviderError::accountUnavailable(GoogleAuthorizer::signInExpired));
    EXPECT_FALSE(authorizer->isSignedIn());
    EXPECT_EQ(providerErrorOf([&] { authorizer->accessToken(false); }),
              SyncProviderError::accountUnavailable(GoogleAuthorizer::signInExpired));
  }
}

TEST_F(OAuthAuthorizerTest, StoringASignInKeepsTheTokenOnThisDeviceOnly) {
  authorizer->storeSignIn("1//new", std::nullopt, std::nullopt);
  EXPECT_EQ(secrets->options(GoogleAuthorizer::refreshTokenAccount), SecretOptions::deviceOnly());
  drive.setRefreshToken("1//new");
  EXPECT_EQ(authorizer->accessToken(false), "at-1");
}

TEST_F(OAuthAuthorizerTest, RevokeForgetsLocallyFirstAndNeverFails) {
  authorizer->revoke();
  EXPECT_FALSE(authorizer->isSignedIn());
  auto revoked = drive.requestsTo("POST", "/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].body, "token=1%2F%2Frefresh-token");

  authorizer->storeSignIn("1//again", "cached-access", *now + 1h);
  secrets->remove(GoogleAuthorizer::refreshTokenAccount);
  authorizer->revoke();
  EXPECT_EQ(drive.requestsTo("POST", "/revoke").back().body, "token=cached-access");
  authorizer->revoke();
  EXPECT_EQ(drive.revocations(), 2);

  storeRefreshToken("1//offline");
  GoogleAuthorizer unreachable(
      secrets, drive.session(), [] { return std::chrono::system_clock::now(); },
      {"https://127.0.0.1:1/a", "https://127.0.0.1:1/t", "https://127.0.0.1:1/r"}, "client.test");
  unreachable.revoke();
  EXPECT_FALSE(unreachable.isSignedIn());
}

class FailingSecretStore : public SecretStore {
 public:
  void write(ByteView, std::string_view, SecretOptions) override {
    throw SecretStoreError::unexpectedStatus(-1);
  }
  std::optional<SecretBytes> read(std::string_view) override { throw SecretStoreError::unexpectedStatus(-1); }
  void remove(std::string_view) override { throw SecretStoreError::unexpectedStatus(-1); }
};

TEST_F(OAuthAuthorizerTest, SignedInMeansAnItemExists) {
  storeRefreshToken("");
  EXPECT_TRUE(authorizer->isSignedIn());
  const auto failing = make(std::make_shared<FailingSecretStore>());
  EXPECT_FALSE(failing->isSignedIn());
  EXPECT_THROW(failing->storeSignIn("1//x", std::nullopt, std::nullopt), SecretStoreError);
  EXPECT_THROW(failing->accessToken(false), SecretStoreError);
  EXPECT_NO_THROW(failing->revoke());
}

}  // namespace
}  // namespace cvl
