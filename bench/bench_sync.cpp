// Sync of a 10,000-host library to a local folder: the first sync, then incremental passes
// with 10 and with 100 changed hosts, to show that a pass grows with the changes.
// `bench_sync [hosts]` runs another library size (for profiling under valgrind). Each figure
// is wall time; "cpu" is this thread's CPU time, which a loaded machine does not inflate.
// Under `valgrind --tool=callgrind --collect-atstart=no` only the passes after the first count, each
// kind of pass in a profile of its own.
// Then the window's side of a pass: the model observes the database with the window's views and
// the palette open while Sync Now pulls the hosts another device changed, or finds nothing to do;
// every turn of the main thread's loop is timed and the longest stall printed (the target is
// under 50 ms).
#include <time.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/Service/SyncService.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Sync/SyncPreferences.h"
#include "LoadAverage.h"
#include "LoopStalls.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
// Without the header both macros expand to nothing, so the passes below need no conditions of
// their own; the name passed here is dropped unevaluated.
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Odd, so that the middle element of the sorted runs, index 5 / 2 = 2, is the true median.
constexpr int repetitions = 5;

// Counts the calling thread alone: work handed to another thread shows up in the wall time but not
// here.
double threadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Runs the body once, synchronously, so that both clocks belong to the thread that does the work.
// Results leave the body through captured variables, since it returns nothing.
Timing timingOf(const std::function<void()>& body) {
  auto start = Clock::now();
  auto cpuStart = threadCPUMilliseconds();
  body();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          threadCPUMilliseconds() - cpuStart};
}

}  // namespace

