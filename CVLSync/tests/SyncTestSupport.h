#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/Identity.h"
#include "CVLCore/Records/Tag.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSync/Engine/SyncEngine.h"
#include "CVLSync/Providers/InMemoryProvider.h"

namespace cvl {

// Passes every call to another store, with hooks that can fail a call before it reaches the
// store or lose its answer after the store carried it out.
class FaultProvider : public SyncProvider {
 public:
  enum class Op { list, read, write, remove };
  using Hook = std::function<void(Op, const std::string&)>;

  explicit FaultProvider(std::shared_ptr<SyncProvider> inner) : inner_(std::move(inner)) {}

  void setBefore(Hook hook) {
    std::lock_guard lock(mutex_);
    before_ = std::move(hook);
  }
  void setAfter(Hook hook) {
    std::lock_guard lock(mutex_);
    after_ = std::move(hook);
  }
  void clear() {
    setBefore({});
    setAfter({});
  }
  SyncProvider& inner() { return *inner_; }

  std::vector<RemoteBlobInfo> list() override {
    run(before(), Op::list, "");
    auto result = inner_->list();
    run(after(), Op::list, "");
    return result;
  }
  std::optional<RemoteBlob> read(const std::string& name) override {
    run(before(), Op::read, name);
    auto result = inner_->read(name);
    run(after(), Op::read, name);
    return result;
  }
  std::string write(const std::string& name, ByteView data, const WriteCondition& condition) override {
    run(before(), Op::write, name);
    auto result = inner_->write(name, data, condition);
    run(after(), Op::write, name);
    return result;
  }
  void remove(const std::string& name) override {
    run(before(), Op::remove, name);
    inner_->remove(name);
    run(after(), Op::remove, name);
  }

 private:
  Hook before() {
    std::lock_guard lock(mutex_);
    return before_;
  }
  Hook after() {
    std::lock_guard lock(mutex_);
    return after_;
  }
  static void run(const Hook& hook, Op op, const std::string& name) {
    if (hook) hook(op, name);
  }

  std::shared_ptr<SyncProvider> inner_;
  std::mutex mutex_;
  Hook before_, after_;
};

// A clock the test moves by hand. It starts at the real time because stores stamp blobs
// with the real time, which orphan sweeps compare with this clock.
struct TestClock {
  std::shared_ptr<Date> now = std::make_shared<Date>(
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  SyncEngine::Clock function() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::seconds by) const { *now += by; }
};

// One device: its database, its secret store and its engine over a shared store.
struct TestDevice {
  AppDatabase database;
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  TestClock clock;
  SyncEngine engine;

  TestDevice(std::shared_ptr<SyncProvider> provider, std::string name,
             AppDatabase db = AppDatabase::inMemoryDatabase(), TestClock sharedClock = {},
             std::int64_t maxAttempts = 8)
      : database(std::move(db)),
        clock(std::move(sharedClock)),
        engine(database, secrets, std::move(provider),
               SyncConfiguration{std::move(name), "Linux", maxAttempts, 7'776'000, 86'400,
                                 std::string(VaultKeyStore::defaultReference)},
               clock.function()) {}

  Tag addTag(const std::string& name) {
    return database.saveRecord(Tag{UUID(), name, *clock.now, 0, {}}, *clock.now);
  }
  Tag renameTag(Tag tag, const std::string& name) {
    tag.name = name;
    return database.saveRecord(tag, *clock.now);
  }
  void deleteTag(const UUID& id) { database.softDeleteRecord<Tag>(id, *clock.now); }
  std::vector<std::string> tagNames() const {
    std::vector<std::string> names;
    for (const auto& tag : database.fetchRecords<Tag>()) names.push_back(tag.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::optional<Tag> tag(const UUID& id) const { return database.fetchRecord<Tag>(id, true); }

  // Gives this device the key bundle that `other` holds, as the keychain would.
  void receiveKeyFrom(const TestDevice& other) {
    auto reference = std::string(VaultKeyStore::defaultReference);
    auto entry = other.secrets->entry(reference);
    if (entry) secrets->write(entry->data.view(), reference, entry->options);
  }
};

// Changes one byte inside a stored blob in place, as bad luck or another writer would: every
// bit of it flips, so the bytes differ whatever they were.
inline void damageBlobFile(const std::filesystem::path& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(40);
  const auto byte = static_cast<char>(~file.get());
  file.seekp(40);
  file.put(byte);
}

inline SyncError::Case syncFailure(const std::function<void()>& body) {
  try {
    body();
  } catch (const SyncError& error) {
    return error.errorCase();
  }
  ADD_FAILURE() << "no SyncError";
  return SyncError::Case::tooManyConflicts;
}

}  // namespace cvl
