/*
 * Turns a tunnel error into text for the user: localized wording for two cases, and the
 * exception's own what() text for anything else.
 */
#include "CVLUI/Session/TunnelManager.h"
#include "CVLUI/Text/ErrorText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

std::string ErrorText::tunnelMessage(const TunnelError& error) {
  switch (error.errorCase()) {
    case TunnelError::Case::invalidRule:
      return uiText("This forwarding rule is incomplete or not supported by this version.");
    case TunnelError::Case::notConnected:
      return uiText("The session is not connected.");
  }
  return error.what();
}

}  // namespace cvl
