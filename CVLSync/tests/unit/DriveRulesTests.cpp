#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLSync/Providers/GoogleAuthorizationRequest.h"
#include "CVLSync/Providers/GoogleDriveAPI.h"

namespace cvl {
namespace {

using DriveError = GoogleDriveAPI::DriveError;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(DriveFile, ByteCountReadsSignedDecimalsOnly) {
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
      {"12", 12},
      {"+7", 7},
      {"-3", -3},
      {std::nullopt, 0},
      {"", 0},
      {"12.5", 0},
      {"abc", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"1 ", 0}};
  for (const auto& [size, expected] : cases) {
    DriveFile file{"id", "name", size, {}, {}, {}};
    EXPECT_EQ(file.byteCount(), expected) << size.value_or("(absent)");
  }
}

TEST(DriveFile, ParseTimeTakesFractionsThenWholeSecondsElseTheDistantPast) {
  const auto whole = DateCoding::fromInternetDateTime("2026-12-19T10:00:05Z");
  ASSERT_TRUE(whole);
  EXPECT_EQ(DriveFile::parseTime("2026-12-19T10:00:05Z"), *whole);
  EXPECT_EQ(DriveFile::parseTime("2026-12-19T10:00:05.250Z"), *whole + std::chrono::milliseconds(250));
  EXPECT_EQ(DriveFile::parseTime("2026-12-19T11:00:05+0100"), *whole);
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>("word"),
        std::optional<std::string>("2026-12-19 10:00:05Z"),
        std::optional<std::string>("2026-13-19T10:00:05Z"),
        std::optional<std::string>("2026-12-19T10:00:05"),
        // Beyond what a Date holds: as unreadable as a malformed time, never a wrapped one.
        std::optional<std::string>("9999-12-31T23:59:59Z"), std::optional<std::string>("7001-01-01T00:00:00Z"),
        std::optional<std::string>("0001-01-01T00:00:00Z")}) {
    EXPECT_EQ(DriveFile::parseTime(bad), DriveFile::distantPast()) << bad.value_or("(absent)");
  }
}

TEST(DriveError, ParseReadsTheFirstReasonAndTheMessage) {
  const auto error = DriveError::parse(bytes(
      R"({"error":{"code":403,"message":"Rate limit","errors":[{"reason":"userRateLimitExceeded"},{"reason":"x"}]}})"));
  EXPECT_EQ(error.reason, "userRateLimitExceeded");
  EXPECT_EQ(error.message, "Rate limit");
  for (const std::string body : {"", "<html>", "{}", R"({"error":{"errors":[]}})", R"({"error":"flat"})"}) {
    const auto empty = DriveError::parse(bytes(body));
    EXPECT_EQ(empty.reason, "") << body;
    EXPECT_EQ(empty.message, "") << body;
  }
}

TEST(DriveError, ProviderErrorFollowsTheStatusAndReason) {
  EXPECT_EQ(DriveError::providerError({"", ""}, 413), SyncProviderError::tooLarge());
  EXPECT_EQ(DriveError::providerError({"storageQuotaExceeded", "full"}, 403),
            SyncProviderError::transport("Google Drive storage is full (storageQuotaExceeded)."));
  for (const char* reason : {"insufficientPermissions", "insufficientScopes", "appNotAuthorizedToFile"}) {
    EXPECT_EQ(
        DriveError::providerError({reason, "no"}, 403),
        SyncProviderError::accountUnavailable("CorvelSSH may not use its Google Drive app folder. Sign in to "
                                              "Google Drive again and allow access."));
  }
  EXPECT_EQ(DriveError::providerError({"", ""}, 403),
            SyncProviderError::transport("Google Drive HTTP 403 : "));
  EXPECT_EQ(DriveError::providerError({"backendError", "busy"}, 503),
            SyncProviderError::transport("Google Drive HTTP 503 backendError: busy"));
}

