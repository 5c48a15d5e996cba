#include "CVLSSH/Transport/SilentSecurityKeyInteraction.h"

namespace cvl {

void SilentSecurityKeyInteraction::showPrompt(SecurityKeyPrompt prompt, const std::string&) {
  std::lock_guard guard(lock_);
  prompts_.push_back(prompt);
}

std::optional<SecretBytes> SilentSecurityKeyInteraction::requestPIN(const std::string&, std::optional<int>) {
  return pin_;
}

std::vector<SecurityKeyPrompt> SilentSecurityKeyInteraction::recordedPrompts() const {
  std::lock_guard guard(lock_);
  return prompts_;
}

}  // namespace cvl
