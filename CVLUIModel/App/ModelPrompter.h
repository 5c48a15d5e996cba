#pragma once

#include <QPointer>

#include "CVLBase/Core/UUID.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"

namespace cvl {

class AppModel;

// The connect flow's prompter for one session or background job: every question is queued in
// the model's prompts under that id and the asking worker waits for its answer. A password
// question of a quick-connect session never offers saving. Once the model is gone every
// question gets its refusal.
class ModelPrompter final : public ConnectPrompter {
 public:
  ModelPrompter(AppModel& model, UUID sessionID);

  const UUID& sessionID() const { return sessionID_; }

  HostKeyUserChoice hostKey(const HostKeyPrompt& prompt, std::stop_token stop) override;
  std::optional<PasswordAnswer> password(const PasswordRequest& request, std::stop_token stop) override;
  std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest& request,
                                                              std::stop_token stop) override;
  AgentUseChoice agentUse(const AgentUseRequest& request, std::stop_token stop) override;

  // Files one question with the model, on the main thread.
  static void file(AppModel* model, const UUID& sessionID, PromptRequest request,
                   const std::shared_ptr<AnswerBox<PromptResponse>>& box);

 private:
  UUID sessionID_;
  PostingPrompter posting_;
};

}  // namespace cvl
