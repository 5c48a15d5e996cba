#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace cvl {

// What the menu command knows of the updater.
class SoftwareUpdateChecking : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Whether the application is set up for updates.
  virtual bool isConfigured() const = 0;
  // Whether a check may start now.
  virtual bool canCheckForUpdates() const = 0;
  // Starts a check the user asked for.
  virtual void checkForUpdates() = 0;

 signals:
  void canCheckForUpdatesChanged();
};

// The application's update settings: the feed address (https with a host) and the feed's
// public signing key (Base64 of 32 bytes), given by the build.
struct SoftwareUpdateConfiguration {
  static constexpr std::string_view feedURLKey = "CVLUpdateFeedURL";
  static constexpr std::string_view publicKeyKey = "CVLUpdatePublicKey";

  static bool isConfigured(const std::optional<nlohmann::json>& info);
  // The build's values; an unset setting is absent.
  static nlohmann::json applicationInfo();
};

// The update checker behind the wrapper: started at creation, it reports on the main thread
// whether a check may start.
class SoftwareUpdateController {
 public:
  virtual ~SoftwareUpdateController() = default;
  virtual bool canCheckForUpdates() const = 0;
  virtual void checkForUpdates() = 0;
  // Called with the current value at once and after every change.
  virtual void observeCanCheckForUpdates(std::function<void(bool)> handler) = 0;
};

// Mirrors the checker's can-check flag and forwards the user's request. Without a usable
// configuration no checker is created and the command stays disabled. Main thread only.
class SoftwareUpdater final : public SoftwareUpdateChecking {
  Q_OBJECT

 public:
  using ControllerFactory = std::function<std::unique_ptr<SoftwareUpdateController>()>;

  // This build's own checker (`UpdateChecker`), whose outcomes open the update window.
  static ControllerFactory platformController();

  SoftwareUpdater(const std::optional<nlohmann::json>& info, const ControllerFactory& makeController,
                  QObject* parent = nullptr);
  ~SoftwareUpdater() override;

  bool isConfigured() const override { return isConfigured_; }
  bool canCheckForUpdates() const override { return canCheckForUpdates_; }
  void checkForUpdates() override;

 private:
  void setCanCheckForUpdates(bool value);

  bool isConfigured_ = false;
  bool canCheckForUpdates_ = false;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<SoftwareUpdateController> controller_;
};

}  // namespace cvl
