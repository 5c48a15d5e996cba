#include "CVLUIModel/Lock/AppLock.h"

#include <cmath>

#include "CVLBase/Concurrency/AnswerBox.h"
#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

std::optional<double> timeoutOf(const AppSettings& settings) {
  if (!settings.autoLockMinutes) return std::nullopt;
  return static_cast<double>(*settings.autoLockMinutes) * 60;
}

}  // namespace

AppLock::AppLock(PINVault vault, std::shared_ptr<DeviceAuthenticating> authenticator, const AppSettings& settings,
                 Clock now, QObject* parent)
    : AppLocking(parent),
      vault_(std::move(vault)),
      authenticator_(std::move(authenticator)),
      now_(std::move(now)),
      machine_(settings.appLockEnabled, timeoutOf(settings), settings.lockOnBackground, now_()) {
  isLocked_ = machine_.isLocked();
  updatePINAvailable(settings);
  timer_.setInterval(checkInterval);
  connect(&timer_, &QTimer::timeout, this, &AppLock::checkInactivity);
}

void AppLock::updatePINAvailable(const AppSettings& settings) {
  const auto check = ++pinCheck_;
  pinKnown_ = !settings.pinEnabled;
  if (!settings.pinEnabled) return setPINAvailable(false);
  // Whether a PIN is stored is a secret-store read: asked on a worker, the latest ask wins.
  Task::run([vault = vault_] { return vault.hasPIN(); },
            [self = QPointer<AppLock>(this), check](TaskResult<bool> result) {
              if (!self || check != self->pinCheck_) return;
              self->pinKnown_ = result.hasValue();
              self->setPINAvailable(result.hasValue() && result.value());
            });
}

void AppLock::setPINAvailable(bool available) {
  if (available == pinAvailable_) return;
  pinAvailable_ = available;
  emit pinAvailableChanged();
}

void AppLock::setAuthenticating(bool value) {
  if (value == isAuthenticating_) return;
  isAuthenticating_ = value;
  emit isAuthenticatingChanged();
}

void AppLock::setMessage(std::optional<std::string> message) {
  if (message == message_) return;
  message_ = std::move(message);
  emit messageChanged();
}

void AppLock::apply(const AppSettings& settings) {
  machine_.configure(settings.appLockEnabled, timeoutOf(settings), settings.lockOnBackground, now_());
  updatePINAvailable(settings);
  refresh();
}

void AppLock::refresh() {
  const bool locked = machine_.isLocked();
  if (locked != isLocked_) {
    isLocked_ = locked;
    // Focus goes first, so the lock screens that appear next can take it.
    if (locked && onLock) onLock();
    emit isLockedChanged();
  }
  scheduleTimer();
}

void AppLock::scheduleTimer() {
  if (!machine_.nextDeadline()) {
    timer_.stop();
    return;
  }
  // A running poll reads the machine afresh on each pass.
  if (!timer_.isActive()) timer_.start();
}

void AppLock::checkInactivity() {
  machine_.checkInactivity(now_());
  refresh();
}

void AppLock::recordActivity() { machine_.recordActivity(now_()); }

void AppLock::lockForSystemEvent(AppLockReason reason) {
  machine_.lockForSystemEvent(reason);
  refresh();
}

void AppLock::lockNow() {
  machine_.lock(AppLockReason::manual);
  refresh();
}

void AppLock::didEnterBackground() {
  machine_.didEnterBackground(now_());
  refresh();
}

void AppLock::didBecomeActive() {
  machine_.didBecomeActive(now_());
  refresh();
}

void AppLock::unlockNow() {
  machine_.unlock(now_());
  setMessage(std::nullopt);
  refresh();
}

void AppLock::unlockWithDevice(const std::string& reason, std::function<void()> done) {
  if (!isLocked_ || isAuthenticating_) return;
  setAuthenticating(true);
  if (!authenticator_) {
    setMessage(uiText("The login password cannot be checked on this computer. Use the app PIN."));
    setAuthenticating(false);
    if (done) done();
    return;
  }
  QPointer<AppLock> self(this);
  authenticator_->authenticate(reason, [self, done = std::move(done)](DeviceAuthResult result) {
    if (!self) return;
    switch (result.kind) {
      case DeviceAuthResult::Case::success:
        self->unlockNow();
        break;
      case DeviceAuthResult::Case::unavailable:
        self->setMessage(uiText("The login password cannot be checked on this computer. Use the app PIN."));
        break;
      case DeviceAuthResult::Case::failed:
        self->setMessage(result.message.empty() ? uiText("Authentication failed.") : result.message);
        break;
      case DeviceAuthResult::Case::cancelled:
        break;
    }
    self->setAuthenticating(false);
    if (done) done();
  });
}

