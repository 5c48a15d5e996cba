/*
 * Drives sync for the user interface as a state machine of provider choice, phase and flags, each
 * announced by a signal when it changes. select and the background checks ask the service for its
 * status, actOnStatus turns the answer into a phase, and becomeOn starts the timer and a first
 * pass. Service calls go through runSerialized, whose second function receives the result.
 * resetToOff raises epoch_, by which late results are recognised as outdated, and callbacks hold
 * the controller through a QPointer because it may be destroyed before they run.
 */
#include "CVLUIModel/Sync/SyncController.h"

#include <algorithm>

#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLUIModel/Sync/GoogleSignIn.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// The error must not be null, since rethrowing a null pointer is undefined; both callers test it
// first.
bool isSignInCancelled(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SignInCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<SyncError::Case> syncErrorCase(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SyncError& sync) {
    return sync.errorCase();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

SyncController::Runtime SyncController::Runtime::standard() {
  return {SyncTimers::standard(), std::make_shared<SerialQueue>("com.corvelssh.CorvelSSH.sync")};
}

SyncController::SyncController(Factory factory, std::shared_ptr<SyncPreferenceStore> preferences, Timing timing,
                               Clock now, ConfirmPresence confirmPresence, Runtime runtime, QObject* parent)
    : QObject(parent),
      factory_(std::move(factory)),
      preferences_(std::move(preferences)),
      confirmPresence_(std::move(confirmPresence)),
      timing_(timing),
      now_(std::move(now)),
      runtime_(std::move(runtime)) {
  choice_ = preferences_->choice();
  // A saved choice starts as paused and without a service. check builds the service later and
  // finds out whether the phase can become on.
  phase_ = Phase::of(choice_ == SyncProviderChoice::off ? Phase::Case::off : Phase::Case::paused);
  lastSyncAt_ = preferences_->lastSyncAt();
}

// ---- Observable members

void SyncController::setChoice(SyncProviderChoice choice) {
  // As in the setters below, an equal value emits nothing, and the member already holds the new
  // value when the slots run.
  if (choice == choice_) return;
  choice_ = choice;
  emit choiceChanged();
}

void SyncController::setPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void SyncController::setIsSyncing(bool value) {
  if (value == isSyncing_) return;
  isSyncing_ = value;
  emit isSyncingChanged();
}

void SyncController::setIsBusy(bool value) {
  if (value == isBusy_) return;
  isBusy_ = value;
  emit isBusyChanged();
}

void SyncController::setIsSigningIn(bool value) {
  if (value == isSigningIn_) return;
  isSigningIn_ = value;
  emit isSigningInChanged();
}

void SyncController::setLastSyncAt(std::optional<Date> date) {
  if (date == lastSyncAt_) return;
  lastSyncAt_ = date;
  emit lastSyncAtChanged();
}

void SyncController::setLastError(std::optional<std::string> error) {
  if (error == lastError_) return;
  lastError_ = std::move(error);
  emit lastErrorChanged();
}

void SyncController::setDevices(std::vector<SyncDevice> devices) {
  if (devices == devices_) return;
  devices_ = std::move(devices);
  emit devicesChanged();
}

void SyncController::setThisDeviceID(std::optional<UUID> id) {
  if (id == thisDeviceID_) return;
  thisDeviceID_ = id;
  emit thisDeviceIDChanged();
}

void SyncController::cancel(ActivityHandle& handle) {
  if (handle) handle->cancel();
  // A null handle is how startPeriodic and requestSync recognise that nothing runs. Closures that
  // share the activity still see that it was cancelled.
  handle = nullptr;
}

// ---- State

void SyncController::resetToOff() {
  // Raised first, so results of calls still under way for the old service no longer match when
  // they arrive.
  ++epoch_;
  cancel(debounceTask_);
  cancel(periodicTask_);
  cancel(waitTask_);
  cancel(passLoop_);
  rerunRequested_ = false;
  setIsSyncing(false);
  service_ = nullptr;
  setChoice(SyncProviderChoice::off);
  preferences_->setChoice(SyncProviderChoice::off);
  setPhase(Phase::of(Phase::Case::off));
  setDevices({});
  // This also clears an error set earlier, so callers that want to show a reason set it after
  // resetToOff.
  setLastError(std::nullopt);
  setNotes({});
}

void SyncController::setNotes(Notes notes) {
  if (notes == notes_) return;
  notes_ = std::move(notes);
  emit notesChanged();
}

void SyncController::takeNotes(const SyncReport& report) {
  auto notes = notes_;
  // Merge notes add up over passes: 2 copies and then 1 make 3, and a record replaced twice is
  // listed once. A pass that moves data without merging clears them, while a pass that moves
  // nothing leaves them for the user to read.
  if (report.conflictCopiesMerged > 0) {
    notes.copiesMerged += report.conflictCopiesMerged;
    for (const auto& record : report.editsReplaced)
      if (std::find(notes.editsReplaced.begin(), notes.editsReplaced.end(), record) ==
          notes.editsReplaced.end())
        notes.editsReplaced.push_back(record);
  } else if (report.pushed > 0 || report.pulled > 0) {
    notes.copiesMerged = 0;
    notes.editsReplaced.clear();
  }
  // These two describe the latest pass alone, so they are replaced and not added up.
  notes.damaged = report.damaged;
  notes.skipped = report.skipped;
  setNotes(std::move(notes));
}

void SyncController::acknowledgeMergeNote() {
  auto notes = notes_;
  notes.copiesMerged = 0;
  notes.editsReplaced.clear();
  setNotes(std::move(notes));
}

// ---- Scheduling and the sync loop

void SyncController::startObserving(const AppDatabase& database) {
  if (observeTask_) return;
  QPointer<SyncController> self(this);
  auto seenFirst = std::make_shared<bool>(false);
  observeTask_ = database.observePendingSyncFingerprint(
      MainExecutor::shared(),
      [self, seenFirst](AppDatabase::PendingSyncFingerprint fingerprint) {
        if (!self) return;
        // The first value only tells what was pending when observing began and starts no pass. A
        // later one needs pending records, so the count falling to 0 after a pass does not start
        // another.
        if (*seenFirst && fingerprint.count > 0 && self->phase_.is(Phase::Case::on)) self->scheduleDebouncedSync();
        *seenFirst = true;
      },
      [self](std::exception_ptr error) {
        if (self) self->setLastError(ErrorText::message(error));
      });
}

void SyncController::scheduleDebouncedSync() {
  if (!phase_.is(Phase::Case::on)) return;
  // Each change starts the delay afresh, so a burst of edits leads to one pass, a debounce
  // interval after the last of them.
  cancel(debounceTask_);
  auto task = std::make_shared<Activity>();
  debounceTask_ = task;
  QPointer<SyncController> self(this);
  task->cancelSleep = runtime_.timers->after(timing_.debounce, [self, task] {
    if (task->cancelled || !self) return;
    self->requestSync();
  });
}

void SyncController::requestSync() {
  if (!isPassPhase() || !service_) return;
  // At most one loop runs. Requests during a pass only set the flag, so ten of them lead to one
  // further pass, not ten.
  if (passLoop_) {
    rerunRequested_ = true;
    return;
  }
  passLoop_ = std::make_shared<Activity>();
  passLoopStep(passLoop_, epoch_);
}

void SyncController::passLoopStep(const ActivityHandle& loop, std::int64_t epoch) {
  if (epoch_ != epoch) return;
  // Cleared before the pass begins, so a request that comes in during it is still there when the
  // pass ends.
  rerunRequested_ = false;
  QPointer<SyncController> self(this);
  runPass([self, loop, epoch] {
    if (!self) return;
    if (!self->rerunRequested_ || !self->isPassPhase() || loop->cancelled) {
      // After a reset passLoop_ may already hold a newer loop, which an outdated one must not
      // clear.
      if (self->epoch_ == epoch) self->passLoop_ = nullptr;
      return;
    }
    self->passLoopStep(loop, epoch);
  });
}

void SyncController::runPass(Done done) {
  if (!service_) {
    done();
    return;
  }
  const auto epoch = epoch_;
  setIsSyncing(true);
  QPointer<SyncController> self(this);
  runSerialized<SyncReport>(
      service_, [](SyncService& service) { return service.sync(); },
      [self, epoch, done = std::move(done)](TaskResult<SyncReport> result) {
        if (!self) return;
        // An outdated result touches neither the error nor the syncing flag, which may by now
        // belong to another service.
        if (self->epoch_ == epoch) {
          if (result.hasValue()) {
            ++self->passCount_;
            emit self->passCountChanged();
            const auto now = self->now_();
            self->setLastSyncAt(now);
            self->preferences_->setLastSyncAt(now);
            self->setLastError(std::nullopt);
            self->takeNotes(result.value());
          } else {
            self->handleSyncError(result.error());
          }
          self->setIsSyncing(false);
        }
        // Counts failed and outdated passes as well, whereas passCount_ counts only current ones
        // that succeeded. done follows in either case, so the loop can end or go round again.
        ++self->attemptCount_;
        emit self->attemptCountChanged();
        done();
      });
}

void SyncController::handleSyncError(const std::exception_ptr& error) {
  const auto message = ErrorText::message(error);
  // An error that is no SyncError takes the tampered value merely to reach the default branch: the
  // phase stays and the message is shown.
  switch (syncErrorCase(error).value_or(SyncError::Case::tampered)) {
    // The vault is gone from the store, so sync turns itself off instead of trying again on every
    // tick.
    case SyncError::Case::noRemoteVault:
      resetToOff();
      setLastError(uiText(dataDeletedText));
      return;
    case SyncError::Case::notConnected:
    case SyncError::Case::needsRecoveryCode:
      setPhase(Phase::of(Phase::Case::needsKey));
      break;
    case SyncError::Case::deviceRevoked:
      setPhase(Phase::of(Phase::Case::revoked));
      break;
    default:
      break;
  }
  setLastError(message);
}

void SyncController::startPeriodic() {
  // activate, becomeOn and acknowledgeRecoveryCode all come here; the handle test keeps a second
  // chain of ticks from starting beside the first.
  if (periodicTask_ || choice_ == SyncProviderChoice::off) return;
  periodicTask_ = std::make_shared<Activity>();
  schedulePeriodicTick(periodicTask_, timing_);
}

void SyncController::schedulePeriodicTick(const ActivityHandle& loop, Timing timing) {
  if (loop->cancelled) return;
  QPointer<SyncController> self(this);
  // Each tick schedules the next, so the chain lasts until it is cancelled or the controller is
  // gone. The phase is read anew each time: without a connection the status is checked again, when
  // on a pass is requested, and in the other phases the tick does nothing.
  loop->cancelSleep = runtime_.timers->after(timing.periodic, [self, loop, timing] {
    if (loop->cancelled || !self) return;
    if (self->phase_.is(Phase::Case::paused) || self->phase_.is(Phase::Case::needsKey)) {
      self->backgroundCheck();
    } else if (self->phase_.is(Phase::Case::on)) {
      self->requestSync();
    }
    self->schedulePeriodicTick(loop, timing);
  });
}

void SyncController::stopPeriodic() { cancel(periodicTask_); }

void SyncController::backgroundCheck() {
  QPointer<SyncController> self(this);
  MainExecutor::post([self] {
    // False marks the check as not asked for by the user: a failure then keeps the provider, where
    // true would turn sync off.
    if (self) self->check(false);
  });
}

void SyncController::resume() {
  if (phase_.is(Phase::Case::paused) || phase_.is(Phase::Case::needsKey)) {
    backgroundCheck();
  } else if (phase_.is(Phase::Case::on)) {
    requestSync();
  }
}

void SyncController::activate() {
  startPeriodic();
  resume();
}

// ---- Setup and recovery

void SyncController::select(SyncProviderChoice choice, Done done) {
  if (!done) done = [] {};
  if (choice == choice_ && !phase_.is(Phase::Case::off)) return done();
  // The old provider is turned off and its account signed out before the new service is built. A
  // new one that is not available, or a sign-in that is given up, therefore leaves sync off.
  if (choice_ != SyncProviderChoice::off) turnOff();
  if (choice == SyncProviderChoice::off) return done();
  auto service = factory_(choice);
  if (!service) {
    setLastError(uiText(notAvailableText));
    return done();
  }
  QPointer<SyncController> self(this);
  ensureSignedIn(service, [self, service, choice, done](bool signedIn) {
    if (!self) return;
    if (!signedIn) return done();
    // Choice and service are set only once the sign-in has succeeded. setChoice changes the member
    // alone; persistChoice follows when the status check has led to a usable phase.
    self->setChoice(choice);
    self->service_ = service;
    self->setLastError(std::nullopt);
    self->check(true, done);
  });
}

void SyncController::changeSyncFolder(const std::string& folder, Done done) {
  if (!done) done = [] {};
  if (preferences_->syncFolder() == folder) return done();
  preferences_->setSyncFolder(folder);
  emit syncFolderChanged();
  // LiveSync builds its folder provider for this choice and reads the folder while doing so. A
  // running service would keep the old folder, so it is turned off and selected again, which also
  // checks the new folder from the start.
  if (choice_ != SyncProviderChoice::iCloud) return done();
  turnOff();
  select(SyncProviderChoice::iCloud, std::move(done));
}

void SyncController::ensureSignedIn(std::shared_ptr<SyncService> service, std::function<void(bool)> answer) {
  auto account = std::dynamic_pointer_cast<SyncAccountService>(service);
  // A service without an account needs no sign-in and is answered at once, before this method
  // returns.
  if (!account) return answer(true);
  QPointer<SyncController> self(this);
  // The sign-in lives in the secret store, so it is looked up on the service queue.
  runSerialized<bool>(
      service, [account](SyncService&) { return account->isSignedIn(); },
            [self, account, answer = std::move(answer)](TaskResult<bool> signedIn) {
              if (!self) return;
              // A lookup that fails counts as not signed in and leads to the sign-in too.
              if (signedIn.hasValue() && signedIn.value()) return answer(true);
              self->runSignIn(account, [self, answer](std::exception_ptr error) {
                if (!self) return;
                // A cancelled sign-in is the user's own doing and shows no error.
                if (error && !isSignInCancelled(error)) self->setLastError(ErrorText::message(error));
                self->setIsSigningIn(false);
                answer(!error);
              });
            });
}

void SyncController::signIn(Done done) {
  if (!done) done = [] {};
  if (choice_ == SyncProviderChoice::off) return done();
  auto service = service_ ? service_ : factory_(choice_);
  auto account = std::dynamic_pointer_cast<SyncAccountService>(service);
  if (!account) return done();
  // Kept before the sign-in begins, because check would otherwise build a second service instead
  // of using the one that was signed in.
  service_ = service;
  QPointer<SyncController> self(this);
  runSignIn(account, [self, done](std::exception_ptr error) {
    if (!self) return;
    if (!error) {
      self->setLastError(std::nullopt);
      // The signing-in flag falls only after this check, so sign-in and the resulting phase appear
      // as one step.
      self->check(false, [self, done] {
        if (self) self->setIsSigningIn(false);
        done();
      });
      return;
    }
    if (!isSignInCancelled(error)) self->setLastError(ErrorText::message(error));
    self->setIsSigningIn(false);
    done();
  });
}

void SyncController::runSignIn(std::shared_ptr<SyncAccountService> account,
                               std::function<void(std::exception_ptr)> finish) {
  // The time limit, the service's answer and cancelSignIn can each end the attempt; endSignIn lets
  // the first of them through.
  auto attempt = std::make_shared<SignInAttempt>();
  attempt->account = account;
  attempt->limit = std::make_shared<Activity>();
  attempt->finish = std::move(finish);
  signInAttempt_ = attempt;
  setIsSigningIn(true);
  QPointer<SyncController> self(this);
  // An abandoned browser page never answers: the attempt ends by itself after the limit.
  attempt->limit->cancelSleep = runtime_.timers->after(timing_.signInLimit, [self, attempt] {
    if (!self || attempt->limit->cancelled || !attempt->account) return;
    // Set before endSignIn, which reads it to add the time-out text. An answer that cancelSignIn
    // brings about later finds the attempt already over.
    attempt->timedOut = true;
    attempt->account->cancelSignIn();
    self->endSignIn(attempt, std::make_exception_ptr(SignInCancelled()));
  });
  account->signIn([self, attempt](std::exception_ptr error) {
    if (self) self->endSignIn(attempt, std::move(error));
  });
}

void SyncController::endSignIn(const std::shared_ptr<SignInAttempt>& attempt, std::exception_ptr error) {
  // An empty finish marks an attempt that has ended. It is emptied before it is called, so an end
  // that comes from inside finish does nothing.
  if (!attempt->finish) return;
  auto finish = std::exchange(attempt->finish, nullptr);
  // The service may keep its completion, which holds this attempt, after the attempt ended.
  attempt->account = nullptr;
  attempt->limit->cancel();
  // A newer attempt may have taken the member over and must stay there.
  if (signInAttempt_ == attempt) signInAttempt_ = nullptr;
  finish(error);
  // The finish handlers stay silent on a cancellation, so the reason for a time-out is set here,
  // after they have run.
  if (attempt->timedOut) setLastError(uiText(signInTimeoutText));
}

void SyncController::cancelSignIn() {
  auto attempt = signInAttempt_;
  if (!attempt) return;
  attempt->account->cancelSignIn();
  // Ends the attempt without waiting for the service's own answer, which is ignored when it comes.
  endSignIn(attempt, std::make_exception_ptr(SignInCancelled()));
}

void SyncController::turnOff() {
  auto service = service_;
  // After a start with a saved choice there may be no service yet, and one is built just to reach
  // its account. This has to happen before resetToOff, which clears both the service and the
  // choice.
  if (!service && choice_ != SyncProviderChoice::off) service = factory_(choice_);
  auto account = std::dynamic_pointer_cast<SyncAccountService>(service);
  resetToOff();
  // Sync is already off at this point and the outcome of the sign-out is not awaited. The captured
  // pointer keeps the service alive until then.
  if (account) Task::run([account] { account->signOut(); });
}

void SyncController::check(bool userInitiated, Done done) {
  if (!done) done = [] {};
  // One check at a time: a further caller gets done at once, without a status of its own.
  if (isChecking_) return done();
  auto service = service_;
  if (!service && choice_ != SyncProviderChoice::off) service = factory_(choice_);
  if (!service) return done();
  service_ = service;
  isChecking_ = true;
  const auto epoch = epoch_;
  // A background check in needsKey or waitingForKeychain leaves the phase alone, so the display
  // changes only if the status did.
  if (userInitiated || phase_.is(Phase::Case::paused)) setPhase(Phase::of(Phase::Case::checking));
  QPointer<SyncController> self(this);
  runSerialized<SyncStatus>(
      service, [](SyncService& s) { return s.status(); },
      [self, service, userInitiated, epoch, done](TaskResult<SyncStatus> result) {
        if (!self) return;
        // Each path after this must end in finish, including those that drop the result: with
        // isChecking_ left set, no later check could start.
        auto finish = [self, done] {
          if (self) self->isChecking_ = false;
          done();
        };
        if (self->epoch_ != epoch) return finish();
        using Case = Phase::Case;
        const auto& phase = self->phase_;
        // The phase may have moved on while the status was fetched, for instance to recovering
        // after a code was entered. A background result is then dropped; one the user asked for
        // passes this test.
        if (!userInitiated && !phase.is(Case::paused) && !phase.is(Case::checking) && !phase.is(Case::needsKey) &&
            !phase.is(Case::waitingForKeychain))
          return finish();
        if (!result.hasValue()) {
          self->failedCheck(result.error(), userInitiated);
          return finish();
        }
        self->actOnStatus(result.value(), service, userInitiated, epoch, finish);
      });
}

void SyncController::actOnStatus(SyncStatus status, const std::shared_ptr<SyncService>& service, bool userInitiated,
                                 std::int64_t epoch, Done done) {
  QPointer<SyncController> self(this);
  switch (status) {
    case SyncStatus::noRemoteVault:
      // A missing vault has two meanings. When the user has just selected the provider it is the
      // first use, and a vault is created. In a background check the vault of a provider already
      // in use has gone, and sync turns off without making a new one.
      if (!userInitiated) {
        resetToOff();
        setLastError(uiText(dataDeletedText));
        return done();
      }
      return runSerialized<RecoveryCode>(
          service, [](SyncService& s) { return s.createVault(); },
          [self, epoch, done](TaskResult<RecoveryCode> created) {
            if (self && self->epoch_ == epoch) {
              if (created.hasValue()) {
                self->persistChoice();
                // The phase stays here while the code is on display; acknowledgeRecoveryCode later
                // switches to on and starts the timer.
                self->setPhase(Phase::showingRecoveryCode(created.value().formatted()));
                self->requestSync();
              } else {
                // Without a vault there is nothing to return to, so the selection is undone and
                // the reason set after the reset.
                self->resetToOff();
                self->setLastError(ErrorText::message(created.error()));
              }
            }
            done();
          });
    case SyncStatus::keyAvailable:
      return runSerialized<void>(
          service, [](SyncService& s) { s.connectWithStoredKey(); },
          [self, epoch, userInitiated, done](TaskResult<void> joined) {
            if (self && self->epoch_ == epoch) {
              if (joined.hasValue()) {
                self->becomeOn();
              } else {
                self->failedCheck(joined.error(), userInitiated);
              }
            }
            done();
          });
    case SyncStatus::needsRecoveryCode:
      // Saved although the key is still missing, so the next start comes up paused with this
      // provider and asks for the status again.
      persistChoice();
      setPhase(Phase::of(Phase::Case::needsKey));
      return done();
    case SyncStatus::connected:
      becomeOn();
      return done();
    case SyncStatus::revoked:
      persistChoice();
      setPhase(Phase::of(Phase::Case::revoked));
      return done();
  }
  done();
}

void SyncController::becomeOn() {
  persistChoice();
  // The phase has to be set before requestSync, which does nothing outside a pass phase.
  setPhase(Phase::of(Phase::Case::on));
  setLastError(std::nullopt);
  startPeriodic();
  requestSync();
}

void SyncController::failedCheck(const std::exception_ptr& error, bool userInitiated) {
  // The outcome depends on who asked. A selection that fails is undone, while a background check
  // keeps the provider and falls back to paused, from which a later tick tries again. In needsKey
  // the phase stays and only the message changes.
  if (userInitiated) {
    resetToOff();
  } else if (phase_.is(Phase::Case::checking)) {
    setPhase(Phase::of(Phase::Case::paused));
  } else if (phase_.is(Phase::Case::waitingForKeychain)) {
    // The key wait that started this check has ended: nothing waits any more.
    cancel(waitTask_);
    setPhase(Phase::of(Phase::Case::needsKey));
  }
  setLastError(ErrorText::message(error));
}

void SyncController::acknowledgeRecoveryCode() {
  if (!phase_.is(Phase::Case::showingRecoveryCode)) return;
  setPhase(Phase::of(Phase::Case::on));
  startPeriodic();
}

void SyncController::waitForKeychain() {
  if (!phase_.is(Phase::Case::needsKey) || !service_) return;
  setPhase(Phase::of(Phase::Case::waitingForKeychain));
  setLastError(std::nullopt);
  cancel(waitTask_);
  waitTask_ = std::make_shared<Activity>();
  // The deadline is fixed once: a start at 100 with a limit of 60 ends at 160, however long the
  // single status calls take.
  keyWaitPoll(waitTask_, service_, timing_, epoch_, runtime_.timers->now() + timing_.keychainWaitLimit);
}

void SyncController::keyWaitPoll(const ActivityHandle& wait, std::shared_ptr<SyncService> service, Timing timing,
                                 std::int64_t epoch, double deadline) {
  if (runtime_.timers->now() >= deadline) {
    // Only a wait that is still current changes the phase and shows the text; an outdated one just
    // ends.
    if (epoch_ == epoch && phase_.is(Phase::Case::waitingForKeychain)) {
      setPhase(Phase::of(Phase::Case::needsKey));
      setLastError(uiText(keyWaitText));
    }
    return;
  }
  if (wait->cancelled || epoch_ != epoch || !phase_.is(Phase::Case::waitingForKeychain)) return;
  QPointer<SyncController> self(this);
  runSerialized<SyncStatus>(
      service, [](SyncService& s) { return s.status(); },
      [self, wait, service, timing, epoch, deadline](TaskResult<SyncStatus> status) {
        if (!self) return;
        // The key has arrived, and an ordinary background check takes over to connect with it.
        // That check accepts the waiting phase, which stays until becomeOn or failedCheck replaces
        // it.
        if (status.hasValue() && status.value() == SyncStatus::keyAvailable) return self->check(false);
        if (wait->cancelled) return;
        // Any other status, and an error too, leads to another poll. The delay starts after the
        // answer, so the polls of one wait do not overlap.
        wait->cancelSleep = self->runtime_.timers->after(timing.keychainPoll, [self, wait, service, timing, epoch,
                                                                               deadline] {
          if (self && !wait->cancelled) self->keyWaitPoll(wait, service, timing, epoch, deadline);
        });
      });
}

void SyncController::cancelKeychainWait() {
  cancel(waitTask_);
  if (phase_.is(Phase::Case::waitingForKeychain)) setPhase(Phase::of(Phase::Case::needsKey));
}

void SyncController::recover(const std::string& text, std::function<void(std::optional<std::string>)> answer) {
  if (!answer) answer = [](std::optional<std::string>) {};
  if ((!phase_.is(Phase::Case::needsKey) && !phase_.is(Phase::Case::waitingForKeychain)) || !service_)
    return answer(std::nullopt);
  std::optional<RecoveryCode> code;
  // Parsed before anything changes, so a mistyped code leaves the phase and a running key wait as
  // they were.
  try {
    code = RecoveryCode::parse(text);
  } catch (...) {
    return answer(ErrorText::message(std::current_exception()));
  }
  // Stops further polls. A status check already under way finds the phase recovering and drops its
  // result.
  cancelKeychainWait();
  const auto epoch = epoch_;
  setPhase(Phase::of(Phase::Case::recovering));
  QPointer<SyncController> self(this);
  runSerialized<void>(
      service_, [code = *code](SyncService& s) { s.connectWithRecoveryCode(code); },
      [self, epoch, answer](TaskResult<void> joined) {
        // No text means only that there is nothing to report: it is the answer after a reset as
        // well as after success.
        if (!self || self->epoch_ != epoch) return answer(std::nullopt);
        if (joined.hasValue()) {
          self->becomeOn();
          return answer(std::nullopt);
        }
        // Back to needsKey, so another code can be entered. The message goes to the caller and not
        // to lastError.
        self->setPhase(Phase::of(Phase::Case::needsKey));
        answer(ErrorText::message(joined.error()));
      });
}

// ---- Devices

void SyncController::refreshDevices(Done done) {
  if (!done) done = [] {};
  if (!phase_.is(Phase::Case::on) || !service_) return done();
  using Listing = std::pair<std::vector<SyncDevice>, UUID>;
  QPointer<SyncController> self(this);
  runSerialized<Listing>(
      service_,
      [](SyncService& s) {
        // List and own id are read in one piece of work, so they come from the same moment on the
        // service queue.
        auto devices = s.devices();
        return Listing(std::move(devices), s.thisDeviceID());
      },
      [self, done](TaskResult<Listing> listing) {
        if (!self) return;
        if (listing.hasValue()) {
          auto [devices, thisDevice] = listing.value();
          // The index keeps the time of this device's last write to it; a pass since that found
          // nothing to write synced this device as well.
          for (auto& device : devices)
            if (device.id == thisDevice && self->lastSyncAt_ && device.lastSyncAt < *self->lastSyncAt_)
              device.lastSyncAt = *self->lastSyncAt_;
          // Latest sync first; devices with equal times keep the order in which the service listed
          // them.
          std::stable_sort(devices.begin(), devices.end(),
                           [](const SyncDevice& a, const SyncDevice& b) { return a.lastSyncAt > b.lastSyncAt; });
          self->setDevices(std::move(devices));
          self->setThisDeviceID(thisDevice);
        } else {
          self->setLastError(ErrorText::message(listing.error()));
        }
        done();
      });
}

void SyncController::performConfirmed(const std::string& reason, std::function<void(SyncService&)> operation,
                                      std::function<void(bool)> answer) {
  if (!answer) answer = [](bool) {};
  // Held across the confirmation, so the operation runs on the service that was current when the
  // user was asked.
  auto service = service_;
  if (!service || isBusy_) return answer(false);
  QPointer<SyncController> self(this);
  confirmPresence_(reason, [self, service, operation, answer](bool confirmed) {
    if (!self || !confirmed) return answer(false);
    // Set only after the confirmation, so a refused request leaves no trace. From here each path
    // with a living controller must clear it, or further operations would be turned away.
    self->setIsBusy(true);
    self->runSerialized<void>(service, operation, [self, answer](TaskResult<void> result) {
      if (!self) return answer(false);
      if (!result.hasValue()) {
        self->setLastError(ErrorText::message(result.error()));
        self->setIsBusy(false);
        return answer(false);
      }
      self->setLastError(std::nullopt);
      // The list is read again before the answer, so a caller that gets true finds the devices as
      // they are after the operation. Outside the on phase the refresh returns at once.
      self->refreshDevices([self, answer] {
        if (self) self->setIsBusy(false);
        answer(true);
      });
    });
  });
}

void SyncController::revoke(const SyncDevice& device, std::function<void(bool)> answer) {
  // Only the id is captured, so the caller's device need not outlive the call.
  performConfirmed(
      uiText("Revoke \"%1\"", {device.name}), [id = device.id](SyncService& s) { s.revokeDevice(id); },
      std::move(answer));
}

void SyncController::rotateVaultKey(std::function<void(bool)> answer) {
  performConfirmed(
      uiText("Rotate the vault key"), [](SyncService& s) { s.rotateVaultKey(); }, std::move(answer));
}

void SyncController::deleteAllSyncedData(std::function<void(bool)> answer) {
  if (!answer) answer = [](bool) {};
  QPointer<SyncController> self(this);
  performConfirmed(
      uiText("Delete all synced data"), [](SyncService& s) { s.deleteAllSyncedData(); },
      [self, answer](bool deleted) {
        // Turned off only after the deletion has succeeded, because turnOff also signs the account
        // out and the deletion needs its access. After a failure sync goes on and the user can try
        // again.
        if (deleted && self) self->turnOff();
        answer(deleted);
      });
}

}  // namespace cvl
