#include "CVLUI/App/HostOpening.h"

#include <QPointer>
#include <memory>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLUI/App/AppModel.h"

namespace cvl {

namespace {

// Opens the next slice of `pending` from `next` on, then posts the rest to a later turn. Each open
// sends the model's own notices, so an open that fails or asks a question shows it at once.
void openSlice(QPointer<AppModel> model, std::shared_ptr<const std::vector<UUID>> pending, std::size_t next) {
  if (!model) return;
  const std::size_t end = std::min(pending->size(), next + hostsOpenedPerTurn);
  for (; next < end && model; ++next) model->openHost((*pending)[next]);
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
