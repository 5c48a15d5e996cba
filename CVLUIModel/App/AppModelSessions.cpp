/*
 * Keeps the list of open terminal sessions and takes each one from opening through connecting to
 * closing. Opening or reconnecting publishes a session first and then calls connect, which plans
 * in one background task and, for SSH, opens the shell in a second; their completions continue
 * with the model's state. Both tasks are filed in connectTasks under the session's id, so closing
 * the session can cancel whichever is running. The list, hostIDs, themeRefs, sessionKinds_ and the
 * selection refer to sessions by id and have to change together. Work that may finish late holds
 * weak pointers and checks them before touching a session or the model.
 */
#include <algorithm>
#include <map>
#include <set>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Remote/StartupInput.h"
#include "CVLSSH/Agent/ForwardingAgentState.h"
#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/ModelPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Themes/ThemeResolution.h"

namespace cvl {

namespace {

// Returns sessions.size() when the id is absent, so callers compare the result with the size
// before using it as an index.
std::size_t indexOf(const AppModel::Sessions& sessions, const UUID& id) {
  const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s->id() == id; });
  return static_cast<std::size_t>(it - sessions.begin());
}

// What the worker of an SSH connect hands back: the attached shell, whether it was cancelled
// meanwhile, and what the host gives the new shell (read there, off the main thread).
struct AttachedShell {
  std::shared_ptr<SSHSession> connection;
  std::shared_ptr<SSHShell> shell;
  // Lets the completion notice a cancellation that came after the worker's own check, when the
  // shell was already open.
  std::stop_token stop;
  std::optional<std::string> startupInput;
  std::vector<PortForwardRule> forwardRules;
  std::vector<ConnectFlow::UnusableKey> unusableKeys;
};

// The host's export line and start-up snippet; read on any thread.
std::optional<std::string> startupInputOf(const AppDatabase& database, const UUID& hostID) {
  std::optional<SSHHost> host;
  try {
    host = database.fetchRecord<SSHHost>(hostID);
  } catch (...) {
    // A failed read counts as a missing host: the shell still opens, only without start-up input.
    return std::nullopt;
  }
  if (!host) return std::nullopt;
  std::optional<std::string> script;
  if (host->startupSnippetID) {
    try {
      if (auto snippet = database.fetchRecord<Snippet>(*host->startupSnippetID)) script = snippet->script;
    } catch (...) {
      // A snippet that cannot be read is left out, while the host's environment is still passed
      // on.
      script.reset();
    }
  }
  return StartupInput::build(host->environment, script);
}

