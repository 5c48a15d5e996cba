#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "CVLBase/Core/UUID.h"

namespace cvl {

class AppModel;

// How long one turn of `openHosts` keeps opening, and the clock it reads.
struct HostOpeningPace {
  std::chrono::steady_clock::duration budget = std::chrono::milliseconds(2);
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Opens several hosts as `AppModel::openHost` does one after another, in the given order: each
// turn opens at least one, then more while the turn has spent less than the pace's budget; the
// last one opened ends selected. The first slice opens before this returns. Meanwhile the model
// is opening several: the tabs follow on the turn after each slice's opens, the rest of the views
// after the last one, so only the session then selected gets its pane. A single host opens as
// `openHost` does.
void openHosts(AppModel& model, std::vector<UUID> hostIDs, HostOpeningPace pace = {});

}  // namespace cvl