// Returns 1 if the model never loads the library or sync never turns on; a pass of unexpected size
// or one that times out is only printed.
int main(int argc, char** argv) {
  using namespace cvl;
  // Has to be positive, since the host indices below are remainders by it.
  const int hostCount = argc > 1 ? std::stoi(argv[1]) : 10000;
  TemporaryDirectory directory("cvl-bench-sync");
  auto now = [] { return std::chrono::system_clock::now(); };
  auto database = AppDatabase::openDatabase(directory / "corvelssh.sqlite");
  auto provider = std::make_shared<LocalFolderProvider>(directory / "vault");
  auto secrets = std::make_shared<InMemorySecretStore>();
  // Shared because the window's sync service later runs on this same engine, already in step with
  // the vault.
  auto engineShared = std::make_shared<SyncEngine>(database, secrets, provider, SyncConfiguration{"Bench", "Linux"}, now);
  auto& engine = *engineShared;
  engine.createVault();

  std::vector<SSHHost> hosts;
  database.writer().write([&](Database& db) {
    for (int i = 0; i < hostCount; ++i) {
      SSHHost host;
      host.label = "host " + std::to_string(i);
      host.address = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".1";
      host.username = "deploy";
      host.notes = "rack " + std::to_string(i % 40);
      // Keeps the record as the save returned it, because the later edits start from these copies.
      hosts.push_back(AppDatabase::saveRecordInDatabase(db, std::move(host), now()));
    }
  });

  SyncReport first;
  auto firstSync = timingOf([&] { first = engine.sync(); });
  std::printf("first sync, %6d hosts                    %10.1f ms   cpu %8.1f ms   (%lld pushed)\n",
              hostCount, firstSync.wall, firstSync.cpu, static_cast<long long>(first.pushed));
  std::vector<Timing> idle;
  for (int run = 0; run < repetitions; ++run)
    idle.push_back(timingOf([&] {
      // Each toggle flips collection, so the two must stay paired around the sync: starting from
      // off, the first switches it on and the second off again.
      CALLGRIND_TOGGLE_COLLECT;
      engine.sync();
      CALLGRIND_TOGGLE_COLLECT;
    }));
  auto report = [](const char* what, std::vector<Timing> runs) {
    // Takes a pointer to the member, so wall and CPU times are sorted separately and their medians
    // may come from different runs. Needs at least one run.
    auto middle = [&](auto member) {
      std::vector<double> values;
      for (const auto& run : runs) values.push_back(run.*member);
      std::sort(values.begin(), values.end());
      return std::make_pair(values[values.size() / 2], values.front());
    };
    auto [wall, bestWall] = middle(&Timing::wall);
    auto [cpu, bestCPU] = middle(&Timing::cpu);
    std::printf("%-44s median %8.1f ms   best %8.1f ms   cpu median %7.1f ms   best %7.1f ms\n", what, wall,
                bestWall, cpu, bestCPU);
  };
  // Writes the counts gathered so far and resets them, so the next kind of pass starts from zero.
  CALLGRIND_DUMP_STATS_AT("passes with nothing to do");
  report("pass with nothing to do", idle);

  // Runs on across both sizes and all repetitions, 550 edits in total, so that later passes move
  // on to other hosts.
  int next = 0;
  for (int changed : {10, 100}) {
    std::vector<Timing> runs;
    for (int run = 0; run < repetitions; ++run) {
      for (int i = 0; i < changed; ++i) {
        // Steps through the library by a prime, so edits are scattered: with 10,000 hosts the
        // indices go 0, 7919, 5838, 3757. No index repeats within the 550 edits, as 7919 and
        // 10,000 share no factor.
        auto& host = hosts[(next++ * 7919) % hostCount];
        // The counter has already moved on, so each edit writes a note not used before and is a
        // real change.
        host.notes = "changed " + std::to_string(next);
        host = database.saveRecord(host, now());
      }
      SyncReport pass;
      // Only the sync is timed; the saves above stay outside the figure.
      runs.push_back(timingOf([&] {
        CALLGRIND_TOGGLE_COLLECT;
        pass = engine.sync();
        CALLGRIND_TOGGLE_COLLECT;
      }));
      // Guards the label: the figure means little if the pass did not push as many hosts as were
      // edited.
      if (pass.pushed != changed)
        std::printf("  a pass pushed %lld hosts, not %d\n", static_cast<long long>(pass.pushed), changed);
    }
    auto what = "incremental pass, " + std::to_string(changed) + " changed hosts";
    CALLGRIND_DUMP_STATS_AT(what.c_str());
    report(what.c_str(), runs);
  }

  // The window's side: another device changes hosts and syncs; here Sync Now pulls them.
  auto otherDatabase = AppDatabase::openDatabase(directory / "other.sqlite");
  // The second device has a database of its own but the same vault folder and secret store, so it
  // connects to the existing vault instead of creating one.
  SyncEngine other(otherDatabase, secrets, std::make_shared<LocalFolderProvider>(directory / "vault"),
                   SyncConfiguration{"Other", "Linux"}, now);
  other.connectWithStoredKey();
  // Fills the empty database; the edits below index its hosts up to hostCount.
  other.sync();
  auto otherHosts = otherDatabase.writer().read([](Database& db) { return AppDatabase::liveRecords<SSHHost>().fetchAll(db); });

  // Must precede QApplication, which picks its platform plugin when constructed. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QtMainExecutor::install();
  {
    auto service = std::make_shared<EngineSyncService>(engineShared);
    // The factory ignores the provider it is asked for and returns the service on the local folder
    // engine, so the choice selected below only turns sync on.
    AppModel model(database, secrets, nullptr, nullptr,
                   AppModel::SyncSetup{[service](SyncProviderChoice) { return service; },
                                       std::make_shared<InMemorySyncPreferences>()});
    model.commandServices.canRequest = [](const PaletteAction&) { return true; };
    model.startObserving();
    if (!LoopStalls::turnUntil([&] { return model.library().hosts.size() == std::size_t(hostCount); })) {
      std::printf("the model never read the library\n");
      return 1;
    }
    model.sync().select(SyncProviderChoice::iCloud);
    // Waits for the pass that may follow turning sync on, so it does not run into the first
    // measurement.
    if (!LoopStalls::turnUntil([&] {
          return model.sync().phase().is(SyncController::Phase::Case::on) && !model.sync().isSyncing();
        })) {
      std::printf("sync never turned on\n");
      return 1;
    }
    RootView root(model);
    root.resize(1200, 800);
    root.show();
    CommandPaletteView palette(model, true, [](const PaletteAction&) {}, [] {});
    palette.show();
    LoopStalls::turnUntil([] { return true; });

    LoopStalls stalls;
    int libraryChanges = 0;
    QObject::connect(&model, &AppModel::libraryChanged, [&] { ++libraryChanges; });
    // Returns the longest stall between the request and the moment its effect is visible. After a
    // timeout the stall measured so far still enters the figures.
    auto syncNow = [&](const std::function<bool()>& applied) {
      // Read before the request, so that only a pass ending afterwards can satisfy the wait.
      const auto passes = model.sync().passCount();
      stalls.start();
      model.sync().requestSync();
      // The end of a pass is not enough: the model must also show the result, so that the stalls
      // of applying it are included.
      const bool done = LoopStalls::turnUntil([&] { return model.sync().passCount() > passes && applied(); });
      const double longest = stalls.stop();
      if (!done) std::printf("  a pass did not end within a minute\n");
      return longest;
    };
    auto longestOf = [&](const char* what, std::vector<double> stalls) {
      std::sort(stalls.begin(), stalls.end());
      std::printf("%-44s longest main-thread stall: median %7.1f ms   worst %7.1f ms   (target < 50 ms), "
                  "%d library changes\n",
                  what, stalls[stalls.size() / 2], stalls.back(), libraryChanges);
      libraryChanges = 0;
    };
    // Drops changes signalled since the connection, so the printed count covers just the five
    // passes of its kind.
    libraryChanges = 0;
    std::vector<double> idleStalls;
    for (int run = 0; run < repetitions; ++run) idleStalls.push_back(syncNow([] { return true; }));
    longestOf("window: Sync Now with nothing to do", idleStalls);

    std::vector<double> pullStalls;
    for (int run = 0; run < repetitions; ++run) {
      // Differs for each run, so the check below cannot be met by an earlier pull.
      const std::string note = "pulled " + std::to_string(run);
      UUID last;
      for (int i = 0; i < 100; ++i) {
        // Run 1 begins at 100 * 7919 % 10000 = 1900; the five runs touch 500 different hosts in a
        // library of 10,000.
        auto& host = otherHosts[static_cast<std::size_t>((run * 100 + i) * 7919 % hostCount)];
        host.notes = note;
        host = otherDatabase.saveRecord(host, now());
        last = host.id;
      }
      // The other device pushes before the clock starts, so only this side's pull is measured.
      other.sync();
      pullStalls.push_back(syncNow([&] {
        // Looked up anew on each check, as the library may have changed since the last one. The
        // host saved last stands for the whole batch.
        const auto& hosts = model.library().hosts;
        const auto host = std::find_if(hosts.begin(), hosts.end(), [&](const SSHHost& h) { return h.id == last; });
        return host != hosts.end() && host->notes == note;
      }));
    }
    longestOf("window: Sync Now pulling 100 changed hosts", pullStalls);
  }
  std::printf("load average %.2f\n", loadAverage());
  // Comes after the block above, whose end has already destroyed the views and the model.
  QtMainExecutor::closeAll();
  return 0;
}
