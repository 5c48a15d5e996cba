#include <algorithm>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

void AppModel::ask(PendingPrompt::Request request, const UUID& sessionID,
                   std::function<void(PendingPrompt::Response)> resume) {
  assertMainThread();
  const auto session = std::find_if(sessions_.begin(), sessions_.end(),
                                    [&](const auto& s) { return s && s->id() == sessionID; });
  if (!backgroundJobIDs.contains(sessionID)) {
    const bool live =
        session != sessions_.end() && (*session)->state().kind != TerminalSession::State::Case::ended;
    if (!live) {
      resume(refusalResponse(request));
      return;
    }
  }
  if (session != sessions_.end()) setSelectedSessionID(sessionID);
  prompts_.push_back(PendingPrompt{UUID(), sessionID, std::move(request), std::move(resume)});
  emit promptsChanged();
}

void AppModel::answerPrompt(const PendingPrompt& prompt, PendingPrompt::Response response) {
  assertMainThread();
  const auto it = std::find_if(prompts_.begin(), prompts_.end(),
                               [&](const PendingPrompt& p) { return p.id == prompt.id; });
  if (it == prompts_.end()) return;
  auto resume = std::move(it->resume);
  prompts_.erase(it);
  emit promptsChanged();
  if (resume) resume(std::move(response));
}

void AppModel::removePrompts(const UUID& sessionID) {
  assertMainThread();
  std::vector<UUID> ids;
  for (const auto& p : prompts_) {
    if (p.sessionID == sessionID) ids.push_back(p.id);
  }
  for (const auto& id : ids) {
    const auto it =
        std::find_if(prompts_.begin(), prompts_.end(), [&](const PendingPrompt& p) { return p.id == id; });
    if (it == prompts_.end()) continue;
    PendingPrompt withdrawn = std::move(*it);
    prompts_.erase(it);
    emit promptsChanged();
    if (withdrawn.resume) withdrawn.resume(refusalResponse(withdrawn.request));
  }
}

std::optional<PendingPrompt> AppModel::prompt(const UUID& sessionID) const {
  for (const auto& p : prompts_) {
    if (p.sessionID == sessionID) return p;
  }
  return std::nullopt;
}

}  // namespace cvl
