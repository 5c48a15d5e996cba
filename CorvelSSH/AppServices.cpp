/*
 * Connects session recording, the assistant and the wake observer to the model, and puts their
 * controls into the settings and session windows. The constructor fills the model's hooks, through
 * which the rest of the application reaches these services, and the destructor empties them. The
 * two window methods are called for each window being made. Callbacks that may run after their
 * target is gone hold a `QPointer` and then do nothing.
 */
#include "CorvelSSH/AppServices.h"

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Cloud/CloudImportSettingsSection.h"
#include "CVLUI/Commands/KeyboardShortcutsView.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/Vault/VaultBackupSection.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AICommandController.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Connection/MoshSessions.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

AppServices::Parts AppServices::Parts::standard(const std::shared_ptr<UserDefaults>& defaults,
                                                bool fallbackDatabase) {
  Parts parts;
  parts.sessionLogs = SessionLogController::makeDefault(defaults);
  // Memory is the starting choice and is replaced only when the real database is in use.
  std::shared_ptr<KeyValueStore> aiStore = std::make_shared<InMemoryStore>();
  if (!fallbackDatabase) aiStore = std::make_shared<UserDefaultsStore>(defaults);
  parts.ai = std::make_unique<AICommandController>(std::move(aiStore),
                                                   AICommandController::defaultProviderFactory());
  return parts;
}

// Each of the later members is built on references to earlier ones, so their declaration order in
// the class matters. `parts.ai` must not be null, as it is dereferenced at once, and the model
// must outlive this object.
AppServices::AppServices(AppModel& model, Parts parts, QWidget* window)
    : model_(model),
      sessionLogs_(std::move(parts.sessionLogs)),
      ai_(std::move(parts.ai)),
      modelAI_(std::make_unique<AppModelAI>(model, *ai_)),
      support_(std::make_unique<AICommandSupport>(model, *modelAI_, window)) {
  QPointer<SessionLogController> logs(sessionLogs_.get());
  model_.services.sessionLogs = sessionLogs_.get();
  model_.services.registerRecording = [logs](TerminalSession& session, const UUID& hostID,
                                             const std::string& label) {
    if (logs) logs->registerSession(session, hostID, label);
  };
  // The model is the receiver, so the connection ends with it and the plain pointer in the lambda
  // cannot be used after that.
  connect(sessionLogs_.get(), &SessionLogController::recordingFailed, &model_,
          [model = &model_](const std::string& message) { model->setLastError(message); });
  // These two hooks hold plain pointers to members, which is why the destructor has to clear them.
  model_.commandServices.askAI = [ai = modelAI_.get()] { ai->askAI(); };
  model_.commandServices.aiActive = [ai = ai_.get()] { return ai->settings().isActive(); };
  // Only the wake observation may follow this return; hooks needed in every case belong above it.
  if (!parts.observeWake) return;
  // The observation may wait in a queue and run after this object is gone, hence the guarded
  // pointer. The test of `wake_` makes a second run do nothing.
  auto observe = [services = QPointer<AppServices>(this)] {
    if (!services || services->wake_) return;
    services->wake_ = new MoshWakeObserver(
        [model = QPointer<AppModel>(&services->model_)] {
          if (model) model->repaintMoshSessions();
        },
        services);
  };
  if (parts.afterBusesConnected) {
    // With `BusConnections::whenConnected` behind it, this runs the observation at once when the
    // buses are connected, and otherwise from the event loop later.
    parts.afterBusesConnected(std::move(observe));
  } else {
    observe();
  }
}

// The body runs before the members are destroyed, so the hooks are emptied while what they point
// to still exists. The toolbar and sheet support goes first, while the model's hooks are still in
// place.
AppServices::~AppServices() {
  support_.reset();
  model_.services.registerRecording = nullptr;
  model_.services.sessionLogs = nullptr;
  model_.commandServices.askAI = nullptr;
  model_.commandServices.aiActive = nullptr;
}

void AppServices::addSettingsSections(SettingsView& view) {
  view.addSection(SettingsView::Slot::sync, new SyncSettingsSection(model_.syncScreens()));
  view.addSection(SettingsView::Slot::sessionLogs, new SessionLogSettingsSection(*sessionLogs_));
  view.addSection(SettingsView::Slot::assistant, new AISettingsSection(*modelAI_));
  view.followSessionLogBrowser(*sessionLogs_);
  view.addSection(SettingsView::Slot::vaultBackup, new VaultBackupSection(model_));
  view.addSection(SettingsView::Slot::cloudImport, new CloudImportSettingsSection);
  view.addSection(SettingsView::Slot::remoteClipboard, new RemoteClipboardSettingsRows(model_));
  auto* shortcuts = new KeyboardShortcutsSection;
  // The view is the context of the connection, so the reference to it is not used once it is
  // destroyed. Each opening makes a new shortcuts page.
  connect(shortcuts, &KeyboardShortcutsSection::opened, &view, [&view, model = &model_] {
    view.push(new KeyboardShortcutsView(*model), uiQText("Keyboard Shortcuts"));
  });
  view.addSection(SettingsView::Slot::keyboardShortcuts, shortcuts);
}

// Serves a view with or without open sessions: the calls to `refreshToolbar` and `decorate` below
// cover the present state, the connections what comes later.
void AppServices::attachSessionWindow(SessionsView& view) {
  const QPointer<SessionsView> weakView(&view);
  const QPointer<SessionLogController> logs(sessionLogs_.get());
  view.sessionLogButton = [weakView, logs](const std::shared_ptr<TerminalSession>& session) -> QWidget* {
    if (!logs) return nullptr;
    // The button is the context of the connection below, so deleting it ends its connection and a
    // new button brings its own. Refreshes of the toolbar do not pile up.
    auto* button = new SessionLogButton(*logs, *session);
    // Queued, so the menu item that changed the state is done before its button is replaced.
    connect(
        session.get(), &TerminalSession::isRecordingOutputChanged, button,
        [weakView] {
          if (weakView) weakView->refreshToolbar();
        },
        Qt::QueuedConnection);
    return button;
  };
  view.refreshToolbar();
  // After the view's own handlers of the same signals, so the contents exist.
  const auto decorate = [weakView, logs, model = &model_] {
    if (!weakView || !logs) return;
    for (const auto& session : model->sessions()) {
      auto* content = weakView->contentFor(session->id());
      // Runs again on every change of the sessions or the selection, so content that already has
      // controls is skipped. A session without content yet gets its controls on a later run.
      if (content && !RecordingControls::of(content)) new RecordingControls(*logs, *session, content);
    }
  };
  // Qt calls directly connected slots in the order of connection, so the view must have made its
  // own connections before this method is called.
  connect(&model_, &AppModel::sessionsChanged, &view, decorate);
  connect(&model_, &AppModel::selectedSessionIDChanged, &view, decorate);
  decorate();
  auto* browser = new SessionLogBrowserSheet(*sessionLogs_, &view,
                                             [model = &model_] { return !model->showingSettings(); });
  // The predicate above only answers when asked, so the sheet is told of each change of the
  // settings window.
  connect(&model_, &AppModel::showingSettingsChanged, browser, &SessionLogBrowserSheet::update);
}

}  // namespace cvl
