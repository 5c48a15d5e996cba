#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "CVLBase/Core/Error.h"
#include "CVLSync/Providers/GoogleAuthorizationRequest.h"
#include "CVLSync/Providers/GoogleAuthorizer.h"

namespace cvl {

// The user cancelled the Google sign-in.
class SignInCancelled : public Error {
 public:
  SignInCancelled() : Error("SignInCancelled") {}
};

// The interactive Google sign-in: the authorization page opens in the user's browser, and the
// redirect comes back as a URL opened by the desktop (the application's scheme handler hands it
// to the running instance, which calls handleRedirect). Runs on the UI thread.
class GoogleSignIn {
 public:
  using Tokens = GoogleSignInTokens;
  // Called once on the UI thread: no error, SignInCancelled, SyncProviderError or the secret
  // store's error.
  using Completion = std::function<void(std::exception_ptr)>;

  struct Environment {
    std::string clientID = GoogleOAuthConfig::clientID();
    std::string redirectScheme = GoogleOAuthConfig::redirectScheme();
    std::string redirectURI = GoogleOAuthConfig::redirectURI();
    std::string scope = GoogleOAuthConfig::scope();
    GoogleOAuthConfig::Endpoints endpoints = GoogleOAuthConfig::endpoints();
    // Opens the page in the user's browser; false when none could be started.
    std::function<bool(const std::string& url)> openBrowser = openWithXdgOpen;
    // Whether a visible window of the application anchors the flow.
    std::function<bool()> hasWindow = hasVisibleWindow;

    static bool openWithXdgOpen(const std::string& url);
    static bool hasVisibleWindow();
  };
  // What the flow uses; tests point it at local peers.
  static Environment& environment();

  static void signIn(std::shared_ptr<GoogleAuthorizer> authorizer, Completion completion);
  // True when the URL was the redirect of the flow in progress and the flow took it.
  static bool handleRedirect(const std::string& url);
  static bool hasPendingFlow();
  // Ends the flow in progress with SignInCancelled; its redirect, should it still come, is refused.
  static void cancel();

  static constexpr const char* noWindow = "Open a CorvelSSH window to sign in to Google.";
  static constexpr const char* scopeMissing =
      "CorvelSSH needs access to its own Google Drive app folder. Sign in again and allow it.";
};

}  // namespace cvl
