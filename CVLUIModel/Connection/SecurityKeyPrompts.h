#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SecurityKeyInteraction.h"

namespace cvl {

// The one security-key prompt state of the application: the instruction shown for the key
// in use and the PIN request waiting for the user. Main thread only.
class SecurityKeyPrompts : public QObject {
  Q_OBJECT

 public:
  struct Instruction {
    SecurityKeyPrompt prompt = SecurityKeyPrompt::working;
    std::string keyName;
    bool operator==(const Instruction&) const = default;
  };

  using PINAnswer = std::function<void(std::optional<SecretBytes>)>;

  struct PINRequest {
    UUID id;
    std::string keyName;
    std::optional<int> retriesLeft;
    // Called exactly once: with the PIN, or with nothing when the request ends without one.
    PINAnswer answer;
  };

  // The application's SecurityKeyInteraction: callable from any thread, it reaches the state
  // through the main executor.
  class Bridge final : public SecurityKeyInteraction {
   public:
    static const std::shared_ptr<Bridge>& shared();

    void showPrompt(SecurityKeyPrompt prompt, const std::string& keyName) override;
    // Blocks its worker until the user answers, a newer request replaces this one, or the
    // prompt is dismissed or cancelled.
    std::optional<SecretBytes> requestPIN(const std::string& keyName,
                                          std::optional<int> retriesLeft) override;
    void dismissPrompt() override;
    bool isCancelled() const override;

   private:
    friend class SecurityKeyPrompts;
    void setCancelled(bool value);

    mutable std::mutex mutex_;
    bool cancelled_ = false;
  };

  static SecurityKeyPrompts& shared();

  const std::optional<Instruction>& instruction() const { return instruction_; }
  const std::optional<PINRequest>& pinRequest() const { return pinRequest_; }
  void setInstruction(std::optional<Instruction> value);

  void presentPIN(const std::string& keyName, std::optional<int> retriesLeft, PINAnswer answer);
  void answerPIN(std::optional<SecretBytes> pin);
  void dismiss();
  // The user's cancel: recorded for the FIDO2 code, everything hidden, a pending PIN request
  // answered with nothing.
  void cancel();

 signals:
  void instructionChanged();
  void pinRequestChanged();

 private:
  void clearPINRequest(std::optional<SecretBytes> pin);

  std::optional<Instruction> instruction_;
  std::optional<PINRequest> pinRequest_;
};

// Security-key operations of the application: USB keys, prompts through the bridge.
SecurityKeyClient standardSecurityKeyClient();

}  // namespace cvl
