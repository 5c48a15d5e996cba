#include <memory>
#include <string>
#include <utility>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSync/Providers/GoogleAuthorizationRequest.h"
#include "CVLSync/Providers/GoogleAuthorizer.h"
#include "CVLSync/Providers/GoogleDriveAPI.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// Google's answers as a server might send them. The first byte picks the call (a listing with
// its pages, one file's metadata, a token refresh, a code exchange, an id batch or a time
// text); then come answers, each a status byte and a body of two-byte length. Once the
// answers run out the server repeats its last one, as a server stuck on one page would: the
// listing must still end, and no time or lifetime it hands us may overflow.
namespace {

constexpr int statuses[] = {200, 200, 200, 200, 404, 409, 429, 500, 403, 401, 400, 0};

class ScriptedSession : public URLSession {
 public:
  explicit ScriptedSession(fuzz::FuzzInput& in) : answers(in, statuses) {}

  std::pair<Bytes, GoogleHTTPResponse> load(const GoogleHTTPRequest&) override {
    auto [status, body] = answers.next();
    return {std::move(body), GoogleHTTPResponse{status, {}}};
  }

  fuzz::ScriptedAnswers answers;
};

struct FixedToken : GoogleAccessTokenSource {
  std::string accessToken(bool) override { return "token"; }
};

GoogleOAuthConfig::Endpoints endpoints() {
  return {"https://accounts.example/auth", "https://oauth.example/token", "https://oauth.example/revoke"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t call = in.byte();
  if (call % 6 == 5) {
    const std::string text(in.restText());
    DriveFile::parseTime(text);
    parseSignedDecimal(text);
    return 0;
  }
  auto session = std::make_shared<ScriptedSession>(in);
  GoogleDriveAPI::Retry retry;
  retry.attempts = 2;
  retry.sleep = [](double) {};
  const GoogleDriveAPI drive(std::make_shared<FixedToken>(), session, retry, "https://www.googleapis.com");
  const auto now = fuzz::someDate();
  switch (call % 6) {
    case 0:
      fuzz::expectingErrors([&] {
        for (const auto& file : drive.list()) {
          DriveFile::parseTime(file.createdTime);
          DriveFile::parseTime(file.modifiedTime);
          file.byteCount();
        }
      });
      // Every page costs at most a few tries; a listing that never ends would not stop here.
      fuzz::require(session->answers.taken() <= 10'000 * std::size_t(retry.attempts + 1));
      break;
    case 1:
      fuzz::expectingErrors([&] {
        if (const auto file = drive.get("abc")) DriveFile::parseTime(file->modifiedTime);
      });
      break;
    case 2: {
      GoogleAuthorizer authorizer(std::make_shared<InMemorySecretStore>(), session, [now] { return now; },
                                  endpoints(), "client");
      authorizer.storeSignIn("refresh", std::nullopt, std::nullopt);
      fuzz::expectingErrors([&] { authorizer.accessToken(true); });
      break;
    }
    case 3: {
      const GoogleAuthorizationRequest request("client", "http://127.0.0.1:1/cb", "scope", endpoints());
      fuzz::expectingErrors([&] { request.exchange("code", *session, now); });
      break;
    }
    default:
      fuzz::expectingErrors([&] { drive.generateIds(3); });
  }
  return 0;
}
