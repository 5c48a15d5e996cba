/*
 * Words the errors of forwarding drafts and host environments for the user, and defines a matcher
 * for each of the two error types that ties it to its message function. Both functions switch on
 * the error's case and build the text through uiText, with names and limits passed as arguments
 * for placeholders such as %1.
 */
#include <string>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLUIModel/Hosts/PortForwardDraft.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

using errortext::quoted;

std::string ErrorText::portForwardDraftMessage(const PortForwardDraftError& error) {
  using Case = PortForwardDraftError::Case;
  // There is no default branch, so a compiler that checks enum switches can point out a newly
  // added case. The return after the switch serves a value that matches none, with the error's own
  // text.
  switch (error.errorCase()) {
    case Case::invalidBindPort:
      // The bounds in these sentences are literal text, so they must be changed along with the
      // port rules they describe. Zero is offered for listening but not for a destination.
      return uiText("The listening port must be a number from 0 to 65535 (0 picks a free port).");
    case Case::invalidBindAddress:
      return uiText("Enter a listening address without spaces, such as 127.0.0.1.");
    case Case::missingDestination:
      return uiText("Enter the destination address and port.");
    case Case::invalidDestination:
      return uiText("The destination address must not contain spaces.");
    case Case::invalidDestinationPort:
      return uiText("The destination port must be a number from 1 to 65535.");
  }
  return error.what();
}

std::string ErrorText::environmentMessage(const HostEnvironment::Problem& problem) {
  const auto& name = problem.name();
  switch (problem.problemCase()) {
    case HostEnvironment::Problem::Case::invalidName:
      return uiText("%1 is not a valid variable name. Use letters, digits and _, not starting with a digit.",
                    {quoted(name)});
    case HostEnvironment::Problem::Case::nameTooLong:
      // The name is too long to show whole, so its first 32 characters and an ellipsis stand in
      // for it, placed inside the quotes.
      return uiText("The variable name %1 is too long.", {quoted(Text::prefixCharacters(name, 32) + "…")});
    case HostEnvironment::Problem::Case::duplicateName:
      return uiText("The variable %1 is set more than once.", {quoted(name)});
    case HostEnvironment::Problem::Case::valueTooLong:
      return uiText("The value of %1 is too long.", {quoted(name)});
    case HostEnvironment::Problem::Case::controlCharacterInValue:
      return uiText("The value of %1 contains a line break or control character.", {quoted(name)});
    case HostEnvironment::Problem::Case::emptyName:
      return uiText("Enter a name for each environment variable.");
    case HostEnvironment::Problem::Case::tooMany:
      // The number comes from the constant, so the sentence follows a changed limit.
      return uiText("A host can have at most %1 environment variables.",
                    {std::to_string(HostEnvironment::maxVariables)});
  }
  return problem.what();
}

const errortext::Matcher errortext::portForwardDraftError =
    matching<PortForwardDraftError, ErrorText::portForwardDraftMessage>;
const errortext::Matcher errortext::environmentProblem =
    matching<HostEnvironment::Problem, ErrorText::environmentMessage>;

}  // namespace cvl
