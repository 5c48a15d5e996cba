/*
 * Covers the stored settings that decide whether a remote host may write to the clipboard: loading
 * them from a preferences file, deciding for one host, and saving changes. A general mode is
 * looked at first, and the answers kept per host count only while that mode is "ask". The tests
 * write raw JSON to a UserDefaults file or read it back through a second one, so the stored format
 * is checked along with the behavior.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>

#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/Session/RemoteClipboardPolicy.h"

namespace cvl {
namespace {

using Preferences = RemoteClipboardPreferences;

class RemoteClipboardPreferencesTest : public ::testing::Test {
 protected:
  // The old file is removed first, so no value from an earlier case leaks into the next. A null
  // argument leaves its key unset, which differs from storing a value that cannot be read.
  std::shared_ptr<UserDefaults> defaults(const nlohmann::json& mode, const nlohmann::json& choices) {
    std::filesystem::remove(directory / "preferences.json");
    auto stored = std::make_shared<UserDefaults>(directory / "preferences.json");
    if (!mode.is_null()) stored->setObject(mode, Preferences::modeKey);
    if (!choices.is_null()) stored->setObject(choices, Preferences::hostChoicesKey);
    return stored;
  }

  TemporaryDirectory directory;
  // The two IDs have to differ, since the tests use them as separate keys of one map.
  UUID host;
  UUID other;
};

TEST_F(RemoteClipboardPreferencesTest, LoadsLenientlyFromTheUserDefaults) {
  const auto hostText = host.uuidString();
  struct Case {
    nlohmann::json mode;
    nlohmann::json choices;
    Preferences::Mode expectedMode;
    std::map<UUID, Preferences::HostChoice> expectedChoices;
  };
  // A mode that is missing, unknown or not text falls back to ask, and choices that are not a
  // dictionary load as none.
  const Case cases[] = {
      {"always", {{hostText, "deny"}}, Preferences::Mode::always, {{host, Preferences::HostChoice::deny}}},
      {"never", nullptr, Preferences::Mode::never, {}},
      {"sometimes", nullptr, Preferences::Mode::ask, {}},
      {42, nullptr, Preferences::Mode::ask, {}},
      // One value that is not text spoils the whole dictionary.
      {nullptr, {{hostText, "allow"}, {other.uuidString(), 1}}, Preferences::Mode::ask, {}},
      // A key that is not a UUID, or an unknown answer, loses only its own entry.
      {nullptr, {{hostText, "allow"}, {"not-a-uuid", "deny"}, {other.uuidString(), "maybe"}},
       Preferences::Mode::ask, {{host, Preferences::HostChoice::allow}}},
      {nullptr, "allow", Preferences::Mode::ask, {}},
  };
  for (const auto& c : cases) {
    Preferences preferences(defaults(c.mode, c.choices));
    EXPECT_EQ(preferences.mode(), c.expectedMode) << c.mode.dump();
    EXPECT_EQ(preferences.hostChoices(), c.expectedChoices) << c.choices.dump();
  }
}

TEST_F(RemoteClipboardPreferencesTest, DecisionFollowsModeThenTheHostsAnswer) {
  Preferences preferences;
  preferences.setHostChoices({{host, Preferences::HostChoice::allow}, {other, Preferences::HostChoice::deny}});
  using D = Preferences::Decision;
  // In the first two rows the mode overrules the opposite answer of the host. Under ask, the
  // host's own answer decides; a missing host, or one without an answer, leads to the question.
  const std::tuple<Preferences::Mode, std::optional<UUID>, D> cases[] = {
      {Preferences::Mode::always, other, D::copy},   {Preferences::Mode::never, host, D::drop},
      {Preferences::Mode::ask, std::nullopt, D::ask}, {Preferences::Mode::ask, host, D::copy},
      {Preferences::Mode::ask, other, D::drop},      {Preferences::Mode::ask, UUID(), D::ask},
  };
  for (const auto& [mode, from, expected] : cases) {
    preferences.setMode(mode);
    EXPECT_EQ(preferences.decision(from), expected);
  }
}

TEST_F(RemoteClipboardPreferencesTest, AnswersAndModePersistAndNotifyOnlyOnChange) {
  auto stored = defaults(nullptr, nullptr);
  {
    // The scope ends this object and its spies before the file is loaded again below.
    Preferences preferences(stored);
    QSignalSpy modes(&preferences, &Preferences::modeChanged);
    QSignalSpy choices(&preferences, &Preferences::hostChoicesChanged);
    // Ask is already the mode in force, so no signal is sent, yet the value is still written to
    // the key that was unset until now.
    preferences.setMode(Preferences::Mode::ask);
    EXPECT_EQ(modes.count(), 0);
    EXPECT_EQ(stored->object(Preferences::modeKey), nlohmann::json("ask"));
    preferences.setMode(Preferences::Mode::never);
    EXPECT_EQ(modes.count(), 1);
    preferences.setChoice(Preferences::HostChoice::deny, host);
    // Repeating the same answer sends no second signal, so the count stays at 1.
    preferences.setChoice(Preferences::HostChoice::deny, host);
    EXPECT_EQ(choices.count(), 1);
  }
  // A second UserDefaults on the same path shows that the values reached the file and not just the
  // first object's memory.
  Preferences reloaded(std::make_shared<UserDefaults>(directory / "preferences.json"));
  EXPECT_EQ(reloaded.mode(), Preferences::Mode::never);
  EXPECT_EQ(reloaded.hostChoices(), (std::map<UUID, Preferences::HostChoice>{{host, Preferences::HostChoice::deny}}));
  EXPECT_EQ(stored->object(Preferences::hostChoicesKey), (nlohmann::json{{host.uuidString(), "deny"}}));
  reloaded.forgetHostChoices();
  // Forgetting leaves an empty dictionary under the key; the key itself stays.
  EXPECT_EQ(UserDefaults(directory / "preferences.json").object(Preferences::hostChoicesKey), nlohmann::json::object());
}

}  // namespace
}  // namespace cvl
