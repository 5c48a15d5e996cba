#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Database/DatabaseObservation.h"
#include "CVLSync/Service/SyncService.h"
#include "CVLUIModel/Sync/SyncPreferences.h"
#include "CVLUIModel/Sync/SyncTimers.h"

namespace cvl {

// Switches sync on and off, runs the passes and manages the vault's devices. UI thread only;
// every service call runs, one at a time in submission order, on the service queue, and its
// result comes back on the UI thread. Results of work that a reset to off overtook (the epoch
// moved on) are dropped. Observable members notify through <member>Changed, only on change.
class SyncController : public QObject {
  Q_OBJECT

 public:
  struct Phase {
    enum class Case { showingRecoveryCode, off, paused, checking, needsKey, waitingForKeychain, recovering, on, revoked };
    Case kind = Case::off;
    // The formatted recovery code of showingRecoveryCode.
    std::string code;

    static Phase showingRecoveryCode(std::string code) { return {Case::showingRecoveryCode, std::move(code)}; }
    static Phase of(Case kind) { return {kind, {}}; }
    bool is(Case other) const { return kind == other; }
    bool operator==(const Phase&) const = default;
  };

  struct Timing {
    double debounce = 3;
    double periodic = 300;
    double keychainPoll = 10;
    double keychainWaitLimit = 600;
    // How long an interactive sign-in may wait for the browser before it is given up.
    double signInLimit = 300;
  };

  using Factory = std::function<std::shared_ptr<SyncService>(SyncProviderChoice)>;
  using ConfirmPresence = std::function<void(const std::string& reason, std::function<void(bool)> answer)>;
  using Clock = std::function<Date()>;
  using Done = std::function<void()>;

  // Where the controller sleeps and where its service calls run.
  struct Runtime {
    std::shared_ptr<SyncTimers> timers;
    std::shared_ptr<Executor> serviceQueue;
    static Runtime standard();
  };

  static constexpr const char* notAvailableText = "This sync provider is not available yet.";
  // The keyring never brings the key from another device: the wait ends here.
  static constexpr const char* keyWaitText =
      "The vault key has not arrived on this device. Enter the recovery code you saved.";
  static constexpr const char* dataDeletedText = "Sync was turned off because the synced data was deleted.";
  static constexpr const char* signInTimeoutText =
      "The Google sign-in was not finished in time. Choose Google Drive again to start over.";

  SyncController(Factory factory, std::shared_ptr<SyncPreferenceStore> preferences, Timing timing, Clock now,
                 ConfirmPresence confirmPresence, Runtime runtime = Runtime::standard(), QObject* parent = nullptr);

