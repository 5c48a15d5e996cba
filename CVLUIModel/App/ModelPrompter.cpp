/*
 * Passes the connect flow's questions to a PostingPrompter, whose callback hands each request and
 * its answer box to file(). That queues the question in the AppModel, and the box is resolved when
 * the response arrives.
 */
#include "CVLUIModel/App/ModelPrompter.h"

#include "CVLUIModel/App/AppModel.h"

namespace cvl {

ModelPrompter::ModelPrompter(AppModel& model, UUID sessionID)
    : sessionID_(sessionID),
      posting_([model = QPointer<AppModel>(&model), sessionID](
                   const PromptRequest& request, const std::shared_ptr<AnswerBox<PromptResponse>>& box) {
        // The QPointer is read when the callback runs, so a model destroyed since construction
        // arrives as null.
        file(model.data(), sessionID, request, box);
      }) {}

void ModelPrompter::file(AppModel* model, const UUID& sessionID, PromptRequest request,
                         const std::shared_ptr<AnswerBox<PromptResponse>>& box) {
  if (!model) {
    // The box must be settled on this path too, since the asker waits on it.
    box->cancel();
    return;
  }
  // Changes this function's own copy of the request, before it moves into the model.
  if (auto* password = std::get_if<PasswordRequest>(&request); password && model->isQuickConnectSession(sessionID))
    password->canSave = false;
  model->ask(std::move(request), sessionID, [box](PromptResponse response) { box->resolve(std::move(response)); });
}

HostKeyUserChoice ModelPrompter::hostKey(const HostKeyPrompt& prompt, std::stop_token stop) {
  return posting_.hostKey(prompt, std::move(stop));
}

std::optional<PasswordAnswer> ModelPrompter::password(const PasswordRequest& request, std::stop_token stop) {
  return posting_.password(request, std::move(stop));
}

std::optional<std::vector<SecretBytes>> ModelPrompter::keyboardInteractive(
    const KeyboardInteractiveRequest& request, std::stop_token stop) {
  return posting_.keyboardInteractive(request, std::move(stop));
}

AgentUseChoice ModelPrompter::agentUse(const AgentUseRequest& request, std::stop_token stop) {
  return posting_.agentUse(request, std::move(stop));
}

}  // namespace cvl
