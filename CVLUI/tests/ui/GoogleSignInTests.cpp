/*
 * Runs the Google sign-in flow against a fake Drive server, with a function that records the URL
 * in place of the browser. The fixture saves the global sign-in environment, points it at the
 * server and restores it at the end. A test calls start, takes the state value from the recorded
 * URL, hands a redirect to handleRedirect and runs the event loop until the shared Result is
 * finished. The last test sends the redirect through xdg-open and a handler script to a
 * SingleInstance socket instead.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <filesystem>
#include <optional>

#include "CVLSync/tests/integration/DriveFakeServer.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/App/SingleInstance.h"
#include "CVLUIModel/Sync/GoogleSignIn.h"

namespace cvl {
namespace {

using drivetest::DriveFakeServer;

// The client ID "test-client.apps.googleusercontent.com" with its dotted parts reversed. The
// redirect URI below starts with it, so the three have to change together.
constexpr const char* scheme = "com.googleusercontent.apps.test-client";

// Runs the event loop until the condition holds (or a long while has passed).
bool waitFor(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested first, so one that already holds returns true without running any
  // event. The limit is 60 seconds.
  while (!condition()) {
    if (timer.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Finds a parameter that follows an "&", so the first one of a query is not found. The value is
// returned still percent-encoded. In "a?x=1&state=s&y=2" the key "state" matches at 5, the value
// starts at 5 + 5 + 2 = 12 and ends before the "&" at 13, giving "s". For the last parameter find
// returns npos, and substr stops at the end of the string.
std::string queryValue(const std::string& url, const std::string& key) {
  const auto at = url.find("&" + key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 2;
  return url.substr(start, url.find('&', start) - start);
}

class GoogleSignInTest : public ::testing::Test {
 protected:
  GoogleSignInTest() {
    QtMainExecutor::install();
    auto& env = GoogleSignIn::environment();
    saved = env;
    env.clientID = "test-client.apps.googleusercontent.com";
    env.redirectScheme = scheme;
    env.redirectURI = std::string(scheme) + ":/oauth2redirect";
    env.endpoints = drive.endpoints();
    env.openBrowser = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    // The flow opens no browser without a window, as NoWindowMeansNoBrowser checks.
    window.show();
  }
  // The environment is global and its openBrowser captures this fixture, so it must not outlive
  // it. Restoring also undoes a test's own changes, such as a replaced hasWindow.
  ~GoogleSignInTest() override { GoogleSignIn::environment() = saved; }

  // A null outcome means success, so finished is needed to tell that from a flow still running.
  struct Result {
    bool finished = false;
    std::exception_ptr outcome;
  };
  void start() {
    // The callback holds its own reference to the result, so a late completion still writes to a
    // live object.
    GoogleSignIn::signIn(authorizer, [result = result](std::exception_ptr error) {
      result->finished = true;
      result->outcome = error;
    });
  }
  bool finished() const { return result->finished; }
  std::string redirect(const std::string& query) const {
    return std::string(scheme) + ":/oauth2redirect?" + query;
  }
  // Requires that start has already recorded a URL; back() on an empty vector is undefined.
  std::string state() const { return queryValue(opened.back(), "state"); }

  GoogleSignIn::Environment saved;
  // Declared before authorizer, as is secrets, because members are initialised in this order and
  // its initialiser uses both.
  DriveFakeServer drive;
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<GoogleAuthorizer> authorizer = std::make_shared<GoogleAuthorizer>(
      secrets, drive.session(), [] { return std::chrono::system_clock::now(); }, drive.endpoints(),
      "test-client.apps.googleusercontent.com");
  QWidget window;
  std::vector<std::string> opened;
  std::shared_ptr<Result> result = std::make_shared<Result>();
};

TEST_F(GoogleSignInTest, TheRedirectCompletesTheSignInWithPKCE) {
  start();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(GoogleSignIn::hasPendingFlow());
  // A wrong state, and then a scheme in different case, are refused and leave the flow pending.
  // The matching redirect ends the pending state at once, before the token exchange has completed.
  EXPECT_FALSE(GoogleSignIn::handleRedirect(redirect("state=wrong&code=4%2Fabc")));
  EXPECT_FALSE(GoogleSignIn::handleRedirect(
      "COM.googleusercontent.apps.test-client:/oauth2redirect?state=" + state() + "&code=x"));
  EXPECT_TRUE(GoogleSignIn::hasPendingFlow());
  EXPECT_TRUE(GoogleSignIn::handleRedirect(redirect("state=" + state() + "&code=4%2Fabc")));
  EXPECT_FALSE(GoogleSignIn::hasPendingFlow());
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  EXPECT_FALSE(result->outcome);
  EXPECT_TRUE(authorizer->isSignedIn());
  EXPECT_EQ(secrets->options(GoogleAuthorizer::refreshTokenAccount), SecretOptions::deviceOnly());

  const auto exchanges = drive.requestsTo("POST", "/token");
  ASSERT_EQ(exchanges.size(), 1u);
  const auto& body = exchanges[0].body;
  EXPECT_NE(body.find("grant_type=authorization_code"), std::string::npos);
  // The code arrives as "4%2Fabc" and must go out the same way; encoding it again without decoding
  // would send "4%252Fabc".
  EXPECT_NE(body.find("code=4%2Fabc"), std::string::npos);
  // 14 is the length of "code_verifier=", so verifierAt points at the value. The challenge sent to
  // the browser must be the one derived from this verifier, which ties the exchange to the request
  // that began the flow.
  const auto verifierAt = body.find("code_verifier=") + 14;
  const auto verifier = body.substr(verifierAt, body.find('&', verifierAt) - verifierAt);
  EXPECT_EQ(queryValue(opened[0], "code_challenge"), PKCE::challenge(verifier));
  // The access token of the exchange serves the first request without a refresh.
  EXPECT_EQ(authorizer->accessToken(false), "at-1");
  // The state is right, but the flow it belonged to is over, so a repeated redirect is refused.
  EXPECT_FALSE(GoogleSignIn::handleRedirect(redirect("state=" + state() + "&code=again")));
}

TEST_F(GoogleSignInTest, NoWindowMeansNoBrowser) {
  GoogleSignIn::environment().hasWindow = [] { return false; };
  start();
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  EXPECT_TRUE(opened.empty());
  // An exception of another type is not caught here and makes the test fail.
  try {
    std::rethrow_exception(result->outcome);
  } catch (const SyncProviderError& error) {
    EXPECT_EQ(error, SyncProviderError::accountUnavailable(GoogleSignIn::noWindow));
  }
}

TEST_F(GoogleSignInTest, DeniedConsentIsACancellation) {
  start();
  // A refusal with the right state still counts as handled and ends the flow, with its own
  // exception type instead of a provider error.
  EXPECT_TRUE(GoogleSignIn::handleRedirect(redirect("error=access_denied&state=" + state())));
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  EXPECT_THROW(std::rethrow_exception(result->outcome), SignInCancelled);
  EXPECT_FALSE(authorizer->isSignedIn());
}

TEST_F(GoogleSignInTest, WithoutTheAppFolderScopeTheGrantIsRevoked) {
  // Returning false leaves a request to the server's usual answer; true means the response is
  // already filled in. The granted scopes here do not include the app folder, though tokens are
  // issued, so the flow has to revoke the grant once and keep nothing.
  drive.intercept([](const drivetest::Request& request, httplib::Response& response) {
    if (request.path != "/token") return false;
    response.set_content(
        R"({"access_token":"a","refresh_token":"r","expires_in":3600,"scope":"openid  email"})",
        "application/json");
    return true;
  });
  start();
  EXPECT_TRUE(GoogleSignIn::handleRedirect(redirect("state=" + state() + "&code=c")));
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  try {
    std::rethrow_exception(result->outcome);
  } catch (const SyncProviderError& error) {
    EXPECT_EQ(error, SyncProviderError::accountUnavailable(GoogleSignIn::scopeMissing));
  }
  EXPECT_FALSE(authorizer->isSignedIn());
  EXPECT_EQ(drive.revocations(), 1);
}

TEST_F(GoogleSignInTest, AFailedExchangeNamesNoSecret) {
  drive.failNext(
      1, [](const drivetest::Request& request) { return request.path == "/token"; }, 400,
      R"({"error":"invalid_grant"})");
  start();
  EXPECT_TRUE(GoogleSignIn::handleRedirect(redirect("state=" + state() + "&code=secret-code")));
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  try {
    std::rethrow_exception(result->outcome);
  } catch (const SyncProviderError& error) {
    // The whole message is compared, so the code from the redirect showing up in it would fail the
    // test.
    EXPECT_EQ(error,
              SyncProviderError::accountUnavailable("Google sign-in failed: token exchange invalid_grant"));
  }
}

// The desktop hands the redirect to its scheme handler, which passes it to the running instance.
TEST_F(GoogleSignInTest, XdgOpenOfTheRedirectReachesTheRunningInstance) {
  // A nonzero result also covers a shell that could not be started, which QProcess reports as a
  // negative number.
  if (QProcess::execute("sh", {"-c", "command -v xdg-open && command -v socat"}) != 0) {
    GTEST_SKIP() << missingPackage("xdg-utils socat", "xdg-open or socat is not installed");
  }
  TemporaryDirectory home("cvl-xdg");
  const auto socket = home / "instance";
  SingleInstance instance(QString::fromStdString(socket.string()));
  // Listening starts before xdg-open runs, so the socket exists when the handler connects.
  ASSERT_TRUE(instance.listen());
  QObject::connect(&instance, &SingleInstance::urlsReceived, [](const QStringList& urls) {
    for (const auto& url : urls) GoogleSignIn::handleRedirect(url.toStdString());
  });
  // The handler stands in for a second start of the application: it hands the URL to the instance.
  const auto forward = home.writeFile(
      "forward", "#!/bin/sh\nprintf '%s\\n\\n' \"$1\" | socat -t5 - UNIX-CONNECT:" + socket.string() + "\n",
      std::filesystem::perms::owner_all);
  // "%u" is replaced by the URL being opened. The file name has to match the entry in
  // mimeapps.list, and both must name the same scheme.
  home.writeFile("data/applications/cvl-test-handler.desktop",
                 "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + forward.string() + " %u\n" +
                     "MimeType=x-scheme-handler/" + scheme + ";\nNoDisplay=true\n");
  home.writeFile("config/mimeapps.list", std::string("[Default Applications]\nx-scheme-handler/") + scheme +
                                             "=cvl-test-handler.desktop\n");

  start();
  QProcess open;
  auto environment = QProcessEnvironment::systemEnvironment();
  // Data and configuration lookups go to the temporary directory, so handlers installed on the
  // machine neither interfere nor get changed. The rest of the environment is kept, so the
  // programs are still found.
  environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
  environment.insert("XDG_DATA_DIRS", QString::fromStdString((home / "data").string()));
  // xdg-open asks the scheme handlers only in a graphical session; the handler needs no display.
  environment.insert("DISPLAY", ":cvl-test");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("XDG_CURRENT_DESKTOP", "");
  open.setProcessEnvironment(environment);
  // Started without blocking: the instance's socket is served by this thread's event loop, which
  // waitFor keeps running. Waiting for the process here could stall the handler.
  open.start("xdg-open", {QString::fromStdString(redirect("state=" + state() + "&code=4%2Fxdg"))});
  ASSERT_TRUE(waitFor([&] { return finished(); }));
  EXPECT_FALSE(result->outcome);
  EXPECT_TRUE(authorizer->isSignedIn());
  // Destroying a QProcess that is still running kills the program, so it gets time to end by
  // itself.
  open.waitForFinished(10000);
}

}  // namespace
}  // namespace cvl
