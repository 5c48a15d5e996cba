#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Secrets/AsyncSecretStore.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {
namespace {

struct AsyncSecretStoreTest : ::testing::Test {
  AsyncSecretStoreTest() { MainExecutor::install(executor); }
  ~AsyncSecretStoreTest() override { MainExecutor::install(nullptr); }

  // Runs main-thread jobs until the completion has come.
  template <class T>
  TaskResult<T> await(std::optional<TaskResult<T>>& outcome) {
    while (!outcome) executor->waitAndRunOne(std::chrono::milliseconds(20));
    return std::move(*outcome);
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<InMemorySecretStore> memory = std::make_shared<InMemorySecretStore>();
  AsyncSecretStore store{memory};
};

TEST_F(AsyncSecretStoreTest, WritesReadsAndRemovesOnAWorkerAndCompletesOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::optional<TaskResult<void>> written;
  store.write(SecretBytes(std::string_view("pw")), "rqp-waguul-A", SecretOptions::deviceOnly(),
              [&](TaskResult<void> result) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                written = std::move(result);
              });
  EXPECT_TRUE(await(written).hasValue());
  EXPECT_EQ(memory->entry("rqp-waguul-A")->options, SecretOptions::deviceOnly());

  std::optional<TaskResult<std::optional<SecretBytes>>> read;
  store.read("rqp-waguul-A", [&](auto result) { read = std::move(result); });
  EXPECT_EQ(await(read).value()->text(), "pw");

  std::optional<TaskResult<void>> removed;
  store.remove("rqp-waguul-A", [&](auto result) { removed = std::move(result); });
  EXPECT_TRUE(await(removed).hasValue());
  EXPECT_EQ(memory->count(), 0u);

  std::optional<TaskResult<void>> refused;
  store.write(SecretBytes(std::string_view("pw")), "a\nb", {},
              [&](auto result) { refused = std::move(result); });
  EXPECT_THROW(await(refused).value(), SecretStoreError) << "the error comes back, not the crash";
}

TEST_F(AsyncSecretStoreTest, WithoutAStoreEveryOperationFails) {
  AsyncSecretStore none{nullptr};
  EXPECT_EQ(none.workerStore(), nullptr);
  std::optional<TaskResult<std::optional<SecretBytes>>> read;
  none.read("rqp-waguul-A", [&](auto result) { read = std::move(result); });
  EXPECT_THROW(await(read).value(), Error);
}

TEST_F(AsyncSecretStoreTest, TheWorkerStoreAnswersOptionsOffTheMainThread) {
  memory->write(Bytes{1}, "rqp-waguul-A", SecretOptions{true, false});
  auto worker = std::dynamic_pointer_cast<SecretOptionsReading>(store.workerStore());
  ASSERT_TRUE(worker);
  std::optional<SecretOptions> options;
  std::thread([&] { options = worker->options("rqp-waguul-A"); }).join();
  EXPECT_EQ(options, (SecretOptions{true, false}));
}

TEST(AsyncSecretStoreDeathTest, TheWorkerStoreRefusesTheMainThreadWhateverIsBehindIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef NDEBUG
  MainExecutor::install(std::make_shared<ManualExecutor>());
  EXPECT_THROW(AsyncSecretStore(std::make_shared<InMemorySecretStore>()).workerStore()->read("rqp-waguul-A"),
               SecretStoreError);
  MainExecutor::install(nullptr);
#else
  EXPECT_DEATH(
      {
        MainExecutor::install(std::make_shared<ManualExecutor>());
        AsyncSecretStore(std::make_shared<InMemorySecretStore>()).workerStore()->read("rqp-waguul-A");
      },
      "secret store called on the main thread");
#endif
}

}  // namespace
}  // namespace cvl
