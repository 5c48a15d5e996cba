/*
 * Turns a blocking question from a connection worker into a task on the main thread and waits for
 * its answer. Each public method passes its answer type to one shared template, which creates a
 * fresh box per question. The wait must not happen on the main thread, which has to run the sink.
 */
#include "CVLUIModel/Connection/ConnectPrompter.h"

#include "CVLBase/Concurrency/Executor.h"

namespace cvl {

// The brackets keep the port apart from the address: "::1" with port 22 gives "[::1]:22".
std::string HostKeyPrompt::endpointText() const {
  const auto shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port);
}

PromptResponse refusalResponse(const PromptRequest& request) {
  // The numbers are positions in PromptRequest, so reordering that variant means reordering these
  // cases.
  switch (request.index()) {
    case 0:
      return HostKeyUserChoice::cancel;
    case 1:
      return std::optional<PasswordAnswer>();
    case 2:
      return std::optional<std::vector<SecretBytes>>();
    default:
      return AgentUseChoice::deny;
  }
}

template <class Answer>
Answer PostingPrompter::ask(PromptRequest request, std::stop_token stop) {
  // Computed before the request is moved into the task, and kept as the fallback for an answer of
  // the wrong kind.
  auto refusal = refusalResponse(request);
  auto box = std::make_shared<AnswerBox<PromptResponse>>(refusal);
  // The main thread may still hold the box after this worker has stopped waiting.
  MainExecutor::shared()->post([sink = sink_, request = std::move(request), box] { sink(request, box); });
  auto response = box->wait(stop);
  if (const auto* answer = std::get_if<Answer>(&response)) return *answer;
  return std::get<Answer>(refusal);
}

HostKeyUserChoice PostingPrompter::hostKey(const HostKeyPrompt& prompt, std::stop_token stop) {
  return ask<HostKeyUserChoice>(prompt, std::move(stop));
}

std::optional<PasswordAnswer> PostingPrompter::password(const PasswordRequest& request,
                                                        std::stop_token stop) {
  return ask<std::optional<PasswordAnswer>>(request, std::move(stop));
}

std::optional<std::vector<SecretBytes>> PostingPrompter::keyboardInteractive(
    const KeyboardInteractiveRequest& request, std::stop_token stop) {
  return ask<std::optional<std::vector<SecretBytes>>>(request, std::move(stop));
}

AgentUseChoice PostingPrompter::agentUse(const AgentUseRequest& request, std::stop_token stop) {
  return ask<AgentUseChoice>(request, std::move(stop));
}

}  // namespace cvl
