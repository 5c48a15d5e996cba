/*
 * Turns the case of a rejected port-forward draft into the sentence the user reads.
 */
#include <string>

#include "CVLUI/Hosts/PortForwardDraft.h"
#include "CVLUI/Text/ErrorText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

std::string ErrorText::portForwardDraftMessage(const PortForwardDraftError& error) {
  using Case = PortForwardDraftError::Case;
  switch (error.errorCase()) {
    case Case::invalidBindPort:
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
  // Reached when no case above matches. The switch has no default label, so compilers that check
  // enum switches can warn about a newly added case; until it has a sentence, the error's own text
  // is returned.
  return error.what();
}

}  // namespace cvl
