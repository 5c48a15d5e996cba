/*
 * Takes SyncController through setup, sign-in, passes, timers and device operations against a
 * scripted service. The UI thread and the service queue are manual executors and the timers are
 * manual too, so a test makes a call, lets settle() or advance() run what it queued, and then
 * reads the phase, the error, the stored choice and the calls the service saw. Statuses and
 * failures have to be set on the script before the step that should meet them. Signing out and
 * observing a database are the exceptions, where tests wait in real time.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <optional>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSync/Providers/SyncProviderError.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUI/tests/unit/SyncControllerWorld.h"
#include "CVLUIModel/Sync/GoogleSignIn.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace synctest;
using Case = SyncController::Phase::Case;

const std::string deletedText = SyncController::dataDeletedText;
const std::string transportText = "Could not reach the sync service. Sync will try again.";

// One controller over a scripted service, with the UI thread, the service queue and the
// continuous clock all driven by the test.
struct World {
  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualSyncTimers> timers = std::make_shared<ManualSyncTimers>();
  std::shared_ptr<ScriptedService> script = std::make_shared<ScriptedService>();
  std::shared_ptr<InMemorySyncPreferences> preferences = std::make_shared<InMemorySyncPreferences>();
  // The wall clock that stamps passes. advance() moves only the timers, so a test sets this by
  // hand when it wants to see a new time.
  Date clock = DateCoding::fromSecondsSinceReferenceDate(800'000'000);
  // When false the factory returns null, as it does for the choice off.
  bool makesServices = true;
  bool accountService = true;
  int servicesMade = 0;
  bool confirmAnswer = true;
  std::vector<std::string> reasons;
  std::unique_ptr<SyncController> controller;

  World() { MainExecutor::install(main); }
  ~World() {
    // The controller goes first, while both executors still work and the main one is installed.
    // settle() then runs what it left behind, and only after that is the main executor removed.
    controller.reset();
    settle();
    MainExecutor::install(nullptr);
  }

  SyncController& make(SyncProviderChoice stored = SyncProviderChoice::off) {
    // Stored before the controller is made, because the controller takes its first phase from the
    // stored choice: off stays off, and anything else starts paused.
    preferences->setChoice(stored);
    // The functions passed here keep a pointer to this World, so it has to stay in place and
    // outlive the controller.
    controller = std::make_unique<SyncController>(
        [this](SyncProviderChoice choice) -> std::shared_ptr<SyncService> {
          if (choice == SyncProviderChoice::off || !makesServices) return nullptr;
          ++servicesMade;
          if (accountService) return script;
          return std::make_shared<PlainService>(script);
        },
        preferences, SyncController::Timing{}, [this] { return clock; },
        [this](const std::string& reason, std::function<void(bool)> answer) {
          // The answer is given inside the call, so an operation that was confirmed is already
          // under way when the caller gets control back.
          reasons.push_back(reason);
          answer(confirmAnswer);
        },
        SyncController::Runtime{timers, queue});
    return *controller;
  }
  SyncController& sync() { return *controller; }
  void settle() {
    // Work on one executor can queue work on the other, as when a service result returns to the UI
    // thread. The loop ends only after a round in which neither had anything to run.
    while (main->drain() + queue->drain() > 0) {
    }
  }
  void advance(double seconds) {
    // Settling after the timers fire lets a loop set its next timer before time moves on. One
    // advance(599) can therefore run a whole series of ten-second polls.
    timers->advance(seconds, [this] { settle(); });
    settle();
  }
  // A user-initiated setup that reaches the phase the script's status leads to.
  void setUp(SyncStatus status) {
    script->statusAnswer = status;
    // select() ignores a provider that is already chosen, so this has an effect only when the
    // choice is off or another one.
    sync().select(SyncProviderChoice::googleDrive);
    settle();
  }
  // Going on runs one pass by itself, which is why tests read the count of "sync" calls afterwards
  // and compare with that.
  void turnOn() {
    make();
    setUp(SyncStatus::connected);
    ASSERT_EQ(sync().phase().kind, Case::on);
  }
  void failNext(const std::string& operation, std::exception_ptr failure) { script->failures[operation] = failure; }
};

class SyncControllerTest : public ::testing::Test {
 protected:
  World world;
};

// ---- Phases

struct Transition {
  const char* name;
  std::function<void(World&)> run;
  Case phase;
  std::optional<std::string> lastError;
  SyncProviderChoice stored;
};

std::string message(std::exception_ptr error) { return ErrorText::message(error); }

// Signing out runs in a task of its own; the limit only guards against a hang.
void waitForSignOut(ScriptedService& script) {
  // Real time is used because the manual executors do not run the sign-out. When the limit passes
  // this simply returns, and the caller's check of signOuts reports the failure.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (script.signOuts == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(SyncControllerTest, PhasesFollowTheTransitionTable) {
  const auto transport = error(SyncError::provider(SyncProviderError::transport("offline")));
  const auto drive = SyncProviderChoice::googleDrive;
  const auto off = SyncProviderChoice::off;
  // The rows share a pattern. A setup started by the user that fails goes back to off and stores
  // off. The same failure in a background check leaves the stored choice alone and keeps a phase
  // that can be tried again, with the message set. A vault that is gone ends in off either way it
  // is found, by a check or by a pass.
  const std::vector<Transition> table = {
      {"stored off starts off", [](World& w) { w.make(); }, Case::off, std::nullopt, off},
      {"stored choice starts paused without a service",
       [](World& w) {
         w.make(SyncProviderChoice::iCloud);
         // A stored choice alone builds no service; that waits until something needs it.
         EXPECT_EQ(w.servicesMade, 0);
       },
       Case::paused, std::nullopt, SyncProviderChoice::iCloud},
      {"empty store, user: the vault is made and its code shown",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::noRemoteVault);
         EXPECT_EQ(w.sync().phase().code, w.script->vaultCode.formatted());
         // The first pass runs while the code is still on the screen.
         EXPECT_EQ(w.script->count("sync"), 1);
       },
       Case::showingRecoveryCode, std::nullopt, drive},
      {"vault creation fails: off with the message",
       [&](World& w) {
         w.make();
         w.failNext("createVault", transport);
         w.setUp(SyncStatus::noRemoteVault);
       },
       Case::off, message(transport), off},
      {"stored key joins",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::keyAvailable);
         EXPECT_EQ(w.script->count("connectWithStoredKey"), 1);
         EXPECT_TRUE(w.sync().hasPeriodicLoop());
       },
       Case::on, std::nullopt, drive},
      {"stored key join fails, user: off",
       [&](World& w) {
         w.make();
         w.failNext("connectWithStoredKey", transport);
         w.setUp(SyncStatus::keyAvailable);
       },
       Case::off, message(transport), off},
      {"no key here: needsKey", [](World& w) { w.make(), w.setUp(SyncStatus::needsRecoveryCode); }, Case::needsKey,
       std::nullopt, drive},
      {"connected: on", [](World& w) { w.make(), w.setUp(SyncStatus::connected); }, Case::on, std::nullopt, drive},
      {"revoked: revoked", [](World& w) { w.make(), w.setUp(SyncStatus::revoked); }, Case::revoked, std::nullopt,
       drive},
      {"status fails, user: off",
       [&](World& w) {
         w.make();
         w.failNext("status", transport);
         w.setUp(SyncStatus::connected);
       },
       Case::off, message(transport), off},
      {"no service for the choice",
       [](World& w) {
         // select() finds no service and falls back to off with its own text, without a status
         // call.
         w.makesServices = false;
         w.make();
         w.sync().select(SyncProviderChoice::iCloud);
       },
       Case::off, SyncController::notAvailableText, off},
      {"background check finds the vault gone",
       [](World& w) {
         w.make(drive);
         w.script->statusAnswer = SyncStatus::noRemoteVault;
         w.sync().resume();
         w.settle();
         // Only a setup by the user may make a vault. A background check that finds none takes it
         // as deleted and turns sync off.
         EXPECT_EQ(w.script->count("createVault"), 0);
       },
       Case::off, deletedText, off},
      {"background check fails while paused",
       [&](World& w) {
         w.make(drive);
         w.failNext("status", transport);
         w.sync().resume();
         w.settle();
       },
       Case::paused, message(transport), drive},
      {"background check fails in needsKey",
       [&](World& w) {
         w.make();
         w.setUp(SyncStatus::needsRecoveryCode);
         // Set after the setup has succeeded, so only the check made by resume() meets it.
         w.failNext("status", transport);
         w.sync().resume();
         w.settle();
       },
       Case::needsKey, message(transport), drive},
      {"background join fails: paused",
       [&](World& w) {
         w.make(drive);
         w.script->statusAnswer = SyncStatus::keyAvailable;
         w.failNext("connectWithStoredKey", transport);
         w.sync().resume();
         w.settle();
       },
       Case::paused, message(transport), drive},
      {"waiting for the key, then cancelled",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::needsRecoveryCode);
         w.sync().waitForKeychain();
         EXPECT_EQ(w.sync().phase().kind, Case::waitingForKeychain);
         w.sync().cancelKeychainWait();
         // Long enough for six more polls, so a wait that was not cancelled would show.
         w.advance(60);
         EXPECT_FALSE(w.sync().hasKeyWait());
       },
       Case::needsKey, std::nullopt, drive},
      {"the key wait sees the key but the join fails",
       [&](World& w) {
         w.make();
         w.setUp(SyncStatus::needsRecoveryCode);
         w.sync().waitForKeychain();
         w.settle();
         // Changed after the first poll has seen no key, so the poll ten seconds later is the one
         // that finds it and tries to join.
         w.script->statusAnswer = SyncStatus::keyAvailable;
         w.failNext("connectWithStoredKey", transport);
         w.advance(10);
         EXPECT_FALSE(w.sync().hasKeyWait());
         // Neither the next poll nor the time limit of the wait may remain.
         EXPECT_EQ(w.timers->pending(), 0u);
       },
       Case::needsKey, message(transport), drive},
      {"a right recovery code joins",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::needsRecoveryCode);
         // Starts with a text so that an empty answer proves the handler was called without an
         // error, and not that it was never called.
         std::optional<std::string> answer = "unset";
         w.sync().recover(w.script->vaultCode.formatted(), [&](auto text) { answer = text; });
         // The phase changes inside the call, before the service has run.
         EXPECT_EQ(w.sync().phase().kind, Case::recovering);
         w.settle();
         EXPECT_EQ(answer, std::nullopt);
       },
       Case::on, std::nullopt, drive},
      {"a wrong recovery code returns to needsKey and answers why",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::needsRecoveryCode);
         std::optional<std::string> answer;
         // A newly generated code has the right form but does not fit this vault. The reason goes
         // to the handler, and lastError stays empty.
         w.sync().recover(RecoveryCode::generate().formatted(), [&](auto text) { answer = text; });
         w.settle();
         EXPECT_EQ(answer, message(error(SyncError::wrongRecoveryCode())));
       },
       Case::needsKey, std::nullopt, drive},
      {"a malformed recovery code is answered at once",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::needsRecoveryCode);
         std::optional<std::string> answer;
         w.sync().recover("ABCD", [&](auto text) { answer = text; });
         // There is no settle() before this check: a code of the wrong length is answered within
         // the call and does not reach the service.
         EXPECT_EQ(answer, message(error(RecoveryCodeError::wrongLength())));
         EXPECT_EQ(w.script->count("connectWithRecoveryCode"), 0);
       },
       Case::needsKey, std::nullopt, drive},
      {"acknowledging the code",
       [](World& w) {
         w.make();
         w.setUp(SyncStatus::noRemoteVault);
         // The loop waits for the acknowledgement, so the code stays up with no periodic work
         // behind it.
         EXPECT_FALSE(w.sync().hasPeriodicLoop());
         w.sync().acknowledgeRecoveryCode();
         EXPECT_TRUE(w.sync().hasPeriodicLoop());
       },
       Case::on, std::nullopt, drive},
      {"a pass finds the vault gone",
       [](World& w) {
         w.turnOn();
         w.failNext("sync", error(SyncError::noRemoteVault()));
         w.sync().requestSync();
         w.settle();
       },
       Case::off, deletedText, off},
      {"a pass without a connection",
       [](World& w) {
         w.turnOn();
         w.failNext("sync", error(SyncError::notConnected()));
         w.sync().requestSync();
         w.settle();
       },
       Case::needsKey, message(error(SyncError::notConnected())), drive},
      {"a pass without the key",
       [](World& w) {
         w.turnOn();
         w.failNext("sync", error(SyncError::needsRecoveryCode()));
         w.sync().requestSync();
         w.settle();
       },
       Case::needsKey, message(error(SyncError::needsRecoveryCode())), drive},
      {"a pass of a revoked device",
       [](World& w) {
         w.turnOn();
         w.failNext("sync", error(SyncError::deviceRevoked()));
         w.sync().requestSync();
         w.settle();
         EXPECT_FALSE(w.sync().hasPassLoop());
         w.sync().requestSync();
         w.settle();
         // One pass from turning on and the one that failed. The request made after the revocation
         // adds none.
         EXPECT_EQ(w.script->count("sync"), 2);
       },
       Case::revoked, message(error(SyncError::deviceRevoked())), drive},
      {"any other pass failure keeps the phase",
       [&](World& w) {
         w.turnOn();
         w.failNext("sync", transport);
         w.sync().requestSync();
         w.settle();
       },
       Case::on, message(transport), drive},
      {"turning off", [](World& w) { w.turnOn(), w.sync().turnOff(); }, Case::off, std::nullopt, off},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // A new World for each row, so that timers, call counts and stored preferences do not carry
    // over.
    World w;
    row.run(w);
    // Some rows end right after a call, such as turning off, and still have work queued.
    w.settle();
    EXPECT_EQ(w.sync().phase().kind, row.phase);
    EXPECT_EQ(w.sync().lastError(), row.lastError);
    EXPECT_EQ(w.preferences->choice(), row.stored);
  }
}

TEST_F(SyncControllerTest, ResultsOvertakenByAResetAreDropped) {
  world.make(SyncProviderChoice::googleDrive);
  world.script->statusAnswer = SyncStatus::connected;
  world.sync().check(true);
  // The check is still queued at this point, so its result reaches a controller that has moved on.
  // It must not bring the phase to on.
  world.sync().resetToOff();
  world.settle();
  EXPECT_EQ(world.sync().phase().kind, Case::off);
  EXPECT_EQ(world.sync().lastError(), std::nullopt);
  EXPECT_FALSE(world.sync().isChecking());
}

TEST_F(SyncControllerTest, SerializedOperationsRunInOrderPastAFailure) {
  world.make();
  world.failNext("status", error(SyncError::notConnected()));
  std::vector<std::string> outcomes;
  // Both operations are queued before either runs. The failure goes to the first one's handler,
  // and the second still gets its turn.
  world.sync().runSerialized<SyncStatus>(
      world.script, [](SyncService& s) { return s.status(); },
      [&](TaskResult<SyncStatus> result) { outcomes.push_back(result.hasValue() ? "status" : "failed"); });
  world.sync().runSerialized<UUID>(
      world.script, [](SyncService& s) { return s.thisDeviceID(); },
      [&](TaskResult<UUID> result) { outcomes.push_back(result.hasValue() ? "id" : "failed"); });
  world.settle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"failed", "id"}));
}

TEST_F(SyncControllerTest, ObservablesNotifyOnlyOnChange) {
  world.make();
  QSignalSpy phase(&world.sync(), &SyncController::phaseChanged);
  QSignalSpy error(&world.sync(), &SyncController::lastErrorChanged);
  // The controller is off with no error already, so setting the same values again must stay
  // silent.
  world.sync().resetToOff();
  EXPECT_EQ(phase.count(), 0);
  EXPECT_EQ(error.count(), 0);
  world.setUp(SyncStatus::connected);
  EXPECT_EQ(phase.count(), 2);  // checking, on
}

// ---- Setup and sign-in

TEST_F(SyncControllerTest, SelectingTheChosenProviderAgainDoesNothing) {
  world.turnOn();
  const auto calls = world.script->calls.size();
  world.sync().select(SyncProviderChoice::googleDrive);
  world.settle();
  // Counts calls of every kind, so not even a status query is allowed.
  EXPECT_EQ(world.script->calls.size(), calls);
  EXPECT_EQ(world.sync().phase().kind, Case::on);
}

TEST_F(SyncControllerTest, ACancelledSignInLeavesSyncOffWithoutMessage) {
  world.make();
  world.script->signedIn = false;
  // A cancelled sign-in is the user's own choice and shows no message. The other failure further
  // down does show its text.
  world.script->signInError = error(SignInCancelled());
  world.setUp(SyncStatus::connected);
  EXPECT_EQ(world.sync().phase().kind, Case::off);
  EXPECT_EQ(world.sync().lastError(), std::nullopt);
  EXPECT_FALSE(world.sync().isSigningIn());
  // Sign-in comes before the first status call, so without it the service is not queried.
  EXPECT_EQ(world.script->count("status"), 0);

  world.script->signInError = error(SyncProviderError::accountUnavailable(GoogleSignIn::noWindow));
  // The second attempt is possible because the cancelled one put the choice back to off.
  world.setUp(SyncStatus::connected);
  EXPECT_EQ(world.sync().lastError(), std::string(GoogleSignIn::noWindow));
}

// A sign-in whose browser page was left: Cancel, or the time limit, ends it with the picker back
// at off and nothing stored; an answer that still comes is ignored.
TEST_F(SyncControllerTest, AnAbandonedSignInEndsByCancelOrByItsTimeLimit) {
  for (const bool byCancel : {true, false}) {
    SCOPED_TRACE(byCancel ? "cancel" : "time limit");
    World w;
    w.make();
    w.script->signedIn = false;
    // The script keeps the callback instead of answering, and the test calls it further down as
    // heldSignIn.
    w.script->answersSignIn = false;
    w.setUp(SyncStatus::connected);
    ASSERT_TRUE(w.sync().isSigningIn());
    // One second short of the 300-second limit, so sign-in must still be open in both runs.
    w.advance(299);
    ASSERT_TRUE(w.sync().isSigningIn());
    if (byCancel) {
      w.sync().cancelSignIn();
    } else {
      w.advance(1);
    }
    w.settle();
    EXPECT_FALSE(w.sync().isSigningIn());
    EXPECT_EQ(w.script->signInCancels, 1) << "the service's flow is ended too";
    EXPECT_EQ(w.sync().choice(), SyncProviderChoice::off);
    EXPECT_EQ(w.preferences->choice(), SyncProviderChoice::off);
    EXPECT_EQ(w.sync().phase().kind, Case::off);
    EXPECT_EQ(w.sync().lastError(),
              byCancel ? std::nullopt : std::optional<std::string>(SyncController::signInTimeoutText));
    // Cancelling has to take the time limit with it, or it would fire later and put its text on an
    // attempt that is already over.
    EXPECT_EQ(w.timers->pending(), 0u);

    // An answer without an error, which would have gone on to the status call had the attempt
    // still been open.
    w.script->heldSignIn(nullptr);
    w.settle();
    EXPECT_EQ(w.sync().phase().kind, Case::off);
    EXPECT_EQ(w.script->count("status"), 0) << "a late answer starts nothing";
  }
}

TEST_F(SyncControllerTest, TurningOffSignsOutEvenWithoutAHeldService) {
  world.make(SyncProviderChoice::googleDrive);
  EXPECT_EQ(world.sync().service(), nullptr);
  // Paused from the stored choice, the controller holds no service, so it has to make one just to
  // sign out.
  world.sync().turnOff();
  waitForSignOut(*world.script);
  EXPECT_EQ(world.script->signOuts, 1);
  EXPECT_EQ(world.sync().phase().kind, Case::off);
}

TEST_F(SyncControllerTest, ACheckInFlightAbsorbsTheNextOne) {
  world.make(SyncProviderChoice::googleDrive);
  world.sync().check(false);
  // Nothing has been drained yet, so the first check is still under way and this one adds no
  // second status call.
  world.sync().check(true);
  world.settle();
  EXPECT_EQ(world.script->count("status"), 1);
}

// ---- Scheduling

TEST_F(SyncControllerTest, ABurstOfChangesCostsOnePassThreeSecondsAfterTheLast) {
  world.turnOn();
  const int before = world.script->count("sync");
  // The changes come at seconds 0 to 4 and each one restarts the wait of three seconds, so the
  // pass is due at 7. The loop ends at 5, the next step reaches 6.5 with no pass, and the last
  // half second brings it.
  for (int change = 0; change < 5; ++change) {
    world.sync().scheduleDebouncedSync();
    world.advance(1);
  }
  world.advance(1.5);
  EXPECT_EQ(world.script->count("sync"), before);
  world.advance(0.5);
  EXPECT_EQ(world.script->count("sync"), before + 1);
}

TEST_F(SyncControllerTest, LocalChangesAfterTheFirstValueScheduleADebouncedPass) {
  testing::LibraryFixture library;
  library.addHost("waiting", "waiting.example.com");  // the first value already counts one
  world.turnOn();
  const int before = world.script->count("sync");
  const auto timers = world.timers->pending();  // the periodic loop
  world.sync().startObserving(library.database);
  // A second start on the same controller must not add to the effect: one change is still expected
  // to add one timer.
  world.sync().startObserving(library.database);
  // The condition is never true, so this pumps for a full second. That gives the first value time
  // to arrive before the check that it scheduled nothing.
  testing::pumpUntil(*world.main, [] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(world.timers->pending(), timers);
  library.addHost("changed", "changed.example.com");
  // The periodic loop holds the timers counted before; the extra one is the debounced pass.
  ASSERT_TRUE(testing::pumpUntil(*world.main, [&] { return world.timers->pending() == timers + 1; }));
  world.advance(3);
  EXPECT_EQ(world.script->count("sync"), before + 1);
}

TEST_F(SyncControllerTest, RequestsDuringAPassCostOneMorePass) {
  world.turnOn();
  const int before = world.script->count("sync");
  world.sync().requestSync();  // waits in the queue
  EXPECT_TRUE(world.sync().isSyncing());
  world.sync().requestSync();
  world.sync().requestSync();
  world.sync().requestSync();
  EXPECT_TRUE(world.sync().rerunRequested());
  world.settle();
  // Four requests give two passes: the one under way, and one more for the three that arrived
  // meanwhile, which only set a flag.
  EXPECT_EQ(world.script->count("sync"), before + 2);
  EXPECT_FALSE(world.sync().hasPassLoop());
  EXPECT_FALSE(world.sync().isSyncing());
}

TEST_F(SyncControllerTest, APassCountsAndStampsTheClock) {
  world.turnOn();
  const auto passes = world.sync().passCount();
  const auto attempts = world.sync().attemptCount();
  // Changed before the pass, so the stamp can be told from the one that turning on left.
  world.clock = DateCoding::fromSecondsSinceReferenceDate(800'000'123);
  world.sync().requestSync();
  world.settle();
  EXPECT_EQ(world.sync().passCount(), passes + 1);
  EXPECT_EQ(world.sync().attemptCount(), attempts + 1);
  EXPECT_EQ(world.sync().lastSyncAt(), world.clock);
  // The time is stored as well, so it does not live in the controller alone.
  EXPECT_EQ(world.preferences->lastSyncAt(), world.clock);

  world.failNext("sync", error(SyncError::tooManyConflicts()));
  world.sync().requestSync();
  world.settle();
  // A pass that fails counts as an attempt but not as a pass.
  EXPECT_EQ(world.sync().passCount(), passes + 1);
  EXPECT_EQ(world.sync().attemptCount(), attempts + 2);
}

TEST_F(SyncControllerTest, RequestsOutsideThePassPhasesDoNothing) {
  world.make(SyncProviderChoice::googleDrive);
  // The controller is paused here, and the two statuses below lead to needsKey and revoked. In all
  // three phases a request is dropped, not remembered for later.
  world.sync().requestSync();
  EXPECT_FALSE(world.sync().hasPassLoop());
  for (auto status : {SyncStatus::needsRecoveryCode, SyncStatus::revoked}) {
    World w;
    w.make();
    w.setUp(status);
    w.sync().requestSync();
    EXPECT_FALSE(w.sync().rerunRequested());
    EXPECT_FALSE(w.sync().hasPassLoop());
  }
}

TEST_F(SyncControllerTest, ThePeriodicLoopTicksEveryFiveMinutes) {
  world.turnOn();
  const int before = world.script->count("sync");
  // Together with the next second this makes the 300 of one period, so the pass may not come
  // early.
  world.advance(299);
  EXPECT_EQ(world.script->count("sync"), before);
  world.advance(1);
  EXPECT_EQ(world.script->count("sync"), before + 1);
  world.advance(300);
  EXPECT_EQ(world.script->count("sync"), before + 2);
}

TEST_F(SyncControllerTest, APeriodicTickInNeedsKeyFindsAnArrivedKey) {
  world.make();
  world.setUp(SyncStatus::needsRecoveryCode);
  // Setup that ends in needsKey leaves no periodic loop behind; activate() starts one. The status
  // has not changed yet, so the phase stays as it is.
  world.sync().activate();
  world.settle();
  EXPECT_EQ(world.sync().phase().kind, Case::needsKey);
  world.script->statusAnswer = SyncStatus::keyAvailable;
  // The key is already there, but nothing looks for it until the tick at 300 seconds.
  world.advance(299);
  EXPECT_EQ(world.sync().phase().kind, Case::needsKey);
  world.advance(1);
  EXPECT_EQ(world.sync().phase().kind, Case::on);
}

TEST_F(SyncControllerTest, PauseAndResume) {
  world.turnOn();
  // Stops the loop but leaves the phase at on. Three periods then go by without a pass.
  world.sync().stopPeriodic();
  const int before = world.script->count("sync");
  world.advance(900);
  EXPECT_EQ(world.script->count("sync"), before);

  world.sync().activate();  // resume in on asks for a pass
  world.settle();
  EXPECT_EQ(world.script->count("sync"), before + 1);
  world.advance(300);
  // The loop runs again after activate(), counted from that moment.
  EXPECT_EQ(world.script->count("sync"), before + 2);

  world.sync().turnOff();
  EXPECT_FALSE(world.sync().hasPeriodicLoop());
  // Turning off has cleared the choice, so the same provider can be selected again and brings a
  // loop with it.
  world.setUp(SyncStatus::connected);
  EXPECT_TRUE(world.sync().hasPeriodicLoop());
}

TEST_F(SyncControllerTest, ResumeWhilePausedChecksInTheBackground) {
  world.make(SyncProviderChoice::googleDrive);
  world.script->statusAnswer = SyncStatus::connected;
  world.sync().resume();
  EXPECT_EQ(world.sync().phase().kind, Case::paused);  // the check starts in its own task
  world.settle();
  EXPECT_EQ(world.sync().phase().kind, Case::on);
}

TEST_F(SyncControllerTest, TheKeyWaitPollsEveryTenSeconds) {
  world.make();
  world.setUp(SyncStatus::needsRecoveryCode);
  world.sync().waitForKeychain();
  world.settle();
  EXPECT_EQ(world.script->count("status"), 2);  // the setup's, then the first poll at once
  world.advance(9.5);
  EXPECT_EQ(world.script->count("status"), 2);
  world.advance(0.5);
  EXPECT_EQ(world.script->count("status"), 3);
  world.advance(10);
  EXPECT_EQ(world.script->count("status"), 4);
  world.advance(5);
  world.script->statusAnswer = SyncStatus::keyAvailable;  // arrives 25 seconds in
  // At 29.5 seconds the key has been there for 4.5, but the last poll was at 20, so the controller
  // still waits.
  world.advance(4.5);
  EXPECT_EQ(world.sync().phase().kind, Case::waitingForKeychain);
  world.advance(0.5);
  EXPECT_EQ(world.sync().phase().kind, Case::on);
  // The setup's call, the polls at 0, 10, 20 and 30 seconds, and the joining check make six.
  EXPECT_EQ(world.script->count("status"), 6);  // the poll at 30 seconds, then the joining check
  EXPECT_EQ(world.script->count("connectWithStoredKey"), 1);
}

TEST_F(SyncControllerTest, TheKeyWaitGivesUpAfterTenMinutes) {
  world.make();
  world.setUp(SyncStatus::needsRecoveryCode);
  world.sync().waitForKeychain();
  world.settle();
  world.advance(599);
  EXPECT_EQ(world.sync().phase().kind, Case::waitingForKeychain);
  world.advance(1);
  EXPECT_EQ(world.sync().phase().kind, Case::needsKey);
  EXPECT_EQ(world.sync().lastError(), std::string(SyncController::keyWaitText));
  // The setup's call plus polls at 0, 10 and so on up to 590 seconds, which are 60. At 600 the
  // time limit ends the wait and no further poll is made.
  EXPECT_EQ(world.script->count("status"), 1 + 60);
}

// ---- Devices

SyncDevice device(std::string name, double syncedAt) {
  // The sync time is in seconds since the reference date, so a larger number is a more recent
  // device.
  return {UUID(), std::move(name), "Linux", DateCoding::fromSecondsSinceReferenceDate(0),
          DateCoding::fromSecondsSinceReferenceDate(syncedAt), std::nullopt};
}

TEST_F(SyncControllerTest, DevicesAreListedNewestSyncFirst) {
  // Ten, twelve and eleven hours in seconds. The expected order matches neither the order given
  // here nor an alphabetical one, so it can only come from the times.
  world.script->deviceList = {device("ten", 36000), device("twelve", 43200), device("eleven", 39600)};
  world.turnOn();
  world.sync().refreshDevices();
  world.settle();
  std::vector<std::string> names;
  for (const auto& d : world.sync().devices()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"twelve", "eleven", "ten"}));
  EXPECT_EQ(world.sync().thisDeviceID(), world.script->thisID);
}

// A pass with nothing to write leaves this device's time in the index as it was: the list still
// shows it as seen at its last pass.
TEST_F(SyncControllerTest, ThisDeviceIsSeenAtItsLastPass) {
  auto mine = device("this one", 100);
  // The shared id is what marks this entry as the device the test runs on.
  mine.id = world.script->thisID;
  world.script->deviceList = {device("other", 200), mine};
  world.turnOn();
  // The index says 100 for this device and 200 for the other, so by the index alone it would be
  // listed second. The pass at this later time has to move it to the front.
  world.clock = DateCoding::fromSecondsSinceReferenceDate(800'000'123);
  world.sync().requestSync();
  world.settle();
  ASSERT_EQ(world.sync().lastSyncAt(), world.clock);
  world.sync().refreshDevices();
  world.settle();
  ASSERT_EQ(world.sync().devices().size(), 2u);
  EXPECT_EQ(world.sync().devices()[0].id, mine.id);
  EXPECT_EQ(world.sync().devices()[0].lastSyncAt, *world.sync().lastSyncAt());
}

TEST_F(SyncControllerTest, RefreshOutsideOnChangesNothing) {
  world.make();
  world.setUp(SyncStatus::needsRecoveryCode);
  world.sync().refreshDevices();
  world.settle();
  // The phase is needsKey, so the request must not reach the service at all.
  EXPECT_EQ(world.script->count("devices"), 0);
}

TEST_F(SyncControllerTest, ConfirmedOperationsAskTheOwnerFirst) {
  auto other = device("laptop", 100);
  world.script->deviceList = {other};
  world.turnOn();

  world.confirmAnswer = false;
  world.sync().refreshDevices();
  world.settle();
  std::optional<bool> answer;
  // The refusal is handed to the handler as false, and the service is not called.
  world.sync().rotateVaultKey([&](bool done) { answer = done; });
  world.settle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(world.script->count("rotateVaultKey"), 0);
  EXPECT_EQ(world.reasons, (std::vector<std::string>{"Rotate the vault key"}));

  world.confirmAnswer = true;
  world.sync().revoke(other, [&](bool done) { answer = done; });
  // The confirmation was given within the call, but the service work is still queued, so the
  // controller stays busy until settle().
  EXPECT_TRUE(world.sync().isBusy());
  std::optional<bool> second;
  world.sync().revoke(other, [&](bool done) { second = done; });
  EXPECT_EQ(second, false);  // busy: refused without asking
  EXPECT_EQ(world.reasons.size(), 2u);
  EXPECT_EQ(world.reasons.back(), "Revoke \"laptop\"");
  world.settle();
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(world.sync().isBusy());
  ASSERT_EQ(world.sync().devices().size(), 1u);
  // A revoked device stays in the list and carries the time of its revocation.
  EXPECT_TRUE(world.sync().devices()[0].revokedAt.has_value());
}

TEST_F(SyncControllerTest, RevokingThisDeviceIsRefused) {
  world.turnOn();
  SyncDevice self = device("this one", 1);
  // Recognised by its id; the name plays no part.
  self.id = world.script->thisID;
  std::optional<bool> answer;
  world.sync().revoke(self, [&](bool done) { answer = done; });
  world.settle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(world.sync().lastError(), message(error(SyncError::cannotRevokeThisDevice())));
}

TEST_F(SyncControllerTest, DeletingAllSyncedDataEndsOffAndSignsOut) {
  world.script->deviceList = {device("a", 1)};
  world.turnOn();
  world.sync().refreshDevices();
  world.settle();
  // Once the vault is deleted, listing devices fails because there is none. That must neither turn
  // the answer into false nor leave a message.
  world.failNext("devices", error(SyncError::noRemoteVault()));
  std::optional<bool> answer;
  world.sync().deleteAllSyncedData([&](bool done) { answer = done; });
  world.settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(world.reasons.back(), "Delete all synced data");
  EXPECT_EQ(world.sync().phase().kind, Case::off);
  EXPECT_EQ(world.preferences->choice(), SyncProviderChoice::off);
  // The list filled earlier has to be emptied, or devices of a deleted vault would still be shown.
  EXPECT_TRUE(world.sync().devices().empty());
  EXPECT_EQ(world.sync().lastError(), std::nullopt);
  waitForSignOut(*world.script);
  EXPECT_EQ(world.script->signOuts, 1);
}

}  // namespace
}  // namespace cvl
