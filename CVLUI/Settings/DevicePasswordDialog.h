#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLUIModel/Lock/DeviceAuthenticating.h"

namespace cvl {

// The window's questions to the device owner: the login password for device-owner
// authentication, and an explicit yes or no where the device cannot authenticate. Each opens
// over the application's active window, where the user is.
class DevicePasswordDialog {
 public:
  // A window-modal password field that says whose password it wants and what for, and that the
  // previous one was refused; the answer is none when cancelled.
  static void askPassword(QWidget* parent, const OwnerPasswordRequest& request,
                          std::function<void(std::optional<SecretBytes>)> answer);
  // The current app PIN, where the device cannot authenticate its owner; none when cancelled.
  static void askPIN(QWidget* parent, const std::string& reason, std::function<void(std::optional<SecretBytes>)> answer);
  // A confirmation whose default is to refuse.
  static void confirm(QWidget* parent, const std::string& reason, std::function<void(bool)> answer);
};

}  // namespace cvl
