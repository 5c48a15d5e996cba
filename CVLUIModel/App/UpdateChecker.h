#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Network/CurlTransfer.h"
#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLUIModel/App/SoftwareUpdate.h"
#include "CVLUIModel/App/UpdateFeed.h"

namespace cvl {

// The update checker of this build: reads the signed feed, on its own at most once a day
// (remembered in the preferences) and whenever the user asks. Main thread only; the fetch runs
// on a worker.
class UpdateChecker final : public SoftwareUpdateController {
 public:
  static constexpr std::string_view lastCheckKey = "CVLUpdateLastCheck";
  static constexpr std::chrono::hours checkInterval{24};

  struct Environment {
    std::string feedURL;
    Bytes publicKey;
    std::string currentVersion;
    std::string architecture;
    CurlTransfer::Options transport;
    std::function<CurlTransfer::Result(const CurlTransfer::Request&)> fetch = CurlTransfer::perform;
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    std::shared_ptr<UserDefaults> defaults;
    // Where outcomes are delivered: the main thread's executor.
    std::shared_ptr<Executor> executor;

    // The build's feed and key (`SoftwareUpdateConfiguration::applicationInfo`), the running
    // version and the standard preferences.
    static Environment standard(const nlohmann::json& info);
  };

  // What a check found. `newer` holds the feed when it offers a later version than this one.
  struct Outcome {
    bool userInitiated = false;
    std::optional<UpdateFeed> newer;
    std::exception_ptr error;
  };

  explicit UpdateChecker(Environment environment);
  ~UpdateChecker() override;

  // Checks now when the last check is a day old or more, and again whenever a day has passed.
  void start();

  bool canCheckForUpdates() const override { return !checking_; }
  void checkForUpdates() override;
  void observeCanCheckForUpdates(std::function<void(bool)> handler) override;

  // Runs the check when a day has passed since the last one.
  void checkIfDue();

  const Environment& environment() const { return environment_; }

  // Every user-initiated outcome, and automatic ones that found a newer version.
  std::function<void(const Outcome&)> onOutcome;

 private:
  void check(bool userInitiated);
  void setChecking(bool value);

  Environment environment_;
  bool checking_ = false;
  std::function<void(bool)> observer_;
  QTimer timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cvl
