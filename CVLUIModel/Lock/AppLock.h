#pragma once

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/AppSettings.h"
#include "CVLUIModel/Lock/AppLockMachine.h"
#include "CVLUIModel/Lock/AppLocking.h"
#include "CVLUIModel/Lock/DeviceAuthenticating.h"
#include "CVLUIModel/Lock/PINVault.h"

namespace cvl {

// The one app lock: the only way to lock and unlock. Main thread only. It follows the lock
// settings, polls for inactivity while a deadline exists, and unlocks with device-owner
// authentication or the app PIN.
class AppLock : public AppLocking {
  Q_OBJECT

 public:
  using Clock = std::function<Date()>;
  static constexpr std::chrono::milliseconds checkInterval{5000};

  AppLock(PINVault vault, std::shared_ptr<DeviceAuthenticating> authenticator, const AppSettings& settings,
          Clock now = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);

  bool isLocked() const override { return isLocked_; }
  bool isAuthenticating() const { return isAuthenticating_; }
  const std::optional<std::string>& message() const { return message_; }
  bool pinAvailable() const { return pinAvailable_; }
  bool isEnabled() const { return machine_.isEnabled; }
  const AppLockMachine& machine() const { return machine_; }
  const PINVault& vault() const { return vault_; }
  void setVault(PINVault vault) { vault_ = std::move(vault); }
  const std::shared_ptr<DeviceAuthenticating>& authenticator() const { return authenticator_; }
  bool canAuthenticate() const { return authenticator_ && authenticator_->canAuthenticate(); }
  // Whether the inactivity poll runs.
  bool isPolling() const { return timer_.isActive(); }

  void apply(const AppSettings& settings);
  void refresh();
  void checkInactivity();
  void recordActivity() override;
  void lockForSystemEvent(AppLockReason reason) override;
  void lockNow();
  void didEnterBackground();
  void didBecomeActive();

  // Both unlock attempts are ignored while unlocked or while another attempt runs; `done` is
  // called when the attempt has ended, not for an ignored one.
  void unlockWithDevice(const std::string& reason, std::function<void()> done = {});
  // The result is none when the entry was not examined or the check failed with an error.
  void submitPIN(const std::string& pin, std::function<void(std::optional<PINVerification>)> done = {});
  double pinRetryDelay() const;

  // Asks the device owner: the system authentication where the device offers it, else the
  // current app PIN when one is set or may be, else an explicit confirmation. Never success
  // unasked; without a way to ask, unavailable. Only the owner's own Cancel answers cancelled; a
  // refused password or PIN answers failed with the sentence to show.
  void confirmDeviceOwner(const std::string& reason, std::function<void(DeviceAuthResult)> answer);
  // Makes keys held in the TPM that ask for their owner ask through confirmDeviceOwner; the
  // signing worker waits for the answer (a lock that is gone answers no).
  void confirmTPMKeyUse();
  // Installed by the window: the PIN field for `confirmDeviceOwner` (none when cancelled) and
  // the yes-or-no question.
  std::function<void(const std::string& reason, std::function<void(std::optional<std::string>)> answer)> askPIN;
  std::function<void(const std::string& reason, std::function<void(bool)> answer)> askConfirmation;

  // A wait as the lock screen writes it: "30 sec", "2 min, 5 sec".
  static std::string durationText(double seconds);

 signals:
  void isAuthenticatingChanged();
  void messageChanged();
  void pinAvailableChanged();

 private:
  void setAuthenticating(bool value);
  void setMessage(std::optional<std::string> message);
  void updatePINAvailable(const AppSettings& settings);
  void setPINAvailable(bool available);
  void unlockNow();
  void scheduleTimer();

  PINVault vault_;
  std::shared_ptr<DeviceAuthenticating> authenticator_;
  Clock now_;
  AppLockMachine machine_;
  bool isLocked_ = false;
  bool isAuthenticating_ = false;
  std::optional<std::string> message_;
  bool pinAvailable_ = false;
  // False while the store's answer to whether a PIN is set is pending or failed.
  bool pinKnown_ = true;
  std::uint64_t pinCheck_ = 0;
  QTimer timer_;
};

}  // namespace cvl
