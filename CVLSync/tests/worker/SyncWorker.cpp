// One device of the two-process test: edits its library and syncs it through a shared
// folder while another process does the same, then settles and writes out what it holds.
// With "copied", the folder is its own and the test's copier keeps it in step with the other
// device's: after editing, the device waits for the test's commands (cmd-K: "sync", "edit" or
// "stop") and answers each with what it holds (NAME-done-K). Any sync error ends it.
//
//   CVLSyncWorker FOLDER DATABASE NAME create|join ITERATIONS OUTPUT [copied]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/Tag.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Providers/LocalFolderProvider.h"

using namespace cvl;
namespace fs = std::filesystem;

namespace {

bool waitFor(const fs::path& path) {
  for (int i = 0; i < 1200; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void mark(const fs::path& path, const std::string& text = {}) {
  auto temporary = path.string() + ".part";
  std::ofstream(temporary) << text;
  fs::rename(temporary, path);
}

// A pass that lost every race, or a busy store, is simply tried again.
void syncSettled(SyncEngine& engine) {
  for (int attempt = 0;; ++attempt) {
    try {
      engine.sync();
      return;
    } catch (const SyncError& error) {
      if (error.errorCase() != SyncError::Case::tooManyConflicts || attempt > 20) throw;
    }
  }
}

// Every record, with the secret of each identity: "ID NAME[ (deleted)][ = SECRET]", by id.
std::string holdings(AppDatabase& database, SecretStore& secrets) {
  std::map<std::string, std::string> all;
  for (const auto& tag : database.fetchRecords<Tag>(true))
    all[tag.id.uuidString()] = tag.name + (tag.deletedAt ? " (deleted)" : "");
  for (const auto& identity : database.fetchRecords<Identity>(true)) {
    std::string secret;
    if (identity.passwordSecretRef)
      if (auto data = secrets.read(*identity.passwordSecretRef)) secret = std::string(data->text());
    all[identity.id.uuidString()] = identity.name + (identity.deletedAt ? " (deleted)" : "") + " = " + secret;
  }
  std::string text;
  for (const auto& [id, line] : all) text += id + " " + line + "\n";
  return text;
}

// A command of the test, or none when none came in time.
std::optional<std::string> command(const fs::path& path) {
  if (!waitFor(path)) return std::nullopt;
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && !(argc == 8 && std::string(argv[7]) == "copied")) {
    std::cerr << "usage: CVLSyncWorker FOLDER DATABASE NAME create|join ITERATIONS OUTPUT [copied]\n";
    return 2;
  }
  fs::path folder = argv[1], output = argv[6], control = fs::path(argv[1]).parent_path();
  std::string name = argv[3], mode = argv[4];
  int iterations = std::stoi(argv[5]);
  const bool copied = argc == 8;
  try {
    auto database = AppDatabase::openDatabase(argv[2]);
    auto secrets = std::make_shared<InMemorySecretStore>();
    LocalFolderProvider::Options options;
    options.keptInStepByOutsideTools = copied;
    auto provider = std::make_shared<LocalFolderProvider>(folder, options);
    SyncEngine engine(database, secrets, provider, SyncConfiguration{name, "Linux"},
                      [] { return std::chrono::system_clock::now(); });
    auto now = [] { return std::chrono::system_clock::now(); };
    if (mode == "create") {
      auto code = engine.createVault();
      database.saveRecord(Tag{UUID(), "shared", now(), 0, {}}, now());
      syncSettled(engine);
      mark(control / "code", code.formatted());
    } else {
      if (!waitFor(control / "code")) throw std::runtime_error("no recovery code");
      std::ifstream in(control / "code");
      std::string text;
      std::getline(in, text);
      // A copied folder holds the vault only once the copier has brought its files.
      for (int attempt = 0;; ++attempt) {
        try {
          engine.connectWithRecoveryCode(RecoveryCode::parse(text));
          break;
        } catch (const SyncError& error) {
          const auto arriving = error.errorCase() == SyncError::Case::noRemoteVault ||
                                error.errorCase() == SyncError::Case::missingRemoteFile;
          if (!copied || !arriving || attempt > 1200) throw;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      syncSettled(engine);
    }
    auto addIdentity = [&](const std::string& label) {
      auto reference = SecretReference::newSecretReference();
      secrets->write(bytesFromString(label + " secret"), reference, SecretOptions::standard());
      return database.saveRecord(Identity{UUID(), label, "root", reference, std::nullopt, now(), 0, std::nullopt},
                                 now());
    };

    std::mt19937 random(std::random_device{}());
    std::map<UUID, std::string> mine;
    std::vector<UUID> myTags;
    for (int i = 0; i < iterations; ++i) {
      auto tag = database.saveRecord(Tag{UUID(), name + "-" + std::to_string(i), now(), 0, {}}, now());
      mine[tag.id] = tag.name;
      myTags.push_back(tag.id);
      if (copied && i % 4 == 0) {
        auto identity = addIdentity(name + "-identity-" + std::to_string(i));
        mine[identity.id] = identity.name + " = " + identity.name + " secret";
      }
      if (i % 3 == 2) {
        auto renamed = *database.fetchRecord<Tag>(myTags.front());
        renamed.name = name + "-renamed-" + std::to_string(i);
        database.saveRecord(renamed, now());
        mine[renamed.id] = renamed.name;
      }
      for (auto& shared : database.fetchRecords<Tag>()) {
        if (shared.name.starts_with("shared")) {
          shared.name = "shared by " + name + " " + std::to_string(i);
          database.saveRecord(shared, now());
        }
      }
      syncSettled(engine);
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    }

    auto writeOutput = [&] {
      std::ofstream out(output.string() + ".part");
      out << holdings(database, *secrets);
      out.close();
      std::ofstream expected(output.string() + ".mine");
      for (const auto& [id, line] : mine) expected << id.uuidString() << " " << line << "\n";
      expected.close();
      fs::rename(output.string() + ".part", output);
    };
    if (copied) {
      mark(control / (name + "-edited"));
      for (int step = 0;; ++step) {
        auto next = command(control / ("cmd-" + std::to_string(step)));
        if (!next) throw std::runtime_error("no command from the test");
        if (*next == "stop") break;
        if (*next == "edit") {
          auto tag = database.saveRecord(Tag{UUID(), name + "-late-" + std::to_string(step), now(), 0, {}}, now());
          mine[tag.id] = tag.name;
          auto identity = addIdentity(name + "-late-identity-" + std::to_string(step));
          mine[identity.id] = identity.name + " = " + identity.name + " secret";
          for (auto& shared : database.fetchRecords<Tag>()) {
            if (!shared.name.starts_with("shared")) continue;
            shared.name = "shared by " + name + " late " + std::to_string(step);
            database.saveRecord(shared, now());
          }
        }
        syncSettled(engine);
        mark(control / (name + "-done-" + std::to_string(step)), holdings(database, *secrets));
      }
      writeOutput();
      return 0;
    }

    // Settle: both finished editing, then two more rounds each.
    auto other = name == "a" ? "b" : "a";
    for (int round = 0; round < 3; ++round) {
      syncSettled(engine);
      mark(control / (name + "-round" + std::to_string(round)));
      if (!waitFor(control / (std::string(other) + "-round" + std::to_string(round))))
        throw std::runtime_error("the other device did not finish");
    }
    syncSettled(engine);
    writeOutput();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << "\n";
    return 1;
  }
}
