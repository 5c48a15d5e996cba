#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "CVLUIModel/Connection/ConnectPrompter.h"

namespace cvl::testing {

// Answers questions from queues filled by the test and records every question; an empty
// queue gives the refusal value.
class ScriptedPrompter final : public ConnectPrompter {
 public:
  HostKeyUserChoice hostKey(const HostKeyPrompt& prompt, std::stop_token) override {
    std::lock_guard lock(mutex_);
    hostKeys.push_back(prompt);
    return take(hostKeyAnswers, HostKeyUserChoice::cancel);
  }
  std::optional<PasswordAnswer> password(const PasswordRequest& request, std::stop_token) override {
    std::lock_guard lock(mutex_);
    passwords.push_back(request);
    return take(passwordAnswers, std::optional<PasswordAnswer>());
  }
  std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest& request,
                                                              std::stop_token) override {
    std::lock_guard lock(mutex_);
    keyboardInteractives.push_back(request);
    return take(keyboardInteractiveAnswers, std::optional<std::vector<SecretBytes>>());
  }
  AgentUseChoice agentUse(const AgentUseRequest& request, std::stop_token) override {
    std::lock_guard lock(mutex_);
    agentUses.push_back(request);
    return take(agentUseAnswers, AgentUseChoice::deny);
  }

  void answerPassword(const std::string& secret, bool save = false) {
    std::lock_guard lock(mutex_);
    passwordAnswers.push_back(PasswordAnswer{SecretBytes(std::string_view(secret)), save});
  }

  std::deque<HostKeyUserChoice> hostKeyAnswers;
  std::deque<std::optional<PasswordAnswer>> passwordAnswers;
  std::deque<std::optional<std::vector<SecretBytes>>> keyboardInteractiveAnswers;
  std::deque<AgentUseChoice> agentUseAnswers;

  std::vector<HostKeyPrompt> hostKeys;
  std::vector<PasswordRequest> passwords;
  std::vector<KeyboardInteractiveRequest> keyboardInteractives;
  std::vector<AgentUseRequest> agentUses;

 private:
  template <class T>
  static T take(std::deque<T>& queue, T refusal) {
    if (queue.empty()) return refusal;
    auto value = std::move(queue.front());
    queue.pop_front();
    return value;
  }

  std::mutex mutex_;
};

}  // namespace cvl::testing
