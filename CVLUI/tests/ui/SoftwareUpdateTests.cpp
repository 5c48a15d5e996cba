/*
 * Checks that an update check is offered only with a usable feed and key, and that the menu action
 * follows what the checker reports. The updater gets its controller from a factory, which lets a
 * fake stand in for the real checker and shows whether one was created at all. Availability flows
 * from the controller through the updater to the action, and a trigger of the action flows back
 * the same way.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "CVLUI/App/UpdateCommands.h"
#include "CVLUIModel/App/SoftwareUpdate.h"

namespace cvl {
namespace {

const std::string validKey = "ERERERERERERERERERERERERERERERERERERERERERE=";

// Takes JSON values rather than strings, so that a case can pass a feed of the wrong type.
nlohmann::json info(const nlohmann::json& feed, const nlohmann::json& key) {
  return {{std::string(SoftwareUpdateConfiguration::feedURLKey), feed},
          {std::string(SoftwareUpdateConfiguration::publicKeyKey), key}};
}

TEST(SoftwareUpdateConfiguration, NeedsAnHTTPSFeedWithAHostAndA32ByteKey) {
  EXPECT_TRUE(
      SoftwareUpdateConfiguration::isConfigured(info("https://updates.example.com/feed.xml", validKey)));
  struct Case {
    const char* name;
    std::optional<nlohmann::json> info;
  };
  // From "no feed" on, each case spoils one of the two values and keeps the other valid, so the
  // refusal can only come from the spoiled one.
  const std::vector<Case> refused{
      {"no dictionary", std::nullopt},
      {"empty", nlohmann::json::object()},
      {"no feed", nlohmann::json{{std::string(SoftwareUpdateConfiguration::publicKeyKey), validKey}}},
      {"feed not text", info(42, validKey)},
      {"http", info("http://updates.example.com/feed.xml", validKey)},
      {"no host", info("https:///feed.xml", validKey)},
      {"31 bytes", info("https://u.example.com/f", "EREREREREREREREREREREREREREREREREREREREREQ==")},
      {"33 bytes", info("https://u.example.com/f", "ERERERERERERERERERERERERERERERERERERERERERER")},
      {"not base64", info("https://u.example.com/f", "not base64!")},
  };
  for (const auto& c : refused) EXPECT_FALSE(SoftwareUpdateConfiguration::isConfigured(c.info)) << c.name;
}

// Counts into a variable of the test, which must outlive the controller.
class FakeController final : public SoftwareUpdateController {
 public:
  explicit FakeController(int& checks) : checks_(checks) {}
  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++checks_; }
  void observeCanCheckForUpdates(std::function<void(bool)> handler) override {
    // Reports the current value at once, so an observer need not wait for the first change.
    handler_ = std::move(handler);
    handler_(canCheck);
  }
  // Needs an observer: calling an empty std::function throws.
  void report(bool value) {
    canCheck = value;
    handler_(value);
  }
  bool canCheck = false;

 private:
  int& checks_;
  std::function<void(bool)> handler_;
};

TEST(UpdateCommands, FollowsWhetherTheCheckerMayCheck) {
  int checks = 0;
  // Borrowed from the updater, which receives the ownership, so it may be used only while the
  // updater keeps the controller.
  FakeController* controller = nullptr;
  SoftwareUpdater updater(info("https://u.example.com/f", validKey), [&] {
    auto made = std::make_unique<FakeController>(checks);
    controller = made.get();
    return made;
  });
  QMenu menu;
  auto* action = UpdateCommands::install(menu, updater);
  EXPECT_EQ(action->text(), QString::fromUtf8("Check for Updates…"));
  EXPECT_FALSE(action->isEnabled());
  controller->report(true);
  EXPECT_TRUE(action->isEnabled());
  action->trigger();
  EXPECT_EQ(checks, 1);
  controller->report(false);
  EXPECT_FALSE(action->isEnabled());
}

TEST(UpdateCommands, UnconfiguredStaysDisabledAndCreatesNoChecker) {
  bool made = false;
  SoftwareUpdater updater(SoftwareUpdateConfiguration::applicationInfo(), [&] {
    made = true;
    return std::unique_ptr<SoftwareUpdateController>();
  });
  QMenu menu;
  auto* action = UpdateCommands::install(menu, updater);
  EXPECT_FALSE(updater.isConfigured());
  EXPECT_FALSE(made);
  EXPECT_FALSE(action->isEnabled());
  // With no controller to pass the request on to, the call simply has to return.
  updater.checkForUpdates();
}

}  // namespace
}  // namespace cvl
