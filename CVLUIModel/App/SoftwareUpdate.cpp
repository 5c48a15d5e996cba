/*
 * Decides whether the build's feed address and key are usable, and mirrors a controller's
 * can-check state into a Qt signal. The controller is created once, in the constructor, and only
 * when the settings pass; without one, checkForUpdates does nothing and the flag stays false.
 */
#include "CVLUIModel/App/SoftwareUpdate.h"

#include <QUrl>
#include <string>

#include "CVLBase/Core/Encoding.h"

namespace cvl {

bool SoftwareUpdateConfiguration::isConfigured(const std::optional<nlohmann::json>& info) {
  if (!info || !info->is_object() || info->empty()) return false;
  auto feed = info->find(feedURLKey);
  auto key = info->find(publicKeyKey);
  if (feed == info->end() || !feed->is_string() || key == info->end() || !key->is_string()) return false;
  const QUrl url(QString::fromStdString(feed->get<std::string>()), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return false;
  auto bytes = base64Decode(key->get<std::string>());
  return bytes && bytes->size() == 32;
}

nlohmann::json SoftwareUpdateConfiguration::applicationInfo() {
  auto info = nlohmann::json::object();
#ifdef CVL_UPDATE_FEED_URL
  if (std::string_view(CVL_UPDATE_FEED_URL).size() > 0) info[std::string(feedURLKey)] = CVL_UPDATE_FEED_URL;
#endif
#ifdef CVL_UPDATE_PUBLIC_KEY
  if (std::string_view(CVL_UPDATE_PUBLIC_KEY).size() > 0)
    info[std::string(publicKeyKey)] = CVL_UPDATE_PUBLIC_KEY;
#endif
  return info;
}

SoftwareUpdater::SoftwareUpdater(const std::optional<nlohmann::json>& info,
                                 const ControllerFactory& makeController, QObject* parent)
    : SoftwareUpdateChecking(parent),
      isConfigured_(SoftwareUpdateConfiguration::isConfigured(info)),
      alive_(std::make_shared<bool>(true)) {
  if (!isConfigured_ || !makeController) return;
  controller_ = makeController();
  if (!controller_) return;
  // The handler is called at once, so the flag is already set when the constructor ends. It reads
  // the value from controller_, which must therefore be stored first.
  controller_->observeCanCheckForUpdates([this, alive = std::weak_ptr<bool>(alive_)](bool) {
    if (alive.expired() || !controller_) return;
    setCanCheckForUpdates(controller_->canCheckForUpdates());
  });
}

// Expires the handler's weak pointer before controller_ is destroyed, so a late call returns
// without touching this object.
SoftwareUpdater::~SoftwareUpdater() { alive_.reset(); }

void SoftwareUpdater::checkForUpdates() {
  if (controller_) controller_->checkForUpdates();
}

void SoftwareUpdater::setCanCheckForUpdates(bool value) {
  if (value == canCheckForUpdates_) return;
  // Stored before the signal, so a slot that asks canCheckForUpdates() gets the new value.
  canCheckForUpdates_ = value;
  emit canCheckForUpdatesChanged();
}

}  // namespace cvl
