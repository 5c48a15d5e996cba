/*
 * Checks that the in-memory store and the store over UserDefaults follow the same rules for byte
 * values, by running the same steps on both.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

TEST(CommandKeyValueStore, InMemoryAndUserDefaults) {
  TemporaryDirectory folder;
  auto defaults = std::make_shared<UserDefaults>(folder / "preferences.json");
  defaults->setObject(7, "number");
  defaults->setObject("text", "words");
  InMemoryStore memory;
  UserDefaultsStore first(defaults);
  UserDefaultsStore second(defaults);
  for (KeyValueStore* store : std::initializer_list<KeyValueStore*>{&memory, &first}) {
    // Removing a key that was never set must do nothing.
    store->set(std::nullopt, "never");
    EXPECT_EQ(store->data("never"), std::nullopt);
    store->set(Bytes{1, 2}, "key");
    EXPECT_EQ(store->data("key"), (Bytes{1, 2}));
    // An empty value is still a value: it reads back as empty bytes, not as a missing key.
    store->set(Bytes{}, "empty");
    EXPECT_EQ(store->data("empty"), Bytes{});
    store->set(std::nullopt, "key");
    EXPECT_EQ(store->data("key"), std::nullopt);
  }
  // Values of other types in the same defaults read as missing and are not converted to bytes.
  EXPECT_EQ(first.data("number"), std::nullopt);
  EXPECT_EQ(first.data("words"), std::nullopt);
  first.set(Bytes{9}, "shared");
  // Both stores wrap one UserDefaults object, so a write through one is seen by the other.
  EXPECT_EQ(second.data("shared"), Bytes{9});
}

}  // namespace
}  // namespace cvl