TEST(DriveRetry, DelayFollowsStatusRetryAfterAndAttempts) {
  const GoogleDriveAPI::Retry retry{5, 32, [](double) {}};
  const DriveError none{"", ""};
  EXPECT_EQ(GoogleDriveAPI::retryDelay(429, none, "120", 1, retry), 32);
  EXPECT_EQ(GoogleDriveAPI::retryDelay(429, none, "0", 1, retry), 0);
  EXPECT_EQ(GoogleDriveAPI::retryDelay(429, none, "-5", 1, retry), 0);
  EXPECT_EQ(GoogleDriveAPI::retryDelay(429, none, "2.5", 1, retry), 2.5);
  for (const char* unreadable : {"Sat, 19 Dec 2026 10:00:00 GMT", " 3", "3s", "nan"}) {
    const auto delay = GoogleDriveAPI::retryDelay(429, none, unreadable, 3, retry);
    ASSERT_TRUE(delay) << unreadable;
    EXPECT_GE(*delay, 4);
    EXPECT_LT(*delay, 4.5);
  }
  for (int status : {500, 502, 503, 504}) EXPECT_TRUE(GoogleDriveAPI::retryDelay(status, none, {}, 1, retry));
  for (int status : {400, 412, 413, 501})
    EXPECT_FALSE(GoogleDriveAPI::retryDelay(status, none, {}, 1, retry));
  for (const char* reason : {"rateLimitExceeded", "userRateLimitExceeded", "backendError"}) {
    EXPECT_TRUE(GoogleDriveAPI::retryDelay(403, {reason, ""}, {}, 1, retry)) << reason;
  }
  EXPECT_FALSE(GoogleDriveAPI::retryDelay(403, none, {}, 1, retry));
  EXPECT_FALSE(GoogleDriveAPI::retryDelay(403, {"storageQuotaExceeded", ""}, {}, 1, retry));
  EXPECT_FALSE(GoogleDriveAPI::retryDelay(503, none, {}, 5, retry));
  const auto capped =
      GoogleDriveAPI::retryDelay(503, none, {}, 4, GoogleDriveAPI::Retry{9, 5, [](double) {}});
  EXPECT_EQ(capped, 5);
}

TEST(DriveAPI, FileIdsAndSessionURLsAreChecked) {
  for (const char* id : {"1AbC_-9", "x"}) EXPECT_TRUE(GoogleDriveAPI::isValidFileID(id)) << id;
  for (const char* id : {"", "a/b", "..", "a?b", "a b", "a%2F", "é"})
    EXPECT_FALSE(GoogleDriveAPI::isValidFileID(id));
  const GoogleDriveAPI api(nullptr, nullptr, {}, "https://www.googleapis.com");
  EXPECT_TRUE(api.isSessionURL("https://www.googleapis.com/upload/drive/v3/files?upload_id=1"));
  EXPECT_TRUE(api.isSessionURL("https://WWW.googleapis.com:443/upload"));
  for (const char* location :
       {"http://www.googleapis.com/upload", "https://evil.example/upload",
        "https://www.googleapis.com.evil/x", "https://user@www.googleapis.com/upload",
        "https://www.googleapis.com:8443/upload", "not a url", "//www.googleapis.com/upload", ""}) {
    EXPECT_FALSE(api.isSessionURL(location)) << location;
  }
}

// Answers in turn, the last one for ever.
struct ScriptedSession : URLSession {
  std::deque<std::string> bodies;
  int loads = 0;
  std::pair<Bytes, GoogleHTTPResponse> load(const GoogleHTTPRequest&) override {
    ++loads;
    auto body = bytes(bodies.front());
    if (bodies.size() > 1) bodies.pop_front();
    return {body, GoogleHTTPResponse{200, {}}};
  }
};

struct FixedToken : GoogleAccessTokenSource {
  std::string accessToken(bool) override { return "t"; }
};

TEST(DriveAPI, AListingWhosePageTokenComesAgainEnds) {
  const auto file = R"({"id":"a","name":"n"})";
  for (const std::deque<std::string>& pages :
       {std::deque<std::string>{std::string(R"({"files":[)") + file + R"(],"nextPageToken":"same"})"},
        std::deque<std::string>{R"({"nextPageToken":"p1"})", R"({"nextPageToken":"p2"})",
                                R"({"nextPageToken":"p1"})"}}) {
    auto session = std::make_shared<ScriptedSession>();
    session->bodies = pages;
    const GoogleDriveAPI api(std::make_shared<FixedToken>(), session, {}, "https://www.googleapis.com");
    try {
      api.list();
      ADD_FAILURE() << "the listing ended without an error";
    } catch (const SyncProviderError& error) {
      EXPECT_EQ(error, SyncProviderError::transport("Google Drive files.list: the listing does not end"));
    }
    EXPECT_LE(session->loads, 4);
  }
}

TEST(GoogleAuthorizationRequest, ALifetimeBeyondAnyDateIsUnreadable) {
  const GoogleAuthorizationRequest request("client", "http://127.0.0.1:1/cb", "scope",
                                           {"https://a.example/auth", "https://a.example/token", ""});
  const auto now = DateCoding::fromMillisecondsSince1970(1700000000000);
  for (const char* lifetime : {"9e9", "1e19", "-1e19"}) {
    ScriptedSession session;
    session.bodies = {std::string(R"({"refresh_token":"r","access_token":"a","expires_in":)") + lifetime + "}"};
    EXPECT_THROW(request.exchange("code", session, now), GoogleAuthorizationError) << lifetime;
  }
  ScriptedSession session;
  session.bodies = {R"({"refresh_token":"r","access_token":"a","expires_in":3600})"};
  EXPECT_EQ(request.exchange("code", session, now).expiresAt, now + std::chrono::hours(1));
}

}  // namespace
}  // namespace cvl
