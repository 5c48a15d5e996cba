#pragma once

#include <cstddef>
#include <vector>

#include "CVLBase/Core/UUID.h"

namespace cvl {

class AppModel;

// Opens several hosts as `AppModel::openHost` does one after another, in the given order,
// a few per event-loop turn so a long list never holds the main thread for long; the last
// one opened ends selected. The first slice opens before this returns.
void openHosts(AppModel& model, std::vector<UUID> hostIDs);

// How many hosts one turn opens.
inline constexpr std::size_t hostsOpenedPerTurn = 1;

}  // namespace cvl
