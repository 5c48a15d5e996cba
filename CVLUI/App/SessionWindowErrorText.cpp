/*
 * Words tunnel errors for the user: each case in the switch has its own translated sentence, and
 * any other falls back to what().
 */
#include "CVLUI/App/ErrorText.h"
#include "CVLUI/App/UIText.h"
#include "CVLUI/Session/TunnelManager.h"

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