void AppLock::submitPIN(const std::string& pin, std::function<void(std::optional<PINVerification>)> done) {
  if (!isLocked_ || !pinAvailable_ || isAuthenticating_) return;
  setAuthenticating(true);
  const Date now = now_();
  QPointer<AppLock> self(this);
  Task::run([vault = vault_, pin, now] { return vault.verify(pin, now); },
            [self, done = std::move(done)](TaskResult<PINVerification> result) mutable {
              if (!self) return;
              std::optional<PINVerification> verification;
              if (!result.hasValue()) {
                self->setMessage(ErrorText::message(result.error()));
              } else {
                verification = result.value();
                switch (verification->kind) {
                  case PINVerification::Case::wrong:
                    self->setMessage(verification->delay > 0
                                         ? uiText("Wrong PIN. Try again in %1.", {durationText(verification->delay)})
                                         : uiText("Wrong PIN."));
                    break;
                  case PINVerification::Case::lockedOut:
                    self->setMessage(
                        uiText("Too many wrong PINs. Try again in %1.", {durationText(verification->delay)}));
                    break;
                  case PINVerification::Case::success:
                    self->unlockNow();
                    break;
                }
              }
              self->setAuthenticating(false);
              if (done) done(verification);
            });
}

double AppLock::pinRetryDelay() const { return vault_.remainingDelay(now_()); }

void AppLock::confirmDeviceOwner(const std::string& reason, std::function<void(DeviceAuthResult)> answer) {
  if (canAuthenticate()) {
    authenticator_->authenticate(reason, std::move(answer));
    return;
  }
  // Until the store has answered whether a PIN is set, one may be: only the PIN confirms then.
  const bool pinMayBeSet = pinAvailable_ || !pinKnown_;
  if (pinMayBeSet && askPIN) {
    QPointer<AppLock> self(this);
    askPIN(reason, [self, answer = std::move(answer)](std::optional<std::string> pin) mutable {
      if (!self || !pin) {
        answer(DeviceAuthResult::cancelled());
        return;
      }
      Task::run([vault = self->vault_, pin = *pin, now = self->now_()] { return vault.verify(pin, now); },
                [answer = std::move(answer)](TaskResult<PINVerification> result) {
                  if (!result.hasValue())
                    return answer(DeviceAuthResult::failed(ErrorText::message(result.error())));
                  const auto& verification = result.value();
                  switch (verification.kind) {
                    case PINVerification::Case::success:
                      return answer(DeviceAuthResult::success());
                    case PINVerification::Case::wrong:
                      return answer(DeviceAuthResult::failed(uiText("Wrong PIN.")));
                    case PINVerification::Case::lockedOut:
                      return answer(DeviceAuthResult::failed(uiText("Too many wrong PINs. Try again in %1.",
                                                                    {durationText(verification.delay)})));
                  }
                });
    });
    return;
  }
  if (!pinMayBeSet && askConfirmation) {
    askConfirmation(reason, [answer = std::move(answer)](bool yes) {
      answer(yes ? DeviceAuthResult::success() : DeviceAuthResult::cancelled());
    });
    return;
  }
  answer(DeviceAuthResult::unavailable());
}

void AppLock::confirmTPMKeyUse() {
  using Answer = DeviceOwnerConfirmation::Answer;
  DeviceOwnerConfirmation::install([lock = QPointer<AppLock>(this)](const std::string& reason,
                                                                    std::stop_token stop) {
    auto answer = std::make_shared<AnswerBox<Answer>>(Answer::cancelled);
    MainExecutor::post([lock, reason, answer] {
      if (!lock) {
        answer->cancel();
        return;
      }
      lock->confirmDeviceOwner(reason, [answer](const DeviceAuthResult& result) {
        using Case = DeviceAuthResult::Case;
        answer->resolve(result.kind == Case::success     ? Answer::confirmed
                        : result.kind == Case::cancelled ? Answer::cancelled
                                                         : Answer::refused);
      });
    });
    return answer->wait(std::move(stop));
  });
}

std::string AppLock::durationText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::max(1.0, std::ceil(seconds)));
  if (seconds < 60) return uiText("%1 sec", {std::to_string(whole)});
  const auto minutes = whole / 60;
  const auto rest = whole % 60;
  if (rest == 0) return uiText("%1 min", {std::to_string(minutes)});
  return uiText("%1 min, %2 sec", {std::to_string(minutes), std::to_string(rest)});
}

}  // namespace cvl
