/*
 * Checks the preferences that decide whether a session is recorded, how logs are written and how
 * long they are kept. Values come from a UserDefaults when one is given and otherwise from
 * built-in defaults; setters write back to it. Tests seed or inspect the raw JSON under the
 * sessionLogs keys and compare it with what the preferences object reports. A choice made for a
 * host outranks the general default.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/SessionLogs/SessionLogPreferences.h"

namespace cvl {
namespace {

using Choice = SessionLogPreferences::HostChoice;

class SessionLogPreferencesTest : public ::testing::Test {
 protected:
  // Each call makes a new object over the same file, not a shared instance.
  std::shared_ptr<UserDefaults> defaults() { return std::make_shared<UserDefaults>(folder_.path() / "preferences.json"); }
  TemporaryDirectory folder_;
};

TEST_F(SessionLogPreferencesTest, BuiltInValuesWithoutDefaults) {
  // Without a store the object still works, and a setter leaves no file behind.
  SessionLogPreferences preferences(nullptr);
  EXPECT_FALSE(preferences.shouldRecord(UUID()));
  EXPECT_FALSE(preferences.shouldRecord(std::nullopt));
  // The size limit is 1024 × 1024 × 1024 bytes, and the limit for one file below is 64 × 1024 ×
  // 1024.
  EXPECT_EQ(preferences.retention(), (SessionLogRetention{30, 1073741824}));
  const auto options = preferences.writerOptions();
  EXPECT_TRUE(options.timestamps);
  EXPECT_FALSE(options.raw);
  EXPECT_EQ(options.maxFileBytes, 67108864u);
  EXPECT_EQ(options.strings, SessionLogStrings());
  preferences.setRecordByDefault(true);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "preferences.json"));
}

TEST_F(SessionLogPreferencesTest, ReadsStoredValuesLeniently) {
  struct Case {
    nlohmann::json days;
    std::optional<std::int64_t> expected;
  };
  // Zero and negative days mean no limit. The string "90" and the boolean have the wrong type, so
  // they fall back to 30 and are not converted.
  for (const auto& c : std::vector<Case>{{0, std::nullopt}, {-5, std::nullopt}, {"90", 30}, {7, 7}, {true, 30}}) {
    auto store = defaults();
    store->setObject(c.days, "sessionLogs.retentionDays");
    EXPECT_EQ(SessionLogPreferences(store).retentionDays(), c.expected) << c.days.dump();
  }
  auto store = defaults();
  const UUID host;
  // "x" is no UUID, so that entry is skipped and the host's own choice survives.
  store->setObject(nlohmann::json{{host.uuidString(), "never"}, {"x", "always"}}, "sessionLogs.hostChoices");
  store->setObject(nlohmann::json("yes"), "sessionLogs.timestamps");
  SessionLogPreferences preferences(store);
  EXPECT_EQ(preferences.hostChoices().size(), 1u);
  EXPECT_EQ(preferences.choice(host), Choice::never);
  EXPECT_TRUE(preferences.timestamps());

  // Unlike a bad key, a value that is not a string discards the whole map, including the valid
  // choice for host.
  store->setObject(nlohmann::json{{host.uuidString(), "never"}, {UUID().uuidString(), 3}}, "sessionLogs.hostChoices");
  EXPECT_TRUE(SessionLogPreferences(store).hostChoices().empty());
}

TEST_F(SessionLogPreferencesTest, StoresEveryAssignment) {
  auto store = defaults();
  SessionLogPreferences preferences(store);
  QSignalSpy timestamps(&preferences, &SessionLogPreferences::timestampsChanged);
  // The value is already true, so no signal is sent, but it is still written: the store then holds
  // an explicit choice in place of the built-in one.
  preferences.setTimestamps(true);
  EXPECT_EQ(timestamps.count(), 0);
  EXPECT_EQ(store->object("sessionLogs.timestamps"), nlohmann::json(true));
  // No limit is stored as 0, which reads back as no limit, so it stays distinct from a missing key
  // that would give the built-in value.
  preferences.setMaxTotalMB(std::nullopt);
  EXPECT_EQ(store->object("sessionLogs.maxTotalMB"), nlohmann::json(0));
  EXPECT_EQ(SessionLogPreferences(store).maxTotalMB(), std::nullopt);
  EXPECT_EQ(preferences.retention().maxTotalBytes, std::nullopt);

  const UUID always, never;
  preferences.setHostChoice(Choice::always, always);
  preferences.setHostChoice(Choice::never, never);
  // Recording by default covers sessions without a host but does not override the host set to
  // never.
  preferences.setRecordByDefault(true);
  EXPECT_TRUE(preferences.shouldRecord(always));
  EXPECT_FALSE(preferences.shouldRecord(never));
  EXPECT_TRUE(preferences.shouldRecord(std::nullopt));
  // Automatic is the absence of a choice, so setting it removes the host's entry.
  preferences.setHostChoice(Choice::automatic, never);
  EXPECT_EQ(preferences.choice(never), Choice::automatic);
  EXPECT_EQ(store->object("sessionLogs.hostChoices"), (nlohmann::json{{always.uuidString(), "always"}}));
  EXPECT_EQ(SessionLogPreferences::hostChoice("Always"), std::nullopt);
}

}  // namespace
}  // namespace cvl
