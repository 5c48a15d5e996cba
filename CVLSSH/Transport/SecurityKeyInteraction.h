#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// Instructions shown while a security-key operation runs.
enum class SecurityKeyPrompt { insertKey, touchKey, holdNearReader, working };

namespace SecurityKeySupport {
// The ways a key can be reached; only `usb` is in use here.
enum class Transport { usb, nfc };
}  // namespace SecurityKeySupport

// How security-key code reaches the user. Implementations accept calls from any
// thread; only `requestPIN` may wait for the user.
class SecurityKeyInteraction {
 public:
  virtual ~SecurityKeyInteraction() = default;

  // Shows the instruction for the named key, replacing the one shown before; never blocks.
  virtual void showPrompt(SecurityKeyPrompt prompt, const std::string& keyName) = 0;
  // Asks for the key's PIN; nothing (or an empty PIN) means the user declined.
  virtual std::optional<SecretBytes> requestPIN(const std::string& keyName,
                                                std::optional<int> retriesLeft) = 0;
  // The operation is over: remove any instruction and forget its cancellation.
  virtual void dismissPrompt() = 0;
  // True once the user has cancelled the operation in progress; cheap and non-blocking.
  virtual bool isCancelled() const = 0;
};

// The texts of an NFC reader sheet, filled by the user interface.
struct NFCSheetMessages {
  std::string hold;
  std::string success;
  std::string failure;

  bool operator==(const NFCSheetMessages&) const = default;
};

}  // namespace cvl
