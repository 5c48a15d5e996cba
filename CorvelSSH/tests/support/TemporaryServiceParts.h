#pragma once

#include <memory>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CorvelSSH/AppServices.h"

namespace cvl::testing {

// The services' parts over temporary logs and an in-memory assistant store, without wake watching.
inline AppServices::Parts temporaryServiceParts() {
  AppServices::Parts parts;
  parts.sessionLogs = SessionLogController::makeTemporary();
  parts.ai = std::make_unique<AICommandController>(std::make_shared<InMemoryStore>(),
                                                   AICommandController::defaultProviderFactory());
  parts.observeWake = false;
  return parts;
}

}  // namespace cvl::testing
