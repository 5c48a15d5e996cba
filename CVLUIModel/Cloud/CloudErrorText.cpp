/*
 * Turns failures of cloud accounts and cloud imports into sentences for the user. An exception is
 * first sorted by its dynamic type: provider errors go to cloudProviderMessage, which words them
 * by kind and hands a denied action to missingPermissionMessage, two kinds of import error get a
 * text of their own, and the rest falls to the general message(). cloudImportMessage reuses the
 * provider wording to join the errors of several scopes into one note.
 */
#include <string>

#include "CVLBase/Text/Text.h"
#include "CVLCloud/Provider/CloudProviderError.h"
#include "CVLCore/Cloud/CloudImportError.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

std::string ErrorText::cloudAccountMessage(const std::exception& error) {
  if (const auto* provider = dynamic_cast<const CloudProviderError*>(&error))
    return cloudProviderMessage(*provider);
  // An import error of another kind leaves the switch without a return and reaches message()
  // below, as an unrelated exception does.
  if (const auto* import = dynamic_cast<const CloudImportError*>(&error)) {
    switch (import->kind()) {
      case CloudImportError::Case::accountNotFound:
        return uiText("This cloud account no longer exists.");
      case CloudImportError::Case::invalidAccount:
        return uiText("The account settings are not valid.");
    }
  }
  return message(error);
}

// Rethrows the held exception to recover its type, so both overloads word the same error alike.
// The pointer must not be null, since rethrowing a null one is undefined behaviour.
std::string ErrorText::cloudAccountMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return cloudAccountMessage(caught);
  } catch (...) {
    return message(error);
  }
}

// The prefix alone picks the provider: "ec2:DescribeInstances" gets the AWS text, and an action
// with neither prefix, even an empty one, is worded as a DigitalOcean scope.
std::string ErrorText::missingPermissionMessage(const std::string& action) {
  if (Text::hasPrefix(action, "ec2:")) {
    return uiText(
        "AWS denied %1. Allow this action in the IAM policy of the access key's user or role (the AWS "
        "managed "
        "policy AmazonEC2ReadOnlyAccess includes it).",
        {action});
  }
  if (Text::hasPrefix(action, "Microsoft.")) {
    return uiText(
        "Azure denied %1. Assign the Reader role to the service principal on the subscription or "
        "resource group.",
        {action});
  }
  return uiText(
      "The DigitalOcean token lacks the %1 scope. Use a read-only token, or a custom token with this scope.",
      {action});
}

std::string ErrorText::cloudProviderMessage(const CloudProviderError& error) {
  using Case = CloudProviderError::Case;
  switch (error.kind()) {
    case Case::invalidCredentials:
      return uiText("The provider rejected the credentials. Check them and that they are still active. (%1)",
                    {error.detail()});
    case Case::missingPermission:
      return missingPermissionMessage(error.action());
    case Case::scopeUnavailable:
      return uiText("%1 cannot be used: %2", {error.scope(), error.detail()});
    case Case::network:
      return uiText("Could not reach the provider: %1", {error.detail()});
    case Case::http:
      return uiText("The provider answered with an error (HTTP %1): %2",
                    {std::to_string(error.status()), error.detail()});
    case Case::malformedResponse:
      return uiText("The provider sent an answer CorvelSSH does not understand.");
    case Case::unsupportedProvider:
      return uiText("This account was added by a newer version of CorvelSSH. Update the app to refresh it.");
    case Case::missingCredentials:
      return uiText("Enter all the credentials of this account.");
    case Case::throttled:
      return uiText("The provider is limiting requests. Try again in a minute.");
  }
  return message(error);
}

// The map iterates in key order, so the lines come sorted by scope. The newline goes in before
// every line but the first, which leaves none at the end.
std::optional<std::string> ErrorText::cloudImportMessage(
    const std::map<std::string, CloudProviderError>& scopeErrors) {
  if (scopeErrors.empty()) return std::nullopt;
  std::string note;
  for (const auto& [scope, error] : scopeErrors) {
    if (!note.empty()) note += '\n';
    note += uiText("%1 was skipped: %2", {scope, cloudProviderMessage(error)});
  }
  return note;
}

}  // namespace cvl