// The new session of a tab starts with the text the earlier one left on its screen, so a
// reconnect that fails still shows it; the new shell's output follows below.
void showEarlierOutput(const TerminalSession& earlier, TerminalSession& next) {
  const auto text = earlier.engine().bufferText();
  if (text.empty()) return;
  std::string lines;
  // Allows one added carriage return per 40 bytes plus the closing two: 800 bytes of text reserve
  // 822. A text with more line breaks just makes the string grow.
  lines.reserve(text.size() + text.size() / 40 + 2);
  for (const char c : text) {
    // A line feed alone moves a terminal down without going back to the first column, so "a\nb" is
    // fed as "a\r\nb" followed by the closing line break.
    if (c == '\n') lines += '\r';
    lines += c;
  }
  lines += "\r\n";
  next.engine().feed(ByteView(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

}  // namespace

std::optional<std::string> AppModel::startupInput(const UUID& hostID) const { return startupInputOf(database_, hostID); }

std::shared_ptr<TerminalSession> AppModel::session(const UUID& id) const {
  const auto index = indexOf(sessions_, id);
  return index < sessions_.size() ? sessions_[index] : nullptr;
}

// An unset or outdated selection falls back to the last session in the list; the result is null
// only when no session is open.
std::shared_ptr<TerminalSession> AppModel::selectedSession() const {
  if (selectedSessionID_) {
    if (auto found = session(*selectedSessionID_)) return found;
  }
  return sessions_.empty() ? nullptr : sessions_.back();
}

std::optional<UUID> AppModel::hostIDForSession(const TerminalSession& session) const {
  const auto it = hostIDs.find(session.id());
  if (it == hostIDs.end()) return std::nullopt;
  return it->second;
}

std::string AppModel::shownTitle(const TerminalSession& session) {
  return session.title().empty() ? uiText("Session") : session.title();
}

// Returns one suffix per shown session, in the same order, empty where the title is enough. Take
// three sessions titled "web" on hosts labelled Prod, Test and Prod: the title has two hosts, so
// the suffixes begin with the labels, and the third, a repeat of title and label, also gets "(2)".
std::vector<std::string> AppModel::titleDistinctions(const Sessions& shown) const {
  // An empty host id counts as a value of its own, so a session without a host makes a title
  // shared with a hosted session ambiguous.
  std::map<std::string, std::set<std::optional<UUID>>> hostsOfTitle;
  for (const auto& session : shown) hostsOfTitle[shownTitle(*session)].insert(hostIDForSession(*session));
  std::vector<std::string> distinctions;
  std::map<std::pair<std::string, std::string>, int> seen;
  for (const auto& session : shown) {
    const auto title = shownTitle(*session);
    const auto hostID = hostIDForSession(*session);
    std::string distinction;
    if (hostsOfTitle[title].size() > 1 && hostID) {
      for (const auto& host : library_.hosts) {
        if (host.id == *hostID && !host.label.empty()) distinction = uiText(" \u2014 %1", {host.label});
      }
    }
    // Counts by title together with label suffix, before the number is added, so numbering starts
    // over for each such pair. The first of a pair stays unnumbered.
    if (const int place = ++seen[{title, distinction}]; place > 1) {
      distinction += uiText(" (%1)", {std::to_string(place)});
    }
    distinctions.push_back(std::move(distinction));
  }
  return distinctions;
}

// Gives a host only for a connected session of a kind that uses SSH. Quick-connect ids are left
// out: they stand for a target kept in quickConnectTargets, which connect does not look up in the
// database.
std::optional<UUID> AppModel::filesHostID() const {
  const auto selected = selectedSession();
  if (!selected || !selected->isConnected() || !usesSSH(connectionKind(*selected))) return std::nullopt;
  const auto hostID = hostIDForSession(*selected);
  if (!hostID || quickConnectTargets.count(*hostID)) return std::nullopt;
  return hostID;
}

void AppModel::reportError(std::string message) { setLastError(std::move(message)); }

void AppModel::installSessionHandlers(TerminalSession& session) {
  session.errorText = [](std::exception_ptr error) { return ErrorText::message(error); };
  session.onUserInput = [model = QPointer<AppModel>(this)] {
    if (model) model->lock().recordActivity();
  };
  attachAutocomplete(session, CommandHistoryStore::shared());
  installSessionWindowHandlers(session);
  // Runs last, so the hook finds the handlers above in place and may add to them or replace them.
  if (services.installHandlers) services.installHandlers(session);
}

// Sessions still being planned and quick-connect sessions have no entry, because connectPlanned
// records a kind only when it gets a target; both count as SSH.
HostConnectionKind AppModel::connectionKind(const TerminalSession& session) const {
  const auto it = sessionKinds_.find(session.id());
  return it == sessionKinds_.end() ? HostConnectionKind::ssh : it->second;
}

// Returns at once, with the connect still running. An id missing from the library gives an empty
// title, shown as "Session" until an SSH plan supplies its label; a failed connect is told in the
// session itself, not through the return value.
std::shared_ptr<TerminalSession> AppModel::openHost(const UUID& hostID) {
  assertMainThread();
  std::string title;
  for (const auto& host : library_.hosts) {
    if (host.id == hostID) {
      title = host.label;
      break;
    }
  }
  auto created = std::make_shared<TerminalSession>(title, resolveTheme(std::nullopt, settings_, themes_), true);
  installSessionHandlers(*created);
  // Known before the session is published: the views that show it ask for its host.
  hostIDs[created->id()] = hostID;
  auto sessions = sessions_;
  sessions.push_back(created);
  setSessions(std::move(sessions));
  setSelectedSessionID(created->id());
  // Comes after publishing, because the completion of an SSH connect closes a shell whose session
  // is not in the list.
  connect(created, hostID);
  return created;
}

void AppModel::setOpeningSeveral(bool opening) {
  assertMainThread();
  // severalOpened is emitted only on the change from true to false; setting the same value again
  // does nothing.
  if (opening == openingSeveral_) return;
  openingSeveral_ = opening;
  if (!opening) emit severalOpened();
}

// Puts a new session in the place of the old one instead of reviving it. With A, B, C open,
// reconnecting B takes index 1, closing leaves A, C, and the new session goes in at 1. The host id
// is copied first because closeSession erases its entry.
void AppModel::reconnectSession(const std::shared_ptr<TerminalSession>& old) {
  assertMainThread();
  const auto hostID = hostIDForSession(*old);
  if (!hostID) return;
  const auto index = indexOf(sessions_, old->id());
  if (index >= sessions_.size()) return;
  auto created = std::make_shared<TerminalSession>(old->title(), old->theme(), true);
  showEarlierOutput(*old, *created);
  // Has to come before closeSession, which removes the old id's pane; by then the new session
  // already holds that place in the layout.
  if (services.replacePane) services.replacePane(old->id(), created->id());
  closeSession(old);
  installSessionHandlers(*created);
  hostIDs[created->id()] = *hostID;
  auto sessions = sessions_;
  // For the last of three sessions the index is 2 and two remain after the close, so the insert
  // lands at the end. The min keeps the position within the list if it has become shorter still.
  sessions.insert(sessions.begin() + static_cast<std::ptrdiff_t>(std::min(index, sessions.size())), created);
  setSessions(std::move(sessions));
  setSelectedSessionID(created->id());
  // closeSession refreshed the relay targets before the new session was in the list, so they are
  // worked out again here.
  if (services.updateRelayTargets) services.updateRelayTargets();
  connect(created, *hostID);
}

void AppModel::closeSession(const std::shared_ptr<TerminalSession>& closed) {
  assertMainThread();
  const UUID id = closed->id();
  // Cancelling asks the worker to stop, and erasing the entry tells a planning completion that
  // arrives later to leave the session alone.
  if (const auto task = connectTasks.find(id); task != connectTasks.end()) {
    task->second.cancel();
    connectTasks.erase(task);
  }
  removePrompts(id);
  closed->close();
  if (services.detachTunnels) services.detachTunnels(id);
  if (services.removePane) services.removePane(id);
  if (services.updateRelayTargets) services.updateRelayTargets();

  const auto index = indexOf(sessions_, id);
  // A session already taken out of the list ends here, with the bookkeeping and the selection
  // below untouched.
  if (index >= sessions_.size()) return;
  auto sessions = sessions_;
  sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(index));
  setSessions(std::move(sessions));
  hostIDs.erase(id);
  themeRefs.erase(id);
  if (sessionKinds_.contains(id)) {
    auto kinds = sessionKinds_;
    kinds.erase(id);
    setSessionKinds(std::move(kinds));
  }
  if (selectedSessionID_ == id) {
    // After the erase the same index names the right-hand neighbour. Closing B of A, B, C selects
    // C; closing C leaves index 2 with a size of 2, so the last one, B, is selected.
    if (index < sessions_.size()) {
      setSelectedSessionID(sessions_[index]->id());
    } else if (!sessions_.empty()) {
      setSelectedSessionID(sessions_.back()->id());
    } else {
      setSelectedSessionID(std::nullopt);
    }
  }
}

// First of two stages: works out how to reach the host, then hands over to connectPlanned. The
// worker gets copies of the database handle, key records and quick-connect target, so it reads no
// model members while the main thread may be changing them.
void AppModel::connect(const std::shared_ptr<TerminalSession>& session, const UUID& hostID) {
  assertMainThread();
  std::optional<QuickConnectTarget> quick;
  if (const auto it = quickConnectTargets.find(hostID); it != quickConnectTargets.end()) quick = it->second;
  // Just one of the two is filled: plan for a quick connect, target for a host looked up through
  // the planner.
  struct Planned {
    std::optional<ConnectionTarget> target;
    std::optional<ConnectionPlan> plan;
  };
  const UUID id = session->id();
  auto task = Task::run(
      [database = database_, secrets = secrets_->workerStore(), keys = library_.keys, quick, hostID] {
        if (quick) {
          // Without a secret store the quick connect is still planned, only with no stored keys to
          // offer.
          auto planned = secrets ? quickConnectKeys(keys, *secrets) : std::vector<PlannedKey>();
          return Planned{std::nullopt, quick->plan(hostID, std::move(planned))};
        }
        return Planned{ConnectionPlanner(database, secrets).target(hostID), std::nullopt};
      },
      [model = QPointer<AppModel>(this), weak = std::weak_ptr<TerminalSession>(session), id,
       hostID](TaskResult<Planned> result) {
        auto session = weak.lock();
        // A model gone meanwhile stopped the connect; its session ends as a stopped connect does.
        if (!model) return failConnect(model, session.get(), id, std::make_exception_ptr(CancellationError()));
        // A session closed meanwhile took its task with it.
        if (!session || !model->connectTasks.contains(id)) return;
        // Frees the id before connectPlanned, which may file the second stage's task under it;
        // erasing afterwards would drop that new task and leave closeSession nothing to cancel.
        model->connectTasks.erase(id);
        if (!result.hasValue()) return session->end(ErrorText::message(result.error()));
        auto planned = std::move(result.value());
        model->connectPlanned(session, hostID, std::move(planned.target), std::move(planned.plan));
      });
  connectTasks.insert_or_assign(id, task);
}

// Needs a plan or a target, since the target is read without a check when there is no plan. Direct
// and Mosh targets leave early through their own connect routines; SSH targets and quick connects
// go on to the flow below.
void AppModel::connectPlanned(const std::shared_ptr<TerminalSession>& session, const UUID& hostID,
                              std::optional<ConnectionTarget> target, std::optional<ConnectionPlan> plan) {
  if (!plan) {
    auto kinds = sessionKinds_;
    kinds[session->id()] = target->kind();
    setSessionKinds(std::move(kinds));
    if (auto* direct = std::get_if<ConnectionTarget::Direct>(&target->value)) {
      connectDirect(direct->plan, session);
      return;
    }
    if (auto* mosh = std::get_if<ConnectionTarget::Mosh>(&target->value)) {
      // An installed service takes the place of the model's own Mosh connect.
      if (services.connectMosh) {
        services.connectMosh(session, mosh->plan, hostID);
      } else {
        connectMosh(session, mosh->plan, hostID);
      }
      return;
    }
    plan = std::get<ConnectionTarget::SSH>(target->value).plan;
  }

  const UUID id = session->id();
  session->setTitle(plan->label);
  // Kept so that refreshSessionThemes can resolve the same choice again when the settings change.
  themeRefs[id] = plan->themeName;
  session->setTheme(resolveTheme(plan->themeName, settings_, themes_));
  std::shared_ptr<ConnectPrompter> prompter = std::make_shared<ModelPrompter>(*this, id);
  // Read here and copied into the worker, which then does not have to ask the session from another
  // thread.
  const auto size = session->terminalSize();
  ConnectFlow flow(transport_, database_, secrets_->workerStore(), securityKeys,
                   ConnectFlow::sharedHandshakes());

  auto task = Task::run(
      [flow, plan = *plan, prompter, size, database = database_,
       weak = std::weak_ptr<TerminalSession>(session)](std::stop_token stop) {
        auto opened = flow.open(plan, prompter, stop);
        // Opening can succeed although a stop was asked for meanwhile. The connection is closed
        // here and the exception sends the completion to failConnect.
        if (stop.stop_requested()) {
          opened.session->close();
          throw CancellationError();
        }
        if (plan.agentForwarding) {
          try {
            auto agent = flow.agentKeys(plan, opened.passphrases, prompter);
            agent.forwardingEnded = [weak] {
              // The notice is written to the terminal engine, so it is posted to the main executor
              // instead of being written wherever the agent reports. The weak pointer lets the
              // session go away in the meantime.
              MainExecutor::shared()->post([weak] {
                if (auto session = weak.lock()) showAgentForwardingEnded(*session);
              });
            };
            opened.session->enableAgentForwarding(agent);
          } catch (...) {
            // The shell opens without a forwarded agent.
          }
        }
        std::shared_ptr<SSHShell> shell;
        try {
          // A terminal without a size yet, 0 by 0, is asked for as 1 by 1.
          shell = opened.session->openShell(ConnectFlow::terminalType, std::max<std::int64_t>(size.columns, 1),
                                            std::max<std::int64_t>(size.rows, 1));
        } catch (...) {
          // The completion gets only the exception and not the connection, so the worker has to
          // close it before passing the error on.
          opened.session->close();
          throw;
        }
        std::vector<PortForwardRule> rules;
        try {
          rules = database.portForwardRules(plan.hostID);
        } catch (...) {
          // Unreadable forwarding rules do not fail the connect; the shell opens with none.
          rules.clear();
        }
        return AttachedShell{std::move(opened.session),
                             std::move(shell),
                             stop,
                             startupInputOf(database, plan.hostID),
                             std::move(rules),
                             std::move(opened.unusableKeys)};
      },
      [model = QPointer<AppModel>(this), weak = std::weak_ptr<TerminalSession>(session), id,
       plan = *plan](TaskResult<AttachedShell> result) {
        auto session = weak.lock();
        if (!result.hasValue()) return failConnect(model, session.get(), id, result.error());
        auto attached = std::move(result.value());
        // Last check before the shell is handed over: the tab may have been closed after the
        // worker finished. Nobody would take over the shell and connection then, so they are
        // closed here. The model is tested before it is asked for the session.
        if (!session || attached.stop.stop_requested() || !model || !model->session(id)) {
          attached.shell->close();
          attached.connection->close();
          return;
        }
        // A key that could not be used is said above the shell's first output, as a warning line.
        for (const auto& key : attached.unusableKeys) {
          const auto notice =
              uiText("The key “%1” could not be used: %2", {key.name, ErrorText::message(key.error)});
          // Key name and error text are stripped first and the colour codes added afterwards; the
          // other way round would strip the codes as well.
          const auto line = "\x1b[1;33m\u26A0 " + strippingControlCharacters(notice) + "\x1b[0m\r\n";
          session->engine().feed(ByteView(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        }
        // start comes before the start-up input, which needs a running shell to be typed into.
        session->start(attached.shell, attached.connection);
        if (model->services.registerRecording) model->services.registerRecording(*session, plan.hostID, plan.label);
        if (model && attached.startupInput) session->sendText(*attached.startupInput);
        if (model && model->services.attachTunnels) {
          model->services.attachTunnels(id, plan.hostID, attached.connection, attached.forwardRules);
        }
        if (model) model->probeRemoteOS(plan.hostID, attached.connection);
        if (model) model->connectTasks.erase(id);
      });
  connectTasks.insert_or_assign(id, task);
}

std::string AppModel::agentForwardingEndedLine() {
  // Starts with a line break because the notice can arrive while the cursor is in the middle of a
  // line.
  return "\r\n\x1b[1;33m\u26A0 " +
         strippingControlCharacters(uiText(
             "Agent forwarding is now off for this connection: the server's last %1 requests to sign with "
             "your keys were refused.",
             {std::to_string(ForwardingAgentState::deniedRunLimit)})) +
         "\x1b[0m\r\n";
}

void AppModel::showAgentForwardingEnded(TerminalSession& session) {
  // The notice is posted and may arrive late, so a session that has ended meanwhile is left as it
  // is.
  if (session.state().kind == TerminalSession::State::Case::ended) return;
  const auto line = agentForwardingEndedLine();
  session.engine().feed(ByteView(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

// Takes the model as a guarded pointer because it is also called once the model is gone; the
// session is then still ended, and only the task entry is skipped.
void AppModel::failConnect(const QPointer<AppModel>& model, TerminalSession* session, const UUID& id,
                           std::exception_ptr error) {
  if (!session) return;
  session->end(ErrorText::message(error));
  if (model) model->connectTasks.erase(id);
}

std::vector<PlannedKey> AppModel::quickConnectKeys(const std::vector<SSHKeyRecord>& keys,
                                                   SecretStore& secrets) {
  std::vector<PlannedKey> planned;
  std::size_t taken = 0;
  for (const auto& key : keys) {
    if (key.hasPassphrase) continue;
    // Counts the keys tried, not those that could be read, which also bounds the reads of the
    // secret store. With a limit of 3 and four keys without passphrase, the first unreadable, the
    // second and third are planned and the fourth is not tried.
    if (taken++ == QuickConnectTarget::maxKeys) break;
    std::optional<SecretBytes> stored;
    try {
      stored = secrets.read(key.privateKeySecretRef);
    } catch (...) {
      continue;
    }
    if (!stored || stored->empty()) continue;
    planned.push_back(passphraselessKey(key, *stored));
  }
  return planned;
}

std::optional<QuickConnectTarget> AppModel::quickConnectTarget(const UUID& sessionID) const {
  const auto host = hostIDs.find(sessionID);
  if (host == hostIDs.end()) return std::nullopt;
  const auto target = quickConnectTargets.find(host->second);
  if (target == quickConnectTargets.end()) return std::nullopt;
  return target->second;
}

// The session also has to be open; a quick-connect target found through its id is not enough.
bool AppModel::isQuickConnectSession(const UUID& sessionID) const {
  return session(sessionID) && quickConnectTarget(sessionID);
}

}  // namespace cvl
