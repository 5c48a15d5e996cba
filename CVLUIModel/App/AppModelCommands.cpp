#include <QCoreApplication>
#include <QThread>
#include <cassert>

#include "CVLBase/Core/Overloaded.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/HostOpening.h"
#include "CVLUIModel/Commands/PaletteCatalog.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

void AppModel::useNavigationStore(std::shared_ptr<KeyValueStore> store) {
  navigation_ = std::make_unique<NavigationState>(std::move(store));
}

bool AppModel::hasDestination(const PaletteAction& action) const {
  if (const auto* app = std::get_if<PaletteAction::App>(&action.value)) {
    switch (app->action) {
      case AppAction::newHost:
      case AppAction::toggleSidePanel:
      case AppAction::openFiles:
      case AppAction::saveSessionAsHost:
      case AppAction::importSSHConfig:
      case AppAction::exportSSHConfig:
        break;
      case AppAction::aiCommand:
        return static_cast<bool>(commandServices.askAI);
      default:
        return true;
    }
  } else if (std::holds_alternative<PaletteAction::ConnectHost>(action.value) ||
             std::holds_alternative<PaletteAction::ConnectGroup>(action.value) ||
             std::holds_alternative<PaletteAction::SwitchSession>(action.value) ||
             std::holds_alternative<PaletteAction::QuickConnect>(action.value)) {
    return true;
  }
  return commandServices.canRequest && commandServices.canRequest(action);
}

void AppModel::perform(const PaletteAction& action, bool recordingRecent) {
  assert(QThread::currentThread() == thread());
  if (isLocked()) return;
  if (!hasDestination(action)) return;
  if (recordingRecent) navigation_->recordRecent(action);
  auto request = [this](PaletteAction wanted) {
    navigation_->setRequest(NavigationState::Request{UUID(), std::move(wanted)});
  };
  std::visit(Overloaded{
                 [&](const PaletteAction::App& app) { performAppAction(app.action); },
                 [&](const PaletteAction::ConnectHost& c) { openHost(c.hostID); },
                 [&](const PaletteAction::ConnectGroup& c) {
                   openHosts(*this, PaletteCatalog::hostIDs(c.groupID, library_));
                 },
                 [&](const PaletteAction::SwitchSession& c) {
                   if (session(c.sessionID)) setSelectedSessionID(c.sessionID);
                 },
                 [&](const PaletteAction::QuickConnect& c) { openQuickConnect(c.target); },
                 [&](const PaletteAction::OpenFiles&) { request(action); },
                 [&](const PaletteAction::EditHost&) { request(action); },
                 [&](const PaletteAction::RunSnippetInSession&) { request(action); },
                 [&](const PaletteAction::RunSnippetOnHosts&) { request(action); },
             },
             action.value);
}

void AppModel::performAppAction(AppAction action) {
  auto request = [this](PaletteAction wanted) {
    navigation_->setRequest(NavigationState::Request{UUID(), std::move(wanted)});
  };
  switch (action) {
    case AppAction::commandPalette:
    case AppAction::quickConnect:
      navigation_->setPaletteMode(action == AppAction::commandPalette
                                      ? NavigationState::PaletteMode::all
                                      : NavigationState::PaletteMode::quickConnect);
      navigation_->setShowingPalette(true);
      return;
    case AppAction::newHost:
    case AppAction::saveSessionAsHost:
    case AppAction::importSSHConfig:
    case AppAction::exportSSHConfig:
      request(PaletteAction::app(action));
      return;
    case AppAction::settings:
      setShowingSettings(true);
      return;
    case AppAction::syncNow:
      if (commandServices.syncOn && commandServices.syncOn() && commandServices.syncNow) {
        commandServices.syncNow();
      } else {
        reportError(uiText("Sync is off. Turn it on in Settings."));
      }
      return;
    case AppAction::lockApp:
      if (commandServices.lockEnabled && commandServices.lockEnabled() && commandServices.lockNow) {
        commandServices.lockNow();
      } else {
        reportError(uiText("Turn on the app lock in Settings first."));
      }
      return;
    case AppAction::toggleSidePanel:
      navigation_->toggleSidePanel();
      return;
    case AppAction::nextSession:
    case AppAction::previousSession:
      cycleSession(action == AppAction::nextSession);
      return;
    case AppAction::reconnectSession:
      if (auto selected = selectedSession()) reconnectSession(selected);
      return;
    case AppAction::closeSession:
      if (auto selected = selectedSession()) closeSession(selected);
      return;
    case AppAction::openFiles: {
      if (const auto hostID = filesHostID()) request(PaletteAction{PaletteAction::OpenFiles{*hostID}});
      return;
    }
    case AppAction::aiCommand:
      if (commandServices.askAI) commandServices.askAI();
      return;
  }
}

void AppModel::cycleSession(bool forward) {
  if (sessions_.empty()) return;
  const auto selected = selectedSession();
  std::size_t current = sessions_.size() - 1;
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    if (selected && sessions_[i]->id() == selected->id()) {
      current = i;
      break;
    }
  }
  const std::size_t step = forward ? 1 : sessions_.size() - 1;
  setSelectedSessionID(sessions_[(current + step) % sessions_.size()]->id());
}

std::shared_ptr<TerminalSession> AppModel::openQuickConnect(const QuickConnectTarget& target) {
  const UUID hostID;
  quickConnectTargets[hostID] = target;
  return openHost(hostID);
}

PaletteContext AppModel::paletteContext(bool hasSidePanel) const {
  PaletteContext context;
  context.library = library_;
  // Sessions that read alike are told apart here as their tabs tell them apart.
  const auto distinctions = titleDistinctions(sessions_);
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    const auto& session = *sessions_[i];
    const auto title = distinctions[i].empty() ? session.title() : shownTitle(session) + distinctions[i];
    context.sessions.push_back({session.id(), title, session.isConnected()});
  }
  if (const auto selected = selectedSession()) {
    context.selectedSessionID = selected->id();
    if (quickConnectTarget(selected->id())) {
      context.selectedIsQuickConnect = true;
    } else {
      context.selectedHostID = hostIDForSession(*selected);
    }
  }
  context.syncOn = commandServices.syncOn && commandServices.syncOn();
  context.lockEnabled = commandServices.lockEnabled && commandServices.lockEnabled();
  context.hasSidePanel = hasSidePanel;
  context.shortcuts = navigation_->shortcuts();
  context.recents = navigation_->recents();
  context.canRequest = [this](const PaletteAction& action) { return hasDestination(action); };
  return context;
}

}  // namespace cvl
