/*
 * Kills a restore in a child process at random points and checks that the next start leaves it
 * whole or absent. The parent builds one backup in memory, writes it to a file and, in each round,
 * starts this same test binary with the disabled test selected and the paths passed in the
 * environment. The child's store prints a marker after each call; the parent counts markers, waits
 * a little longer and sends SIGKILL. It then opens the same database and secret service itself,
 * runs finishInterruptedRestore and compares what is left with the source.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/VaultExporter.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

const Argon2id::Parameters kCheap{1, 8388608};
const std::string kPassword = "Restore-Cut-Short-7730";
const Date kNow = DateCoding::fromSecondsSinceReferenceDate(788918400);
constexpr const char* kProgress = "cvl-restore-progress\n";

SecretServiceSession& keyring() {
  static SecretServiceSession session;
  return session;
}

// Tells the parent of every store call it has made, so that kills land all through a restore.
class ReportingStore : public SecretStore {
 public:
  // Keeps only a reference, so the wrapped store has to outlive this one; the child declares
  // keychain first for that.
  explicit ReportingStore(SecretStore& store) : store_(store) {}
  void write(ByteView data, std::string_view reference, SecretOptions options) override {
    store_.write(data, reference, options);
    // Reported after the forwarded call returns, so a counted marker stands for a finished call;
    // one that throws is not reported.
    report();
  }
  std::optional<SecretBytes> read(std::string_view reference) override {
    auto found = store_.read(reference);
    report();
    return found;
  }
  void remove(std::string_view reference) override {
    store_.remove(reference);
    report();
  }

 private:
  static void report() {
    // A direct write leaves no marker in a stdio buffer that SIGKILL would discard. Aborting on
    // failure ends the child, and with it the parent's wait for more markers.
    if (::write(STDOUT_FILENO, kProgress, std::char_traits<char>::length(kProgress)) < 0) std::abort();
  }
  SecretStore& store_;
};

// Run by the test below in a process of its own, which it kills.
TEST(VaultRestoreCrash, DISABLED_RestoreInChild) {
  // The parent sets these three; without them the assertion below ends the test before a database
  // is opened.
  const char* backup = std::getenv("CVL_RESTORE_BACKUP");
  const char* databaseFile = std::getenv("CVL_RESTORE_DATABASE");
  const char* service = std::getenv("CVL_RESTORE_SERVICE");
  ASSERT_TRUE(backup && databaseFile && service);
  std::ifstream file(backup, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const AppDatabase database = AppDatabase::openDatabase(databaseFile);
  KeychainSecretStore keychain(service);
  ReportingStore secrets(keychain);
  VaultImporter::importVault(data, kPassword, database, secrets, VaultImportMode::emptyVaultOnly,
                             CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
}

struct Source {
  Bytes backup;
  struct Password {
    std::string reference;
    std::string text;
  };
  std::map<UUID, Password> hostPasswords;
  std::int64_t recordCount = 0;
};

Source makeSource(int hosts) {
  const AppDatabase database = AppDatabase::inMemoryDatabase();
  InMemorySecretStore secrets;
  Source source;
  Tag tag;
  tag.name = "prod";
  database.saveRecord(tag, kNow);
  for (int i = 0; i < hosts; ++i) {
    SSHHost host;
    host.label = "host " + std::to_string(i);
    host.address = "10.0.0." + std::to_string(i + 1);
    host.passwordSecretRef = SecretReference::newSecretReference();
    const std::string password = "pw-" + std::to_string(i) + "-" + UUID().uuidString();
    secrets.write(bytesFromString(password), *host.passwordSecretRef, SecretOptions::standard());
    host = database.saveRecord(host, kNow);
    source.hostPasswords[host.id] = {*host.passwordSecretRef, password};
  }
  const VaultExport exported =
      VaultExporter::exportVault(database, secrets, kPassword, {false, true}, kCheap, kNow);
  source.backup = exported.data;
  source.recordCount = exported.report.recordCount;
  return source;
}

// A restore killed at any point is, once the next start has run, either all there or not there
// at all: every host with its password, or no host, no password and nothing parked.
TEST(VaultRestoreCrash, KilledRestoreIsWholeOrAbsentAfterTheNextStart) {
  if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason;
  keyring();
  TemporaryDirectory folder("cvl-restore-crash");
  constexpr int hosts = 20;
  const Source source = makeSource(hosts);
  const auto backupFile =
      folder.writeFile("backup.corvel", std::string(source.backup.begin(), source.backup.end()));
  // The parked write, a read and a write per secret, the parked item's removal.
  constexpr int storeCalls = 1 + 2 * hosts + 1;
  std::mt19937 random(std::random_device{}());
  int whole = 0;
  int absent = 0;
  for (int round = 0; round < 10; ++round) {
    // A service and a database file per round, so that no round finds what an earlier one
    // restored.
    const std::string service = "com.corvelssh.test.restore-crash-" + std::to_string(round);
    const auto databaseFile = folder / ("round-" + std::to_string(round)) / "corvelssh.sqlite";
    // Both ends are included: with 20 hosts storeCalls is 1 + 40 + 1 = 42, and a draw of 0 kills
    // without waiting for a report.
    const int callsBeforeKill = std::uniform_int_distribution<int>(0, storeCalls)(random);
    const auto extraDelay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random));
    SCOPED_TRACE("round " + std::to_string(round) + ", kill after " + std::to_string(callsBeforeKill) +
                 " store calls and " + std::to_string(extraDelay.count()) + " µs");
    {
      ChildProcess::Options options;
      // Lets the child reach the same Secret Service session that the parent reads from
      // afterwards.
      options.environment = keyring().environment();
      options.environment["CVL_RESTORE_BACKUP"] = backupFile.string();
      options.environment["CVL_RESTORE_DATABASE"] = databaseFile.string();
      options.environment["CVL_RESTORE_SERVICE"] = service;
      options.stdoutMode = ChildProcess::Stream::pipe;
      options.stderrMode = ChildProcess::Stream::null;
      ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=VaultRestoreCrash.DISABLED_RestoreInChild"},
                         options);
      std::string output;
      char buffer[4096];
      const auto reported = [&] {
        int count = 0;
        // Searches the whole output each time, so a marker split over two reads counts once its
        // rest arrives, and the test framework's own lines are passed over.
        for (auto at = output.find(kProgress); at != std::string::npos; at = output.find(kProgress, at + 1))
          ++count;
        return count;
      };
      while (reported() < callsBeforeKill) {
        const auto count = ::read(child.stdoutFd(), buffer, sizeof buffer);
        // End of output before enough markers means the child wrote its last one, so the round
        // goes on with what it left.
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
      }
      std::this_thread::sleep_for(extraDelay);
      child.signalGroup(SIGKILL);
      // The child has to be gone before the parent opens the database it was writing to.
      ASSERT_TRUE(child.wait(std::chrono::seconds(60)).has_value());
    }

    const AppDatabase database = AppDatabase::openDatabase(databaseFile);
    KeychainSecretStore secrets(service);
    // The first call plays the next start and settles a cut-off restore; the second has to find
    // nothing left to finish.
    const auto finished = VaultImporter::finishInterruptedRestore(database, secrets);
    EXPECT_FALSE(VaultImporter::finishInterruptedRestore(database, secrets).has_value());
    EXPECT_FALSE(secrets.read(VaultImporter::pendingSecretsReference).has_value());
    const auto restoredHosts = database.fetchRecords<SSHHost>();
    if (restoredHosts.empty()) {
      // With no hosts, finished must be empty too: a resumed restore that ends without records
      // would be neither outcome.
      EXPECT_FALSE(finished.has_value());
      EXPECT_TRUE(VaultImporter::isVaultEmpty(database));
      for (const auto& entry : source.hostPasswords) {
        EXPECT_FALSE(secrets.read(entry.second.reference).has_value()) << entry.second.reference;
      }
      ++absent;
    } else {
      // A restore that got through before the kill lands here as well as a resumed one, so
      // finished is not checked in this branch.
      ASSERT_EQ(restoredHosts.size(), source.hostPasswords.size());
      for (const SSHHost& host : restoredHosts) {
        ASSERT_TRUE(host.passwordSecretRef);
        const auto stored = secrets.read(*host.passwordSecretRef);
        ASSERT_TRUE(stored) << host.label;
        EXPECT_EQ(host.passwordSecretRef, source.hostPasswords.at(host.id).reference);
        EXPECT_EQ(stored->text(), source.hostPasswords.at(host.id).text) << host.label;
      }
      ++whole;
    }
  }
  // Which end each round reached is up to its kill point.
  RecordProperty("whole", whole);
  RecordProperty("absent", absent);
  // A round adds to one count only after its checks, and a failed ASSERT leaves the test before
  // this line.
  EXPECT_EQ(whole + absent, 10);
}

}  // namespace
}  // namespace cvl
