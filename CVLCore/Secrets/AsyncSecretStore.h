#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "CVLBase/Concurrency/Task.h"
#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

// A blocking store whose every call refuses the main thread, whatever store it wraps: an
// in-memory store finds a main-thread call as the keyring would.
class MainThreadGuardedSecretStore final : public SecretOptionsReading {
 public:
  explicit MainThreadGuardedSecretStore(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  void write(ByteView data, std::string_view reference, SecretOptions options) override;
  void writeLabelled(ByteView data, std::string_view reference, SecretOptions options,
                     const std::string& label) override;
  std::optional<SecretBytes> read(std::string_view reference) override;
  void remove(std::string_view reference) override;
  // None as well when the wrapped store cannot tell.
  std::optional<SecretOptions> options(std::string_view reference) override;

  const std::shared_ptr<SecretStore>& wrapped() const { return store_; }

 private:
  std::shared_ptr<SecretStore> store_;
};

// The secret store as the application reaches it: each operation runs on a worker and its
// completion gets the outcome, value or error, on the main thread. Nothing here waits.
class AsyncSecretStore {
 public:
  template <class T>
  using Completion = std::function<void(TaskResult<T>)>;

  // Without a store every operation fails with cvl::Error.
  explicit AsyncSecretStore(std::shared_ptr<SecretStore> store)
      : store_(store ? std::make_shared<MainThreadGuardedSecretStore>(std::move(store)) : nullptr) {}

  // Runs `job(SecretStore&)` on a worker; `completion` takes the job's TaskResult.
  template <class F, class C>
  Task run(F job, C completion) const {
    return Task::run(
        [store = store_, job = std::move(job)]() mutable {
          if (!store) throw Error("no secret store");
          return job(*store);
        },
        std::move(completion));
  }

  Task read(std::string reference, Completion<std::optional<SecretBytes>> completion) const;
  Task write(SecretBytes data, std::string reference, SecretOptions options,
             Completion<void> completion) const;
  Task remove(std::string reference, Completion<void> completion) const;

  // The blocking form, for work that already runs off the main thread: connect flows, host
  // runs, backups, sync. Its calls refuse the main thread. None without a store.
  std::shared_ptr<SecretStore> workerStore() const { return store_; }
  // The store behind the guard, for identifying it.
  std::shared_ptr<SecretStore> wrapped() const { return store_ ? store_->wrapped() : nullptr; }

 private:
  std::shared_ptr<MainThreadGuardedSecretStore> store_;
};

}  // namespace cvl
