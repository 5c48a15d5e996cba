#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "CVLUIModel/Assistant/AICommandController.h"

namespace cvl {

class AppModel;
class TerminalSession;

// The application model's assistant operations: opening the assistant for the session in
// front, what the assistant may know of a session, sending, inserting, and the API key in the
// secret store. Main thread only; the key is read, written and removed on a worker and each
// completion runs on the main thread. Failures reach the user through the model's lastError.
class AppModelAI {
 public:
  struct SessionInput {
    std::optional<std::string> serverOS;
    std::optional<std::string> shell;
    bool operator==(const SessionInput&) const = default;
  };

  AppModelAI(AppModel& model, AICommandController& ai) : model_(model), ai_(ai) {}

  AICommandController& ai() const { return ai_; }

  void askAI() const;
  SessionInput aiInput(const TerminalSession& session) const;
  std::unique_ptr<AICommandRun> makeAIRun(const std::shared_ptr<TerminalSession>& session) const;
  void runAI(AICommandRun& run) const;
  bool insertAICommand(const std::string& command, TerminalSession& session) const;

  // None when no key is stored or it cannot be read.
  void loadAIKey(std::function<void(std::optional<std::string>)> done) const;
  // Checks the format at once; `done` says whether the key is now stored.
  void saveAIKey(const std::string& typed, std::function<void(bool)> done) const;
  void deleteAIKey(std::function<void(std::exception_ptr)> done) const;

  // Shows the sentence in the main window's alert.
  void reportErrorText(std::string text) const;

 private:
  static void saveSettingsRowAgain(AppModel& model);
  std::shared_ptr<TerminalSession> selectedSession() const;

  AppModel& model_;
  AICommandController& ai_;
};

}  // namespace cvl
