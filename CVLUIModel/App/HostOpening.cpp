#include "CVLUIModel/App/HostOpening.h"

#include <QPointer>
#include <memory>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

namespace {

struct Opening {
  std::vector<UUID> hostIDs;
  HostOpeningPace pace;
};

// Ends the model's opening of several on a turn of its own: the views show the session then selected.
void postOpeningEnd(QPointer<AppModel> model) {
  MainExecutor::post([model] {
    if (model) model->setOpeningSeveral(false);
  });
}

void openSlice(QPointer<AppModel> model, std::shared_ptr<const Opening> opening, std::size_t next);

// Tells the views of the slice's opens (the tabs follow), then posts the next slice, or after the
// last one the end of the model's opening of several.
void finishSlice(QPointer<AppModel> model, std::shared_ptr<const Opening> opening, std::size_t next) {
  if (!model) return;
  model->finishOpeningTurn();
  if (!model) return;
  if (next < opening->hostIDs.size()) {
    MainExecutor::post([model, opening, next] { openSlice(model, opening, next); });
  } else {
    postOpeningEnd(model);
  }
}

// Opens the next slice of the opening from `next` on; the views follow on a turn of their own, so
// a turn holds either a slice's opens or the tabs they add. Each open sends the model's own
// notices, so an open that fails or asks a question shows it at once.
void openSlice(QPointer<AppModel> model, std::shared_ptr<const Opening> opening, std::size_t next) {
  if (!model) return;
  const auto& ids = opening->hostIDs;
  const auto start = opening->pace.now();
  do {
    model->openHost(ids[next++]);
  } while (model && next < ids.size() && opening->pace.now() - start < opening->pace.budget);
  if (!model) return;
  MainExecutor::post([model, opening, next] { finishSlice(model, opening, next); });
}

}  // namespace

void openHosts(AppModel& model, std::vector<UUID> hostIDs, HostOpeningPace pace) {
  assertMainThread();
  if (hostIDs.empty()) return;
  if (hostIDs.size() == 1) {
    model.openHost(hostIDs.front());
    return;
  }
  model.setOpeningSeveral(true);
  openSlice(QPointer<AppModel>(&model), std::make_shared<const Opening>(Opening{std::move(hostIDs), std::move(pace)}),
            0);
}

}  // namespace cvl
