// Sync of a 10,000-host library to a local folder: the first sync, then incremental passes
// with 10 and with 100 changed hosts, to show that a pass grows with the changes.
// `bench_sync [hosts]` runs another library size (for profiling under valgrind).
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

namespace {

using Clock = std::chrono::steady_clock;
constexpr int repetitions = 5;

double millisecondsOf(const std::function<void()>& body) {
  auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
  auto firstSync = millisecondsOf([&] { first = engine.sync(); });
  std::printf("first sync, %6d hosts                    %10.1f ms   (%lld pushed)\n", hostCount, firstSync,
              static_cast<long long>(first.pushed));
  std::printf("%-44s %10.1f ms\n", "pass with nothing to do", millisecondsOf([&] { engine.sync(); }));

  int next = 0;
  for (int changed : {10, 100}) {
    std::vector<double> runs;
    for (int run = 0; run < repetitions; ++run) {
      for (int i = 0; i < changed; ++i) {
        auto& host = hosts[(next++ * 7919) % hostCount];
        host.notes = "changed " + std::to_string(next);
        host = database.saveRecord(host, now());
      }
      runs.push_back(millisecondsOf([&] { engine.sync(); }));
    }
    std::sort(runs.begin(), runs.end());
    std::printf("incremental pass, %3d changed hosts            median %8.1f ms   best %8.1f ms\n", changed,
                runs[runs.size() / 2], runs.front());
  }
  return 0;
}
