// Vault backup of a 10,000-host library with 2,000 passwords at the moderate key-derivation cost:
// export and restore, each split into the key derivation and everything else (wall and CPU
// time). Each run times one key derivation alone right before the operation, so both figures
// of a run meet the same load; "rest" is the operation less that derivation, the median over
// the runs of that difference, beside the medians of the operation and the derivation.
// `bench_vault [hosts secrets [light]]` runs another size, and "light" the cheapest derivation
// (for profiling under valgrind).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/VaultExporter.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLCrypto/Vault/Argon2id.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view password = "Correct-Horse-Battery-Staple-42";
constexpr int repetitions = 5;

// Wall and CPU time of this thread; the CPU figure hardly moves with the load of the machine.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

double threadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Cost timed(const std::function<void()>& body) {
  auto start = Clock::now();
  auto cpuStart = threadCPUMilliseconds();
  body();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          threadCPUMilliseconds() - cpuStart};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs of the operation, each after its own preparation and a key derivation timed alone; prints
// the medians of the operation, of the derivation and of their difference run by run.
void measure(const char* what, const std::function<void()>& derive, const std::function<void()>& prepare,
             const std::function<void()>& body) {
  std::vector<double> totalWall, deriveWall, restWall, totalCPU, deriveCPU, restCPU;
  for (int run = 0; run < repetitions; ++run) {
    prepare();
    const Cost derivation = timed(derive);
    const Cost total = timed(body);
    totalWall.push_back(total.wall);
    deriveWall.push_back(derivation.wall);
    restWall.push_back(total.wall - derivation.wall);
    totalCPU.push_back(total.cpu);
    deriveCPU.push_back(derivation.cpu);
    restCPU.push_back(total.cpu - derivation.cpu);
  }
  std::printf(
      "%-8s wall: total %8.1f ms  key derivation %8.1f ms  rest %7.1f ms | "
      "cpu: total %8.1f ms  key derivation %8.1f ms  rest %7.1f ms\n",
      what, median(totalWall), median(deriveWall), median(restWall), median(totalCPU), median(deriveCPU),
      median(restCPU));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cvl;
  const int hostCount = argc > 2 ? std::stoi(argv[1]) : 10000;
  const int secretCount = argc > 2 ? std::stoi(argv[2]) : 2000;
  const bool light = argc > 3 && std::string_view(argv[3]) == "light";
  const auto now = std::chrono::system_clock::now();
  const auto parameters =
      light ? Argon2id::Parameters{Argon2id::minimumOpsLimit, 8388608} : Argon2id::Parameters::moderate();
  std::printf("%d hosts, %d secrets, key derivation %s\n", hostCount, secretCount, light ? "light" : "moderate");

  auto source = AppDatabase::inMemoryDatabase();
  InMemorySecretStore sourceSecrets;
  source.writer().write([&](Database& db) {
    for (int i = 0; i < hostCount; ++i) {
      SSHHost host;
      host.label = "host " + std::to_string(i);
      host.address = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".1";
      host.username = "deploy";
      host.notes = "rack " + std::to_string(i % 40);
      if (i < secretCount) {
        host.passwordSecretRef = SecretReference::newSecretReference();
        const std::string secret = "password-" + std::to_string(i);
        sourceSecrets.write(ByteView(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()),
                            *host.passwordSecretRef, SecretOptions::standard());
      }
      AppDatabase::saveRecordInDatabase(db, std::move(host), now);
    }
  });

  const Bytes salt(Argon2id::saltLength, 7);
  const ByteView passwordBytes(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  const auto derive = [&] { Argon2id::deriveKey(passwordBytes, salt, parameters); };

  VaultExport exported;
  measure(
      "export", derive, [] {},
      [&] { exported = VaultExporter::exportVault(source, sourceSecrets, password, {}, parameters, now); });
  std::printf("         %lld records, %lld secrets, %zu bytes\n", static_cast<long long>(exported.report.recordCount),
              static_cast<long long>(exported.report.secretCount), exported.data.size());

  std::optional<AppDatabase> target;
  std::optional<InMemorySecretStore> targetSecrets;
  VaultImportReport restored;
  measure(
      "restore", derive,
      [&] {
        target.emplace(AppDatabase::inMemoryDatabase());
        targetSecrets.emplace();
      },
      [&] {
        restored = VaultImporter::importVault(exported.data, password, *target, *targetSecrets,
                                              VaultImportMode::emptyVaultOnly, CorvelEnvelope::Limits::defaultLimits(),
                                              VaultSnapshotLimits::defaults());
      });
  std::printf("         %lld inserted, %lld secrets written\n", static_cast<long long>(restored.inserted),
              static_cast<long long>(restored.secretsWritten));
  return 0;
}
