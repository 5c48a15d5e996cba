#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CVLSSH/Transport/SecurityKeyInteraction.h"

namespace cvl {

// Drives a key without a user: every PIN request gets the same answer and the
// prompts are only recorded.
class SilentSecurityKeyInteraction : public SecurityKeyInteraction {
 public:
  explicit SilentSecurityKeyInteraction(std::optional<std::string> pin) {
    if (pin) pin_ = SecretBytes(std::string_view(*pin));
  }

  void showPrompt(SecurityKeyPrompt prompt, const std::string& keyName) override;
  std::optional<SecretBytes> requestPIN(const std::string& keyName, std::optional<int> retriesLeft) override;
  void dismissPrompt() override {}
  bool isCancelled() const override { return false; }

  std::vector<SecurityKeyPrompt> recordedPrompts() const;

 private:
  std::optional<SecretBytes> pin_;
  mutable std::mutex lock_;
  std::vector<SecurityKeyPrompt> prompts_;
};

}  // namespace cvl
