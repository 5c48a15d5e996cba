#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSync/Service/SyncService.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Sync/SyncTimers.h"

namespace cvl::synctest {

// A monotonic clock the test moves; due sleeps fire in time order as it passes them.
class ManualSyncTimers final : public SyncTimers {
 public:
  double now() override { return now_; }
  std::function<void()> after(double seconds, std::function<void()> fire) override {
    auto timer = std::make_shared<Timer>(Timer{now_ + seconds, next_++, std::move(fire), false});
    timers_.push_back(timer);
    // Weak, as a real timer's handle: the sleeping activity owns its cancel function.
    return [weak = std::weak_ptr<Timer>(timer)] {
      if (auto timer = weak.lock()) timer->cancelled = true;
    };
  }
  // Moves the clock by `seconds`, firing each due sleep at its own time and settling after each.
  void advance(double seconds, const std::function<void()>& settle) {
    const double end = now_ + seconds;
    for (;;) {
      std::erase_if(timers_, [](const auto& timer) { return timer->cancelled; });
      auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
      });
      if (due == timers_.end() || (*due)->due > end) break;
      auto timer = *due;
      timers_.erase(due);
      now_ = std::max(now_, timer->due);
      timer->fire();
      settle();
    }
    now_ = end;
  }
  std::size_t pending() {
    std::erase_if(timers_, [](const auto& timer) { return timer->cancelled; });
    return timers_.size();
  }

 private:
  struct Timer {
    double due;
    std::uint64_t order;
    std::function<void()> fire;
    bool cancelled;
  };
  double now_ = 1000;
  std::uint64_t next_ = 0;
  std::vector<std::shared_ptr<Timer>> timers_;
};

// A service whose answers the test sets; every call is logged by name. Failing operations
// throw the error stored under their name.
class ScriptedService : public SyncAccountService {
 public:
  std::vector<std::string> calls;
  std::map<std::string, std::exception_ptr> failures;
  SyncStatus statusAnswer = SyncStatus::noRemoteVault;
  // Set by connectWithStoredKey and connectWithRecoveryCode, unset by deleteAllSyncedData.
  bool connected = false;
  std::vector<SyncDevice> deviceList;
  UUID thisID = UUID();
  RecoveryCode vaultCode = RecoveryCode::generate();
  // Account behaviour; `hasAccount` false makes it a plain service to the controller's checks.
  bool signedIn = true;
  std::exception_ptr signInError;
  // False: the sign-in keeps its completion, as a browser page the user left.
  bool answersSignIn = true;
  std::function<void(std::exception_ptr)> heldSignIn;
  int signInCancels = 0;
  std::atomic<int> signOuts{0};

  SyncStatus status() override {
    step("status");
    return statusAnswer;
  }
  RecoveryCode createVault() override {
    step("createVault");
    connected = true;
    return vaultCode;
  }
  void connectWithStoredKey() override {
    step("connectWithStoredKey");
    connected = true;
  }
  void connectWithRecoveryCode(const RecoveryCode& code) override {
    step("connectWithRecoveryCode");
    if (code.formatted() != vaultCode.formatted()) throw SyncError::wrongRecoveryCode();
    connected = true;
  }
  SyncReport syncAnswer;
  SyncReport sync() override {
    step("sync");
    return syncAnswer;
  }
  std::vector<SyncDevice> devices() override {
    step("devices");
    return deviceList;
  }
  SyncReport revokeDevice(const UUID& id) override {
    step("revokeDevice");
    if (id == thisID) throw SyncError::cannotRevokeThisDevice();
    for (auto& device : deviceList)
      if (device.id == id) device.revokedAt = Date::clock::now();
    return {};
  }
  std::uint64_t rotateVaultKey() override {
    step("rotateVaultKey");
    return 2;
  }
  void deleteAllSyncedData() override {
    step("deleteAllSyncedData");
    connected = false;
    deviceList.clear();
  }
  UUID thisDeviceID() override {
    step("thisDeviceID");
    return thisID;
  }
  bool isSignedIn() override { return signedIn; }
  void signIn(std::function<void(std::exception_ptr)> completion) override {
    calls.push_back("signIn");
    if (!answersSignIn) {
      heldSignIn = std::move(completion);
      return;
    }
    if (!signInError) signedIn = true;
    completion(signInError);
  }
  void cancelSignIn() override { ++signInCancels; }
  void signOut() override { ++signOuts; }

  int count(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }

 private:
  void step(const std::string& name) {
    calls.push_back(name);
    if (auto failure = failures.find(name); failure != failures.end() && failure->second)
      std::rethrow_exception(failure->second);
  }
};

// The same service, seen by the controller as one without an account.
class PlainService final : public SyncService {
 public:
  explicit PlainService(std::shared_ptr<ScriptedService> script) : script_(std::move(script)) {}
  SyncStatus status() override { return script_->status(); }
  RecoveryCode createVault() override { return script_->createVault(); }
  void connectWithStoredKey() override { script_->connectWithStoredKey(); }
  void connectWithRecoveryCode(const RecoveryCode& code) override { script_->connectWithRecoveryCode(code); }
  SyncReport sync() override { return script_->sync(); }
  std::vector<SyncDevice> devices() override { return script_->devices(); }
  SyncReport revokeDevice(const UUID& id) override { return script_->revokeDevice(id); }
  std::uint64_t rotateVaultKey() override { return script_->rotateVaultKey(); }
  void deleteAllSyncedData() override { script_->deleteAllSyncedData(); }
  UUID thisDeviceID() override { return script_->thisDeviceID(); }

 private:
  std::shared_ptr<ScriptedService> script_;
};

template <class E>
std::exception_ptr error(E value) {
  return std::make_exception_ptr(std::move(value));
}

}  // namespace cvl::synctest
