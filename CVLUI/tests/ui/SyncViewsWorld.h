/*
 * Gives tests of the sync views a model whose services are scripted and can be held in the middle
 * of a call. A controller's call goes to a gated service, which may wait at the gate, and from
 * there to the script, which supplies the answer. The model, its services and the test share one
 * script and one gate, so the test changes answers and holds calls from outside. makeModel comes
 * first, as the controller belongs to the model it creates.
 */
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/unit/SyncControllerWorld.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl::testing {

// Holds the service's calls that change or read the vault while closed, so the views can be seen
// in the phases that only last while such a call runs.
class SyncGate {
 public:
  // Holds only the calls that reach the gate afterwards; one that is already past it runs on.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      // The inner block ends the lock before notify_all, so a woken thread does not run straight
      // into a mutex that is still held.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before each sleep, so an open gate lets the call
    // through at once and a chance wake-up goes back to waiting. It blocks the calling thread, so
    // whoever is to call open has to be on another one.
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

// The scripted service behind a gate.
class GatedService final : public SyncService {
 public:
  GatedService(std::shared_ptr<synctest::ScriptedService> script, std::shared_ptr<SyncGate> gate)
      : script_(std::move(script)), gate_(std::move(gate)) {}
  SyncStatus status() override {
    // The gate comes before the script, so a held call has not reached the script yet and gets the
    // answer that is set when the gate opens.
    gate_->pass();
    return script_->status();
  }
  // Making the vault and connecting with the stored key do not stop at the gate, so closing it
  // does not hold these steps.
  RecoveryCode createVault() override { return script_->createVault(); }
  void connectWithStoredKey() override { script_->connectWithStoredKey(); }
  void connectWithRecoveryCode(const RecoveryCode& code) override {
    gate_->pass();
    script_->connectWithRecoveryCode(code);
  }
  SyncReport sync() override {
    gate_->pass();
    return script_->sync();
  }
  std::vector<SyncDevice> devices() override { return script_->devices(); }
  SyncReport revokeDevice(const UUID& id) override {
    gate_->pass();
    return script_->revokeDevice(id);
  }
  std::uint64_t rotateVaultKey() override {
    gate_->pass();
    return script_->rotateVaultKey();
  }
  void deleteAllSyncedData() override {
    gate_->pass();
    script_->deleteAllSyncedData();
  }
  UUID thisDeviceID() override { return script_->thisDeviceID(); }

 private:
  std::shared_ptr<synctest::ScriptedService> script_;
  std::shared_ptr<SyncGate> gate_;
};

// The same, as the account service of Google Drive.
class GatedAccountService final : public SyncAccountService {
 public:
  // plain_ is declared first and therefore initialised first. It takes a copy of script, which
  // script_ then moves from; moved into plain_ instead, it would leave script_ null.
  GatedAccountService(std::shared_ptr<synctest::ScriptedService> script, std::shared_ptr<SyncGate> gate)
      : plain_(script, std::move(gate)), script_(std::move(script)) {}
  SyncStatus status() override { return plain_.status(); }
  RecoveryCode createVault() override { return plain_.createVault(); }
  void connectWithStoredKey() override { plain_.connectWithStoredKey(); }
  void connectWithRecoveryCode(const RecoveryCode& code) override { plain_.connectWithRecoveryCode(code); }
  SyncReport sync() override { return plain_.sync(); }
  std::vector<SyncDevice> devices() override { return plain_.devices(); }
  SyncReport revokeDevice(const UUID& id) override { return plain_.revokeDevice(id); }
  std::uint64_t rotateVaultKey() override { return plain_.rotateVaultKey(); }
  void deleteAllSyncedData() override { plain_.deleteAllSyncedData(); }
  UUID thisDeviceID() override { return plain_.thisDeviceID(); }
  // The account calls go round the gate to the script. A test keeps a sign-in open through the
  // script's own answersSignIn.
  bool isSignedIn() override { return script_->isSignedIn(); }
  void signIn(std::function<void(std::exception_ptr)> completion) override {
    script_->signIn(std::move(completion));
  }
  void signOut() override { script_->signOut(); }
  void cancelSignIn() override { script_->cancelSignIn(); }

 private:
  GatedService plain_;
  std::shared_ptr<synctest::ScriptedService> script_;
};

// A model whose sync controller drives the scripted service: iCloud as a plain service, Google
// Drive as an account service. The device owner answers every presence question with `owner`.
class SyncViewsWorld : public ::testing::Test {
 public:
  void SetUp() override { QtMainExecutor::install(); }
  void TearDown() override {
    // Comes first, since a call still waiting at the gate would never return and the model would
    // be taken down around it.
    gate->open();
    model.reset();
    MainWindowFixture::settle();
  }

  // A fresh model whose stored choice is `stored` (a stored provider starts paused).
  void makeModel(SyncProviderChoice stored = SyncProviderChoice::off) {
    preferences = std::make_shared<InMemorySyncPreferences>(stored);
    preferences->setSyncFolder("/srv/corvelssh-sync");
    // Copies the two pointers and not `this`, so the services keep the script and gate that were
    // current when the model was made. A test that wants others sets them before makeModel.
    auto factory = [script = script, gate = gate](SyncProviderChoice choice) -> std::shared_ptr<SyncService> {
      switch (choice) {
        case SyncProviderChoice::off:
          return nullptr;
        case SyncProviderChoice::iCloud:
          return std::make_shared<GatedService>(script, gate);
        case SyncProviderChoice::googleDrive:
          return std::make_shared<GatedAccountService>(script, gate);
      }
      return nullptr;
    };
    model = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), nullptr, nullptr, owner,
                                       AppModel::SyncSetup{factory, preferences});
  }
  SyncController& sync() { return model->sync(); }

  // Sync on with iCloud: the vault made, its code acknowledged.
  void turnOn() {
    sync().select(SyncProviderChoice::iCloud);
    ASSERT_TRUE(waitFor([&] { return sync().phase().is(SyncController::Phase::Case::showingRecoveryCode); }));
    sync().acknowledgeRecoveryCode();
    // Waits for a finished first sync, so a caller finds a last sync time and no running pass.
    ASSERT_TRUE(waitFor([&] { return sync().lastSyncAt().has_value() && !sync().isSyncing(); }));
  }

  // Tests the condition before the first settle and again after the last, for at most 3000 rounds.
  // It may run many times, so it must change nothing.
  static bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) MainWindowFixture::settle(5);
    return condition();
  }
  static void snapshot(QWidget& widget, const QString& name) {
    MainWindowFixture::settle();
    MainWindowFixture::saveScreenshot(widget, name);
  }

  std::shared_ptr<synctest::ScriptedService> script = std::make_shared<synctest::ScriptedService>();
  std::shared_ptr<SyncGate> gate = std::make_shared<SyncGate>();
  std::shared_ptr<FixedAuthenticator> owner =
      std::make_shared<FixedAuthenticator>(true, DeviceAuthResult::success());
  std::shared_ptr<InMemorySyncPreferences> preferences;
  // Null until makeModel; sync() must not be called before.
  std::unique_ptr<AppModel> model;
};

}  // namespace cvl::testing
