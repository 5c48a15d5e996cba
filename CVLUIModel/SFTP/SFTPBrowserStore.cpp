/*
 * Owns the browsers and decides when each one goes. Opening reuses a host's browser or makes a new
 * one and presents it; closing only takes it off the screen, and it is removed once its transfer
 * queue is idle, either at once or later through onIdle. Removal takes the browser off the list,
 * closes it and leaves its deletion to a later turn of the main thread.
 */
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"

#include <algorithm>

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

SFTPBrowserStore::SFTPBrowserStore(QObject* parent) : QObject(parent) {}

SFTPBrowserStore::~SFTPBrowserStore() {
  // Their queues must not call back into a store being destroyed.
  for (auto& browser : browsers_) browser->transfers().onIdle = nullptr;
}

std::vector<SFTPBrowserModel*> SFTPBrowserStore::browsers() const {
  std::vector<SFTPBrowserModel*> result;
  for (const auto& browser : browsers_) result.push_back(browser.get());
  return result;
}

void SFTPBrowserStore::setPresentedID(std::optional<UUID> id) {
  if (id == presentedID_) return;
  presentedID_ = id;
  emit presentedIDChanged();
}

SFTPBrowserModel* SFTPBrowserStore::open(const UUID& hostID, const Maker& maker) {
  SFTPBrowserModel* browser = nullptr;
  for (const auto& each : browsers_) {
    // A closed browser is never reused; its host gets a new one.
    if (each->hostID() == hostID && !each->phase().is(SFTPBrowserModel::Phase::Simple::closed)) {
      browser = each.get();
      break;
    }
  }
  if (browser == nullptr) {
    auto made = maker();
    browser = made.get();
    // Captures the id rather than the browser, so a late call for a removed browser simply finds
    // nothing.
    made->transfers().onIdle = [self = QPointer<SFTPBrowserStore>(this), id = made->id()] {
      if (self) self->releaseIfIdle(id);
    };
    browsers_.push_back(std::move(made));
    emit browsersChanged();
  }
  setPresentedID(browser->id());
  // A failed browser is presented with its failure still showing instead of being reconnected.
  // Reused browsers in other phases get connect() as well.
  if (browser->phase().failureMessage() == nullptr) browser->connect();
  return browser;
}

SFTPBrowserModel* SFTPBrowserStore::presented() const {
  if (!presentedID_) return nullptr;
  for (const auto& browser : browsers_) {
    if (browser->id() == *presentedID_) return browser.get();
  }
  return nullptr;
}

void SFTPBrowserStore::close(SFTPBrowserModel* browser) {
  const UUID id = browser->id();
  // Must come first, because releaseIfIdle leaves the presented browser alone.
  if (presentedID_ == id) setPresentedID(std::nullopt);
  releaseIfIdle(id);
}

void SFTPBrowserStore::releaseIfIdle(const UUID& id) {
  if (presentedID_ == id) return;
  const auto it =
      std::find_if(browsers_.begin(), browsers_.end(), [&](const auto& each) { return each->id() == id; });
  if (it == browsers_.end() || (*it)->transfers().isBusy()) return;
  remove(it->get());
}

void SFTPBrowserStore::remove(SFTPBrowserModel* browser) {
  const UUID id = browser->id();
  if (presentedID_ == id) setPresentedID(std::nullopt);
  std::vector<std::unique_ptr<SFTPBrowserModel>> removed;
  for (auto it = browsers_.begin(); it != browsers_.end();) {
    if ((*it)->id() == id) {
      removed.push_back(std::move(*it));
      it = browsers_.erase(it);
    } else {
      ++it;
    }
  }
  if (removed.empty()) return;
  // Closing reports the queue idle, which re-enters here for the same browser: no longer
  // listed, it is neither closed nor handed over for deletion twice.
  for (auto& each : removed) each->close();
  emit browsersChanged();
  // Deleted after this turn: the caller may still be inside the browser's own code.
  for (auto& each : removed) {
    // The shared pointer makes the callable copyable, which a captured unique_ptr would prevent.
    MainExecutor::post([browser = std::shared_ptr<SFTPBrowserModel>(std::move(each))] {});
  }
}

}  // namespace cvl
