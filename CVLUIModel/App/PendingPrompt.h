#pragma once

#include <functional>

#include "CVLBase/Core/UUID.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"

namespace cvl {

// One question waiting for the user, filed under the session or background job that asks.
struct PendingPrompt {
  using Request = PromptRequest;
  using Response = PromptResponse;

  UUID id;
  UUID sessionID;
  Request request;
  // Resumes the asker on the main thread; the model calls it at most once.
  std::function<void(Response)> resume;
};

}  // namespace cvl
