#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTerminal/History/CommonCommands.h"
#include "CVLTerminal/History/SuggestionRanker.h"
#include "CVLTerminal/History/TerminalAutocomplete.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalPreferences.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {

void AppModel::attachAutocomplete(TerminalSession& session, CommandHistoryStore& store) {
  const QPointer<AppModel> model(this);
  const QPointer<TerminalSession> weak(&session);
  session.autocomplete().provider = [model, weak, &store](const std::string& prefix) {
    if (!model || !weak) return std::vector<CommandSuggestion>{};
    return model->suggestionCandidates(prefix, model->historyHostID(*weak), store);
  };
  session.autocomplete().onCommand = [model, weak, &store](const std::string& command) {
    if (model && weak) model->recordEnteredCommand(command, *weak, store);
  };
}

std::optional<UUID> AppModel::historyHostID(const TerminalSession& session) const {
  if (isQuickConnectSession(session.id())) return std::nullopt;
  return hostIDForSession(session);
}

std::vector<CommandSuggestion> AppModel::suggestionCandidates(const std::string& prefix,
                                                              const std::optional<UUID>& hostID,
                                                              CommandHistoryStore& store) const {
  std::vector<CommandHistoryEntry> history;
  if (TerminalPreferences::current().historyEnabled && hostID) history = store.history(*hostID);
  std::vector<SuggestionRanker::Snippet> snippets;
  for (const auto& snippet : library_.snippets) {
    if (snippet.script.find("{{") == std::string::npos) snippets.emplace_back(snippet.name, snippet.script);
  }
  return SuggestionRanker::suggestions(prefix, history, snippets, CommonCommands::all(), Date::clock::now(),
                                       suggestionLimit);
}

void AppModel::recordEnteredCommand(const std::string& command, const TerminalSession& session,
                                    CommandHistoryStore& store) {
  const auto hostID = historyHostID(session);
  if (!hostID) return;
  store.record(command, *hostID, Date::clock::now());
}

void AppModel::clearCommandHistory(CommandHistoryStore& store) {
  assertMainThread();
  store.clear();
  for (const auto& session : sessions_) session->autocomplete().update();
}

}  // namespace cvl
