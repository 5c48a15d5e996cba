/*
 * Runs the browser sign-in as a chain of callbacks. signIn parks one Flow in a static slot and
 * opens the page, handleRedirect takes it out when the URL arrives, one background task exchanges
 * the code and a second one, in store, saves the tokens. Whoever takes a flow out of the slot also
 * takes over its completion, which keeps it from being called twice. The slot has no lock; signIn,
 * cancel and handleRedirect assert the main thread instead.
 */
#include "CVLUIModel/Sync/GoogleSignIn.h"

#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <sstream>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/System/Log.h"
#include "CVLSync/Providers/SyncProviderError.h"

namespace cvl {

namespace {

// One sign-in attempt. Shared ownership keeps it alive through the background tasks after the slot
// has been cleared.
struct Flow {
  GoogleAuthorizationRequest request;
  std::shared_ptr<GoogleAuthorizer> authorizer;
  GoogleSignIn::Completion completion;
};

std::shared_ptr<Flow>& pendingFlow() {
  static std::shared_ptr<Flow> flow;
  return flow;
}

const Log& log() {
  static const Log logger("google-signin");
  return logger;
}

// Posted rather than called directly, so callers of signIn and cancel need not expect the
// completion in the middle of their call.
void complete(const std::shared_ptr<Flow>& flow, std::exception_ptr error) {
  MainExecutor::shared()->post([flow, error] { flow->completion(error); });
}

// The flow ended without tokens. Only the error's own description is logged.
void fail(const std::shared_ptr<Flow>& flow, const GoogleAuthorizationError& error) {
  log().error(std::string("Google sign-in failed: ") + error.what());
  if (error.errorCase() == GoogleAuthorizationError::Case::cancelled) {
    complete(flow, std::make_exception_ptr(SignInCancelled()));
  } else {
    complete(flow, std::make_exception_ptr(SyncProviderError::accountUnavailable(
                       std::string("Google sign-in failed: ") + error.what())));
  }
}

// Compares whole words between white space: "a.file b" grants "b" but not "a".
bool grantsScope(const std::string& granted, const std::string& scope) {
  std::istringstream pieces(granted);
  std::string piece;
  while (pieces >> piece) {
    if (piece == scope) return true;
  }
  return false;
}

// Stores the tokens and checks the granted scopes, off the UI thread.
void store(const std::shared_ptr<Flow>& flow, const GoogleSignInTokens& tokens, const std::string& scope) {
  Task::run(
      [flow, tokens, scope] {
        // Stored before the scope is looked at, because revoke takes no tokens and works on what
        // the authorizer holds. An answer that names no scope is accepted as it is.
        flow->authorizer->storeSignIn(tokens.refresh, tokens.access, tokens.expiresAt);
        if (tokens.scope && !grantsScope(*tokens.scope, scope)) {
          flow->authorizer->revoke();
          throw SyncProviderError::accountUnavailable(GoogleSignIn::scopeMissing);
        }
      },
      [flow](TaskResult<void> result) { flow->completion(result.error()); });
}

}  // namespace

GoogleSignIn::Environment& GoogleSignIn::environment() {
  static Environment value;
  return value;
}

bool GoogleSignIn::Environment::openWithXdgOpen(const std::string& url) {
  return QProcess::startDetached("xdg-open", {QString::fromStdString(url)});
}

bool GoogleSignIn::Environment::hasVisibleWindow() {
  if (QGuiApplication::focusWindow()) return true;
  for (const auto* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) return true;
  }
  return false;
}

bool GoogleSignIn::hasPendingFlow() { return pendingFlow() != nullptr; }

void GoogleSignIn::cancel() {
  assertMainThread();
  // With the slot emptied, a redirect that still arrives finds no flow and handleRedirect returns
  // false.
  if (auto flow = std::exchange(pendingFlow(), nullptr)) complete(flow, std::make_exception_ptr(SignInCancelled()));
}

void GoogleSignIn::signIn(std::shared_ptr<GoogleAuthorizer> authorizer, Completion completion) {
  assertMainThread();
  const auto& env = environment();
  auto flow = std::make_shared<Flow>(
      Flow{GoogleAuthorizationRequest(env.clientID, env.redirectURI, env.scope, env.endpoints),
           std::move(authorizer), std::move(completion)});
  // This refusal and the next come before the slot is touched, so an earlier flow waiting for its
  // redirect goes on.
  if (!env.hasWindow()) {
    complete(flow, std::make_exception_ptr(SyncProviderError::accountUnavailable(noWindow)));
    return;
  }
  if (env.clientID.empty()) {
    fail(flow, GoogleAuthorizationError::failed("no OAuth client identifier is configured"));
    return;
  }
  log().notice("Google sign-in: presenting the authentication session");
  // The browser cannot be told to close an earlier page, so the flow it belonged to ends here.
  if (auto replaced = std::exchange(pendingFlow(), flow))
    complete(replaced, std::make_exception_ptr(SignInCancelled()));
  if (!env.openBrowser(flow->request.url())) {
    // Without this, hasPendingFlow would go on reporting a flow whose completion has already been
    // given the failure.
    pendingFlow().reset();
    fail(flow, GoogleAuthorizationError::failed("could not open the web browser"));
  }
}

bool GoogleSignIn::handleRedirect(const std::string& url) {
  assertMainThread();
  const auto& env = environment();
  const auto colon = url.find(':');
  // The scheme is what stands before the first colon: "app:/back?code=1" gives "app". An empty
  // configured scheme is refused, as a URL such as ":x" would match it.
  if (colon == std::string::npos || url.substr(0, colon) != env.redirectScheme ||
      env.redirectScheme.empty()) {
    return false;
  }
  const auto flow = pendingFlow();
  if (!flow) return false;
  std::optional<std::string> code;
  try {
    // No code means the URL is not this request's answer, and the flow stays pending. An exception
    // ends the flow, yet the URL counts as handled.
    code = flow->request.code(url);
    if (!code) return false;
  } catch (const GoogleAuthorizationError& error) {
    pendingFlow().reset();
    fail(flow, error);
    return true;
  }
  // From here a second delivery of the same URL is refused, and cancel no longer reaches this
  // flow.
  pendingFlow().reset();
  // An aliasing pointer: it points at the session but shares ownership of the authorizer, which
  // therefore lives until the exchange is over.
  auto session = std::shared_ptr<URLSession>(flow->authorizer, &flow->authorizer->session());
  Task::run(
      [flow, session, code = *code] {
        return flow->request.exchange(code, *session, std::chrono::system_clock::now());
      },
      [flow, scope = env.scope](TaskResult<GoogleSignInTokens> result) {
        try {
          const auto tokens = result.value();
          log().notice("Google sign-in succeeded");
          store(flow, tokens, scope);
        } catch (const GoogleAuthorizationError& error) {
          fail(flow, error);
        } catch (...) {
          flow->completion(std::current_exception());
        }
      });
  return true;
}

}  // namespace cvl