  SyncProviderChoice choice() const { return choice_; }
  const Phase& phase() const { return phase_; }
  bool isSyncing() const { return isSyncing_; }
  bool isBusy() const { return isBusy_; }
  bool isSigningIn() const { return isSigningIn_; }
  const std::optional<Date>& lastSyncAt() const { return lastSyncAt_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  const std::vector<SyncDevice>& devices() const { return devices_; }
  const std::optional<UUID>& thisDeviceID() const { return thisDeviceID_; }
  std::int64_t passCount() const { return passCount_; }
  std::int64_t attemptCount() const { return attemptCount_; }
  // What passes found that the user is told of.
  struct Notes {
    // Conflict copies of outside tools merged since the merge note was last cleared, and the
    // records whose later edit they kept over another.
    std::int64_t copiesMerged = 0;
    std::vector<SyncReport::Record> editsReplaced;
    // Of the last pass: records left as they were because their blob is damaged, and entries
    // of the store passed over.
    std::vector<SyncReport::Record> damaged;
    std::vector<SkippedEntries::Entry> skipped;
    bool operator==(const Notes&) const = default;
  };
  const Notes& notes() const { return notes_; }
  std::int64_t conflictCopiesMerged() const { return notes_.copiesMerged; }
  // The user has seen the merge note; it also goes once the next change syncs.
  void acknowledgeMergeNote();
  bool usesGoogleAccount() const { return choice_ == SyncProviderChoice::googleDrive; }
  // The folder the sync folder choice syncs through, kept in the preferences.
  std::optional<std::string> syncFolder() const { return preferences_->syncFolder(); }

  const Timing& timing() const { return timing_; }
  const std::shared_ptr<SyncService>& service() const { return service_; }
  std::int64_t epoch() const { return epoch_; }
  bool isChecking() const { return isChecking_; }
  bool rerunRequested() const { return rerunRequested_; }
  bool hasPassLoop() const { return passLoop_ != nullptr; }
  bool hasPeriodicLoop() const { return periodicTask_ != nullptr; }
  bool hasKeyWait() const { return waitTask_ != nullptr; }
  bool isObserving() const { return observeTask_ != nullptr; }

  // ---- State

  void resetToOff();
  // Runs one operation on the service queue; the completion gets its result on the UI thread.
  template <class T>
  void runSerialized(std::shared_ptr<SyncService> service, std::function<T(SyncService&)> operation,
                     std::function<void(TaskResult<T>)> completion);

  // ---- Scheduling and the sync loop

  // Watches the database's pending changes, once.
  void startObserving(const AppDatabase& database);
  void scheduleDebouncedSync();
  void requestSync();
  void startPeriodic();
  void stopPeriodic();
  void resume();
  void activate();

  // ---- Setup and recovery

  void select(SyncProviderChoice choice, Done done = {});
  // Syncs through another folder from now on: a folder sync that runs starts over on the new one.
  void changeSyncFolder(const std::string& folder, Done done = {});
  void turnOff();
  void ensureSignedIn(std::shared_ptr<SyncService> service, std::function<void(bool)> answer);
  void signIn(Done done = {});
  // Gives up the sign-in that runs: it ends as cancelled, and nothing of it is kept.
  void cancelSignIn();
  void check(bool userInitiated, Done done = {});
  void acknowledgeRecoveryCode();
  void waitForKeychain();
  void cancelKeychainWait();
  // Answers the message to show beside the code field, or none.
  void recover(const std::string& text, std::function<void(std::optional<std::string>)> answer = {});

  // ---- Devices

  void refreshDevices(Done done = {});
  void revoke(const SyncDevice& device, std::function<void(bool)> answer = {});
  void rotateVaultKey(std::function<void(bool)> answer = {});
  void deleteAllSyncedData(std::function<void(bool)> answer = {});
  void performConfirmed(const std::string& reason, std::function<void(SyncService&)> operation,
                        std::function<void(bool)> answer);

 signals:
  void choiceChanged();
  void syncFolderChanged();
  void phaseChanged();
  void isSyncingChanged();
  void isBusyChanged();
  void isSigningInChanged();
  void lastSyncAtChanged();
  void lastErrorChanged();
  void devicesChanged();
  void thisDeviceIDChanged();
  void passCountChanged();
  void attemptCountChanged();
  void notesChanged();

 private:
  // One of the controller's long-lived activities; cancelling it stops its pending sleep.
  struct Activity {
    bool cancelled = false;
    std::function<void()> cancelSleep;
    void cancel() {
      cancelled = true;
      if (cancelSleep) cancelSleep();
    }
  };
  using ActivityHandle = std::shared_ptr<Activity>;
  // One interactive sign-in: it ends once, by the service's answer, by cancelling or by its
  // time limit, whichever comes first.
  struct SignInAttempt {
    std::shared_ptr<SyncAccountService> account;
    ActivityHandle limit;
    bool timedOut = false;
    std::function<void(std::exception_ptr)> finish;
  };
  // Runs the account's sign-in with isSigningIn set; `finish` gets no error, the error to show
  // (SignInCancelled for none), once.
  void runSignIn(std::shared_ptr<SyncAccountService> account, std::function<void(std::exception_ptr)> finish);
  void endSignIn(const std::shared_ptr<SignInAttempt>& attempt, std::exception_ptr error);
  static void cancel(ActivityHandle& handle);

  void setChoice(SyncProviderChoice choice);
  void setPhase(Phase phase);
  void setIsSyncing(bool value);
  void setIsBusy(bool value);
  void setIsSigningIn(bool value);
  void setLastSyncAt(std::optional<Date> date);
  void setLastError(std::optional<std::string> error);
  void setDevices(std::vector<SyncDevice> devices);
  void setThisDeviceID(std::optional<UUID> id);
  void setNotes(Notes notes);
  void takeNotes(const SyncReport& report);
  void persistChoice() { preferences_->setChoice(choice_); }
  bool isPassPhase() const { return phase_.is(Phase::Case::on) || phase_.is(Phase::Case::showingRecoveryCode); }
  // Connected: the stable phase on, with its periodic loop and a first pass.
  void becomeOn();
  void failedCheck(const std::exception_ptr& error, bool userInitiated);
  void actOnStatus(SyncStatus status, const std::shared_ptr<SyncService>& service, bool userInitiated,
                   std::int64_t epoch, Done done);
  void passLoopStep(const ActivityHandle& loop, std::int64_t epoch);
  void runPass(Done done);
  void handleSyncError(const std::exception_ptr& error);
  void schedulePeriodicTick(const ActivityHandle& loop, Timing timing);
  void backgroundCheck();
  void keyWaitPoll(const ActivityHandle& wait, std::shared_ptr<SyncService> service, Timing timing,
                   std::int64_t epoch, double deadline);

  SyncProviderChoice choice_ = SyncProviderChoice::off;
  Phase phase_;
  bool isSyncing_ = false;
  bool isBusy_ = false;
  bool isSigningIn_ = false;
  std::optional<Date> lastSyncAt_;
  std::optional<std::string> lastError_;
  std::vector<SyncDevice> devices_;
  std::optional<UUID> thisDeviceID_;
  std::int64_t passCount_ = 0;
  std::int64_t attemptCount_ = 0;
  Notes notes_;
  Factory factory_;
  std::shared_ptr<SyncPreferenceStore> preferences_;
  ConfirmPresence confirmPresence_;
  Timing timing_;
  Clock now_;
  Runtime runtime_;
  std::shared_ptr<SyncService> service_;
  std::int64_t epoch_ = 0;
  ActivityHandle passLoop_;
  bool rerunRequested_ = false;
  bool isChecking_ = false;
  ActivityHandle debounceTask_;
  ActivityHandle periodicTask_;
  ActivityHandle waitTask_;
  std::shared_ptr<SignInAttempt> signInAttempt_;
  std::unique_ptr<DatabaseObservation> observeTask_;
};

template <class T>
void SyncController::runSerialized(std::shared_ptr<SyncService> service, std::function<T(SyncService&)> operation,
                                   std::function<void(TaskResult<T>)> completion) {
  runtime_.serviceQueue->post([service = std::move(service), operation = std::move(operation),
                               completion = std::move(completion), main = MainExecutor::shared()]() mutable {
    auto result = [&] {
      try {
        if constexpr (std::is_void_v<T>) {
          operation(*service);
          return TaskResult<T>::success();
        } else {
          return TaskResult<T>::success(operation(*service));
        }
      } catch (...) {
        return TaskResult<T>::failure(std::current_exception());
      }
    }();
    main->post([completion = std::move(completion), result = std::move(result)]() mutable {
      completion(std::move(result));
    });
  });
}

}  // namespace cvl
