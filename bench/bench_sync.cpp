// Sync of a 10,000-host library to a local folder: the first sync, then incremental passes
// with 10 and with 100 changed hosts, to show that a pass grows with the changes.
// `bench_sync [hosts]` runs another library size (for profiling under valgrind). Each figure
// is wall time; "cpu" is this thread's CPU time, which a loaded machine does not inflate.
// Under `valgrind --tool=callgrind --collect-atstart=no` only the passes after the first count, each
// kind of pass in a profile of its own.
#include <time.h>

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
#include "CVLTestSupport/Process/TemporaryDirectory.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int repetitions = 5;

double threadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing timingOf(const std::function<void()>& body) {
  auto start = Clock::now();
  auto cpuStart = threadCPUMilliseconds();
  body();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          threadCPUMilliseconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cvl;
  const int hostCount = argc > 1 ? std::stoi(argv[1]) : 10000;
  TemporaryDirectory directory("cvl-bench-sync");
  auto now = [] { return std::chrono::system_clock::now(); };
  auto database = AppDatabase::openDatabase(directory / "corvelssh.sqlite");
  auto provider = std::make_shared<LocalFolderProvider>(directory / "vault");
  SyncEngine engine(database, std::make_shared<InMemorySecretStore>(), provider,
                    SyncConfiguration{"Bench", "Linux"}, now);
  engine.createVault();

  std::vector<SSHHost> hosts;
  database.writer().write([&](Database& db) {
    for (int i = 0; i < hostCount; ++i) {
      SSHHost host;
      host.label = "host " + std::to_string(i);
      host.address = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".1";
      host.username = "deploy";
      host.notes = "rack " + std::to_string(i % 40);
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
      CALLGRIND_TOGGLE_COLLECT;
      engine.sync();
      CALLGRIND_TOGGLE_COLLECT;
    }));
  auto report = [](const char* what, std::vector<Timing> runs) {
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
  CALLGRIND_DUMP_STATS_AT("passes with nothing to do");
  report("pass with nothing to do", idle);

  int next = 0;
  for (int changed : {10, 100}) {
    std::vector<Timing> runs;
    for (int run = 0; run < repetitions; ++run) {
      for (int i = 0; i < changed; ++i) {
        auto& host = hosts[(next++ * 7919) % hostCount];
        host.notes = "changed " + std::to_string(next);
        host = database.saveRecord(host, now());
      }
      SyncReport pass;
      runs.push_back(timingOf([&] {
        CALLGRIND_TOGGLE_COLLECT;
        pass = engine.sync();
        CALLGRIND_TOGGLE_COLLECT;
      }));
      if (pass.pushed != changed)
        std::printf("  a pass pushed %lld hosts, not %d\n", static_cast<long long>(pass.pushed), changed);
    }
    auto what = "incremental pass, " + std::to_string(changed) + " changed hosts";
    CALLGRIND_DUMP_STATS_AT(what.c_str());
    report(what.c_str(), runs);
  }
  return 0;
}
