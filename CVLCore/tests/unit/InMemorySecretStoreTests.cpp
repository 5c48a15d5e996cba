#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {
namespace {

TEST(InMemorySecretStore, KeepsBytesAndBothOptionFlags) {
  InMemorySecretStore store;
  Bytes data{0x00, 0xFF, 0x10};
  store.write(data, "rqp-waguul-A", SecretOptions{true, true});
  auto entry = store.entry("rqp-waguul-A");
  ASSERT_TRUE(entry);
  EXPECT_EQ(Bytes(entry->data.view().begin(), entry->data.view().end()), data);
  EXPECT_EQ(entry->options, (SecretOptions{true, true}));
  EXPECT_EQ(store.options("rqp-waguul-A"), (SecretOptions{true, true}));

  store.write(bytesFromString("two"), "rqp-waguul-A", SecretOptions::standard());
  EXPECT_EQ(store.count(), 1u);
  EXPECT_EQ(store.read("rqp-waguul-A")->text(), "two");
  EXPECT_EQ(store.options("rqp-waguul-A"), SecretOptions::standard());

  store.remove("rqp-waguul-A");
  EXPECT_EQ(store.count(), 0u);
  EXPECT_FALSE(store.read("rqp-waguul-A"));
  EXPECT_FALSE(store.options("rqp-waguul-A"));
  EXPECT_NO_THROW(store.remove("rqp-waguul-A"));
}

template <class Operation>
bool refusesReference(Operation operation) {
  try {
    operation();
  } catch (const SecretStoreError& error) {
    return error == SecretStoreError::invalidReference();
  }
  return false;
}

// Both stores check the reference before anything else, so the keyring is never asked.
TEST(InMemorySecretStore, EveryOperationOfBothStoresRefusesInvalidReferences) {
  auto memory = std::make_shared<InMemorySecretStore>();
  auto keychain = std::make_shared<KeychainSecretStore>("com.corvelssh.test.invalid");
  const std::vector<std::string> references = {"",     std::string(257, 'a'), "a\nb",
                                               "a\rb", "a\xE2\x80\xA8",       std::string("a\0b", 3)};
  for (std::shared_ptr<SecretOptionsReading> store :
       {std::shared_ptr<SecretOptionsReading>(memory), std::shared_ptr<SecretOptionsReading>(keychain)}) {
    for (const auto& reference : references) {
      EXPECT_TRUE(refusesReference([&] { store->write(bytesFromString("x"), reference, {}); }));
      EXPECT_TRUE(refusesReference([&] { store->read(reference); }));
      EXPECT_TRUE(refusesReference([&] { store->remove(reference); }));
      EXPECT_TRUE(refusesReference([&] { store->options(reference); }));
    }
  }
  EXPECT_EQ(memory->count(), 0u);
}

TEST(InMemorySecretStore, ConcurrentWritersEachKeepTheirEntry) {
  InMemorySecretStore store;
  std::vector<std::thread> writers;
  for (int index = 0; index < 8; ++index) {
    writers.emplace_back([&store, index] {
      for (int round = 0; round < 50; ++round)
        store.write(bytesFromString(std::to_string(round)), "cvl-" + std::to_string(index), {});
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(store.count(), 8u);
  EXPECT_EQ(store.read("cvl-3")->text(), "49");
}

TEST(KeychainSecretStoreDeathTest, RefusesTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MainExecutor::install(std::make_shared<ManualExecutor>());
        KeychainSecretStore("com.corvelssh.test.main").read("cvl-app-pin");
      },
      "secret store called on the main thread");
}

}  // namespace
}  // namespace cvl
