#include "CVLUI/App/HostOpening.h"

#include <QPointer>
#include <QSignalBlocker>
#include <memory>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLUI/App/AppModel.h"

namespace cvl {

namespace {

// Opens the next slice of `pending` from `next` on, then posts the rest to a later turn. The
// views hear of a slice once, after its last session: what they show ends the same as after
// one notice per session, without rebuilding for each.
void openSlice(QPointer<AppModel> model, std::shared_ptr<const std::vector<UUID>> pending, std::size_t next) {
  if (!model) return;
  const std::size_t end = std::min(pending->size(), next + hostsOpenedPerTurn);
  const auto selected = model->selectedSessionID();
  const auto kinds = model->sessionKinds();
  {
    const QSignalBlocker quiet(model.data());
    for (; next < end; ++next) model->openHost((*pending)[next]);
  }
  emit model->sessionsChanged();
  if (model && model->selectedSessionID() != selected) emit model->selectedSessionIDChanged();
  if (model && model->sessionKinds() != kinds) emit model->sessionKindsChanged();
  if (model && next < pending->size())
    MainExecutor::post([model, pending, next] { openSlice(model, pending, next); });
}

}  // namespace

void openHosts(AppModel& model, std::vector<UUID> hostIDs) {
  assertMainThread();
  if (hostIDs.empty()) return;
  openSlice(QPointer<AppModel>(&model), std::make_shared<const std::vector<UUID>>(std::move(hostIDs)), 0);
}

}  // namespace cvl
