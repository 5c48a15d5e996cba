/*
 * Runs SyncHooks over sequences of scene phases against a real SyncController whose service,
 * clock, timers and executors are all under the test's control. Work posted to the two manual
 * executors waits until settle() drains them, so the table test settles after each phase before it
 * feeds the next. It then compares the periodic loop, the pending timers and the added "sync"
 * calls with the row. A second test pins how Qt's application states map to phases.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLUI/tests/unit/SyncControllerWorld.h"
#include "CVLUIModel/MainWindow/SyncHooks.h"
#include "CVLUIModel/Sync/SyncPreferences.h"

namespace cvl {
namespace {

using namespace synctest;
using P = ScenePhase;

// Sync set up and on over a scripted service, with the UI thread and the clock driven here.
struct SyncWorld {
  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualSyncTimers> timers = std::make_shared<ManualSyncTimers>();
  std::shared_ptr<ScriptedService> script = std::make_shared<ScriptedService>();
  std::unique_ptr<SyncController> sync;

  // The executor is installed before the controller exists, so main-thread work lands in `main`.
  // The status answer is scripted before select(), because the set-up that settle() then runs has
  // to end in the phase `on`.
  SyncWorld() {
    MainExecutor::install(main);
    sync = std::make_unique<SyncController>(
        [this](SyncProviderChoice choice) -> std::shared_ptr<SyncService> {
          return choice == SyncProviderChoice::off ? nullptr : script;
        },
        std::make_shared<InMemorySyncPreferences>(), SyncController::Timing{},
        [] { return DateCoding::fromSecondsSinceReferenceDate(800'000'000); },
        [](const std::string&, std::function<void(bool)> answer) { answer(true); },
        SyncController::Runtime{timers, queue});
    script->statusAnswer = SyncStatus::keyAvailable;
    sync->select(SyncProviderChoice::googleDrive);
    settle();
  }
  // The controller goes first, then what it left queued runs while `main` is still installed.
  // Uninstalling comes last.
  ~SyncWorld() {
    sync.reset();
    settle();
    MainExecutor::install(nullptr);
  }
  void settle() {
    // Adding the two counts drains both queues in each round, where `||` could skip one. Tasks may
    // post to the other queue, so the loop ends only after a round in which neither ran anything.
    while (main->drain() + queue->drain() > 0) {
    }
  }
};

TEST(SyncHooksTest, PhasesStartStopAndCatchUp) {
  struct Case {
    const char* name;
    bool timerAtStart;
    std::vector<P> phases;
    bool timerAfter;
    int catchUps;
  };
  const std::vector<Case> cases{
      {"launch active starts the timer and catches up", false, {P::active}, true, 1},
      {"active with a timer running starts no second one", true, {P::active}, true, 1},
      {"background cancels the timer", false, {P::active, P::background}, false, 1},
      {"back from the background starts anew and catches up", false, {P::active, P::background, P::active}, true, 2},
      {"inactive leaves the timer running", false, {P::active, P::inactive}, true, 1},
      {"inactive and back is no new activation", false, {P::active, P::inactive, P::active}, true, 2},
      {"a launch while inactive waits", false, {P::inactive}, false, 0},
      {"the same phase twice runs once", false, {P::active, P::active}, true, 1},
  };
  for (const auto& c : cases) {
    SyncWorld world;
    ASSERT_TRUE(world.sync->phase().is(SyncController::Phase::Case::on)) << c.name;
    if (!c.timerAtStart) world.sync->stopPeriodic();
    // Set-up may already have synced, so the count is taken here and only later calls weigh
    // against `catchUps`.
    const int passes = world.script->count("sync");
    SyncHooks hooks(*world.sync);
    for (const auto phase : c.phases) {
      hooks.setPhase(phase);
      world.settle();
    }
    EXPECT_EQ(world.sync->hasPeriodicLoop(), c.timerAfter) << c.name;
    // The loop flag alone could not show a second timer left beside the first; the pending count
    // can.
    EXPECT_EQ(world.timers->pending(), c.timerAfter ? 1u : 0u) << c.name;
    EXPECT_EQ(world.script->count("sync") - passes, c.catchUps) << c.name;
  }
}

TEST(SyncHooksTest, ApplicationStatesMapToPhases) {
  EXPECT_EQ(SyncHooks::phaseOf(Qt::ApplicationActive), P::active);
  EXPECT_EQ(SyncHooks::phaseOf(Qt::ApplicationInactive), P::inactive);
  EXPECT_EQ(SyncHooks::phaseOf(Qt::ApplicationHidden), P::background);
  EXPECT_EQ(SyncHooks::phaseOf(Qt::ApplicationSuspended), P::background);
}

}  // namespace
}  // namespace cvl
