#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Database/DatabaseObservation.h"
#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLCore/Records/AppSettings.h"
#include "CVLCore/Records/HostConnectionKind.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Secrets/AsyncSecretStore.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SSHTransport.h"
#include "CVLTerminal/History/CommandSuggestion.h"
#include "CVLUIModel/App/PendingPrompt.h"
#include "CVLUIModel/App/SandboxMigration.h"
#include "CVLUIModel/Commands/NavigationState.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Connection/DirectConnector.h"
#include "CVLUIModel/Connection/MoshSessions.h"
#include "CVLUIModel/Connection/QuickConnectTarget.h"
#include "CVLUIModel/Library/Library.h"
#include "CVLUIModel/Lock/DeviceAuthenticating.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CVLUIModel/Sync/SyncScreens.h"
#include "CVLUIModel/Themes/ThemeLibrary.h"
#include "CVLUIModel/Workspaces/WorkspaceManager.h"
#include "CVLUIModel/Workspaces/WorkspaceTemplateLibrary.h"

namespace cvl {

class AppLock;
class CommandHistoryStore;
class PasteUploadCenter;
class RemoteClipboardPreferences;
enum class RemoteClipboardAnswer;
class SecureClipboard;
class SessionLogController;
class TunnelManager;
enum class ServerOS;
class HostRunJob;
class TerminalSession;

// The application's central state: the database, the secret store and the SSH transport, the
// library snapshot, the open sessions, the settings and the themes. One instance, main thread
// only. Published members notify through <member>Changed: the value setters only when the value
// differs, `sessions` on every assignment. Operations never throw to views: failures become
// `lastError`.
class AppModel : public QObject {
  Q_OBJECT

 public:
  using Sessions = std::vector<std::shared_ptr<TerminalSession>>;

  // What the start-up reads from its surroundings; the application uses `standard()`.
  struct Startup {
    SandboxMigration::Environment migration;
    std::shared_ptr<UserDefaults> defaults;
    std::function<std::filesystem::path()> databaseURL;
    std::string keychainService;
    // The folder of local copies opened in an external editor, whose leftovers of an earlier run
    // are removed at the start; none leaves every such folder alone.
    std::function<std::filesystem::path()> editedFilesRoot;

    static Startup standard();
  };

  // The profile's database as the start-up opened it, or why it could not be opened.
  struct OpenedDatabase {
    std::optional<AppDatabase> database;
    std::exception_ptr failure;

    // Moves a sandbox container's library in (only where no database exists yet), then opens
    // the profile's database. Runs on any thread.
    static OpenedDatabase open(const Startup& startup);
  };

  // The application's start-up: migration, database (or the in-memory fallback with its
  // start-up error), secret store and transport.
  static std::unique_ptr<AppModel> start(const Startup& startup = Startup::standard());
  // The same with the database already opened, where the main thread neither opens nor
  // migrates it again.
  static std::unique_ptr<AppModel> start(const Startup& startup, OpenedDatabase opened);

  AppModel(AppDatabase database, std::shared_ptr<SecretStore> secrets,
           std::shared_ptr<SSHTransport> transport, std::shared_ptr<DeviceAuthenticating> authenticator,
           QObject* parent = nullptr);
  ~AppModel() override;

  const AppDatabase& database() const { return database_; }
  // The secret store in its asynchronous form: the main thread never waits on it.
  const AsyncSecretStore& secrets() const { return *secrets_; }
  const std::shared_ptr<SSHTransport>& transport() const { return transport_; }
  const std::shared_ptr<DeviceAuthenticating>& authenticator() const { return authenticator_; }

  const Library& library() const { return library_; }
  void setLibrary(Library library);
  // Whether the hosts have been read from the database (or set) once: until then an empty host
  // list says nothing about the library.
  bool hostsLoaded() const { return hostsLoaded_; }
  const Sessions& sessions() const { return sessions_; }
  void setSessions(Sessions sessions);
  const std::optional<UUID>& selectedSessionID() const { return selectedSessionID_; }
  void setSelectedSessionID(std::optional<UUID> id);
  const std::optional<std::string>& startupError() const { return startupError_; }
  // While the database file cannot be opened (a full disk, say): the sentence that says what the
  // window shows meanwhile and that nothing changed now is kept. Gone once the file opens.
  const std::optional<std::string>& databaseUnavailable() const { return databaseUnavailable_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  void setLastError(std::optional<std::string> error);
  const AppSettings& settings() const { return settings_; }
  void setSettings(AppSettings settings);
  const ThemeLibrary& themes() const { return themes_; }
  void setThemes(ThemeLibrary themes);
  bool showingSettings() const { return showingSettings_; }
  void setShowingSettings(bool showing);
  const std::map<UUID, HostConnectionKind>& sessionKinds() const { return sessionKinds_; }
  void setSessionKinds(std::map<UUID, HostConnectionKind> kinds);
  const std::vector<PendingPrompt>& prompts() const { return prompts_; }

  // Queues a question of a session or background job and calls `resume` with its answer. A
  // question of a session that is not connecting or connected gets the refusal at once; a
  // session's question selects it first.
  void ask(PendingPrompt::Request request, const UUID& sessionID,
           std::function<void(PendingPrompt::Response)> resume);
  // Removes the prompt, then resumes it; a prompt already gone is left alone.
  void answerPrompt(const PendingPrompt& prompt, PendingPrompt::Response response);
  // Withdraws every prompt of the id with the refusal, in queue order.
  void removePrompts(const UUID& sessionID);
  // The first queued prompt of the id.
  std::optional<PendingPrompt> prompt(const UUID& sessionID) const;

  // Plain bookkeeping, never published.
  std::map<UUID, UUID> hostIDs;
  std::map<UUID, std::optional<std::string>> themeRefs;
  std::set<UUID> backgroundJobIDs;
  std::map<UUID, UUID> lastFocused;

  // Starts the library's observations and the settings stream once; later calls do nothing.
  void startObserving();
  std::size_t observationCount() const { return observationTasks_.size(); }

  // Asks the device owner before work that needs them present: device-owner authentication
  // where the device offers it, else the explicit confirmation the window installs. Never
  // answers yes without asking; without a way to ask it answers no.
  void confirmPresence(const std::string& reason, std::function<void(bool)> completion);
  std::function<void(const std::string& reason, std::function<void(bool)> answer)> askConfirmation;

  // The user's sentence for an error, as sessions and views show it.
  static std::string errorText(std::exception_ptr error);

  // ---- Sessions: every terminal session is opened, replaced and closed here.

  // A new selected session for the host (saved or quick-connect), already connecting.
  std::shared_ptr<TerminalSession> openHost(const UUID& hostID);
  // Replaces the session by a new one, with a new id, in its tab and pane position.
  void reconnectSession(const std::shared_ptr<TerminalSession>& session);
  // Cancels the connect, withdraws the session's prompts, ends it and drops its bookkeeping.
  void closeSession(const std::shared_ptr<TerminalSession>& session);
  // The selected session; the last one when the selection names none.
  std::shared_ptr<TerminalSession> selectedSession() const;
  std::optional<UUID> hostIDForSession(const TerminalSession& session) const;
  // The title a session shows: its own, or "Session" when it is empty.
  static std::string shownTitle(const TerminalSession& session);
  // What tells each of the sessions (in the order they are shown) from the others of the same
  // shown title, written after that title: the host's label where sessions of other hosts read
  // the same (" — web"), then the session's place among those left alike from 2 on (" (2)").
  // Empty where its title is already its own.
  std::vector<std::string> titleDistinctions(const Sessions& shown) const;
  // The saved host whose files the selected session can open: it is connected over SSH.
  std::optional<UUID> filesHostID() const;
  void reportError(std::string message);
  // The model's callbacks on a session it opens; they never keep the model alive.
  void installSessionHandlers(TerminalSession& session);
  // Plans the host and starts the session's connect task; returns at once. The plan reads the
  // host's secrets, so it is made on a worker under the session's connect task.
  void connect(const std::shared_ptr<TerminalSession>& session, const UUID& hostID);
  // The second half of `connect`, once the plan read off the main thread is back.
  void connectPlanned(const std::shared_ptr<TerminalSession>& session, const UUID& hostID,
                      std::optional<ConnectionTarget> target, std::optional<ConnectionPlan> plan);
  // The recorded kind of the session; ssh when none was recorded.
  HostConnectionKind connectionKind(const TerminalSession& session) const;
  std::shared_ptr<TerminalSession> session(const UUID& id) const;

  // One task per connecting session, under its id.
  std::map<UUID, Task> connectTasks;
  // Signs with security keys; `start` puts in the USB client with the application's prompts.
  SecurityKeyClient securityKeys;
  // Opens Telnet, serial and local shells; each connect works on its own copy.
  DirectConnector directConnector;

  // Quick-connect targets under their temporary host ids, kept while the model lives.
  std::map<UUID, QuickConnectTarget> quickConnectTargets;
  // Up to three of the keys without passphrase, for hosts outside the library. Reads the
  // secret store: off the main thread.
  static std::vector<PlannedKey> quickConnectKeys(const std::vector<SSHKeyRecord>& keys,
                                                  SecretStore& secrets);
  std::optional<QuickConnectTarget> quickConnectTarget(const UUID& sessionID) const;
  bool isQuickConnectSession(const UUID& sessionID) const;

  // What other parts of the application do around a session's life. Each is optional; an
  // unset one is skipped.
  struct SessionServices {
    // After the model's own handlers, on every session it creates.
    std::function<void(TerminalSession&)> installHandlers;
    // Recording of a session whose shell is attached: session, host id, host label.
    std::function<void(TerminalSession&, const UUID&, const std::string&)> registerRecording;
    // The recording preferences and logs, for the views that set them; none in a bare model.
    SessionLogController* sessionLogs = nullptr;
    // The host's port forwards on a live SSH session: session id, host id, connection, rules.
    std::function<void(const UUID&, const UUID&, const std::shared_ptr<SSHSession>&,
                       const std::vector<PortForwardRule>&)>
        attachTunnels;
    std::function<void(const UUID&)> detachTunnels;
    // Workspace panes: the new session takes the old one's pane; a closed session's pane goes.
    std::function<void(const UUID& from, const UUID& to)> replacePane;
    std::function<void(const UUID&)> removePane;
    std::function<void()> updateRelayTargets;
    // The Mosh connect of a session: session, plan, host id.
    std::function<void(const std::shared_ptr<TerminalSession>&, const MoshPlan&, const UUID&)> connectMosh;
  };
  SessionServices services;

  // ---- Opening several hosts at once
  // While set, views that follow the sessions may put off their rebuild: `severalOpened` is sent
  // after each turn's group of opens and once more when it is cleared. The model's own notices
  // are still sent as each open happens.
  bool isOpeningSeveral() const { return openingSeveral_; }
  void setOpeningSeveral(bool opening);
  void finishOpeningTurn() { emit severalOpened(); }
  Q_SIGNAL void severalOpened();

  // ---- Mosh sessions

  // Starts the server over SSH (probing the remote system meanwhile), then opens the shell over
  // UDP; the connect task runs under the session's id.
  void connectMosh(const std::shared_ptr<TerminalSession>& session, const MoshPlan& plan, const UUID& hostID);
  // Redraws every Mosh session from the newest screen its server sent, as after the machine wakes.
  void repaintMoshSessions();
  MoshConnector moshConnector = MoshConnector::standard();

  // ---- Telnet, serial and local sessions

  void connectDirect(const DirectPlan& plan, const std::shared_ptr<TerminalSession>& session);
  // The text without characters of the general category Cc.
  static std::string strippingControlCharacters(std::string_view text);
  // The bold yellow line a Telnet session shows before anything arrives.
  static std::string telnetWarningBanner();
  // The line a session shows once a run of refused signatures has ended its agent forwarding.
  static std::string agentForwardingEndedLine();
  static void showAgentForwardingEnded(TerminalSession& session);

  // ---- The remote system's badge

  // Probes in the background; a changed result is written to the host.
  void probeRemoteOS(const UUID& hostID, const std::shared_ptr<SSHSession>& session);
  // Blocks its worker: runs the probe and, with a model, its write-back on the main thread.
  static void detectRemoteOS(const UUID& hostID, SSHSession& session, QPointer<AppModel> model);
  static std::optional<ServerOS> probeOutcome(SSHSession& session);
  void recordDetectedOS(ServerOS os, const UUID& hostID);
  static constexpr std::size_t maxProbeOutputBytes = 65536;

  // ---- Text typed into sessions

  // The host's export line and start-up snippet, as typed into a new SSH or Mosh shell.
  std::optional<std::string> startupInput(const UUID& hostID) const;

  // ---- Autocomplete

  static constexpr int suggestionLimit = 5;
  // The session's suggestions and entered commands go through the model and the store.
  void attachAutocomplete(TerminalSession& session, CommandHistoryStore& store);
  // History of the host (when history is on), snippets without template fields, common commands.
  std::vector<CommandSuggestion> suggestionCandidates(const std::string& prefix, const std::optional<UUID>& hostID,
                                                      CommandHistoryStore& store) const;
  void recordEnteredCommand(const std::string& command, const TerminalSession& session, CommandHistoryStore& store);
  void clearCommandHistory(CommandHistoryStore& store);
  // The host a session's commands are remembered for; none for a quick-connect session.
  std::optional<UUID> historyHostID(const TerminalSession& session) const;

  // ---- Background runs of a command over SSH

  static constexpr int hostRunWidth = 4;
  // Starts the command on the library's hosts among the ids, in the given order; the job's
  // questions are filed under its id until its run has ended.
  std::shared_ptr<HostRunJob> startHostRun(const std::string& command, const std::vector<UUID>& hostIDs);
  // Cancels the run and withdraws the questions it waits on.
  void cancelHostRun(HostRunJob& job);
  // Adds the key's public line to the host's authorized keys; throws
  // AuthorizedKeysInstall::Error for a line that cannot be installed.
  std::shared_ptr<HostRunJob> installKey(const SSHKeyRecord& key, const UUID& hostID);

  // ---- Copies to the clipboard

  enum class ClipboardKind { secret, publicData, remoteText };
  // The secure clipboard: writes the text; a secret is cleared again later.
  std::function<void(const std::string& text, ClipboardKind kind)> clipboardCopy;
  void copyPublic(const std::string& text);
  // Asks the device owner, then copies the stored private key as a secret.
  void copyPrivateKey(const SSHKeyRecord& key);

  // ---- Settings, app lock, app PIN and custom themes

  // The one app lock, made from the settings read at start-up.
  AppLock& lock() const { return *lock_; }
  // Publishes a stored settings row: the lock follows it, and the sessions are themed again
  // when an appearance field changed. Writes nothing.
  void updateSettings(AppSettings settings);
  // Edits a copy, stores it when it differs and applies the stored row; false (with
  // `lastError`) when the save failed.
  bool changeSettings(const std::function<void(AppSettings&)>& edit);
  // Turning on needs device-owner authentication, or an app PIN where the device has none;
  // `done` runs once the change has been made or refused.
  // `done` gets the sentence to show when the owner could not confirm.
  void setAppLockEnabled(bool enabled, std::function<void(std::optional<std::string>)> done = {});
  // Stores the PIN's hash off the main thread, then turns `pinEnabled` on.
  void setAppPIN(const std::string& pin, std::function<void(bool)> completion);
  void removeAppPIN();
  void refreshSessionThemes();
  // The stored theme's reference, or none with `lastError` set.
  std::optional<std::string> saveCustomTheme(const TerminalTheme& theme, const std::optional<UUID>& id);
  void deleteCustomTheme(const UUID& id);
  // None on success, else the sentence of the failure.
  std::optional<std::string> importTheme(ByteView data, const std::string& fileName);
  // The name, or the name with the first free counter from 2; `excluding` keeps a theme's own
  // name free for it.
  std::string uniqueThemeName(const std::string& name, const std::optional<UUID>& excluding = std::nullopt) const;
  void copySecret(const std::string& text);

 private:
  std::unique_ptr<AppLock> lock_;

 public:
  // ---- Commands: navigation state and action dispatch

  NavigationState& navigation() const { return *navigation_; }
  // Puts the navigation state on the store; at start-up, before any view reads it.
  void useNavigationStore(std::shared_ptr<KeyValueStore> store);
  // What the commands need of other parts of the application; an unset one leaves its
  // command unavailable (never locked, lock and sync off, no assistant).
  struct CommandServices {
    std::function<bool()> isLocked;
    std::function<bool()> lockEnabled;
    std::function<void()> lockNow;
    std::function<bool()> syncOn;
    std::function<void()> syncNow;
    std::function<void()> askAI;
    // Whether the assistant is switched on with a provider's consent recorded.
    std::function<bool()> aiActive;
    // Whether the main window can carry out a request for the action.
    std::function<bool(const PaletteAction&)> canRequest;
  };
  CommandServices commandServices;
  bool isLocked() const { return commandServices.isLocked && commandServices.isLocked(); }
  // Carries out a palette, menu or shortcut action; nothing at all while locked.
  void perform(const PaletteAction& action, bool recordingRecent);
  void performAppAction(AppAction action);
  void cycleSession(bool forward);
  std::shared_ptr<TerminalSession> openQuickConnect(const QuickConnectTarget& target);
  PaletteContext paletteContext(bool hasSidePanel) const;
  // Whether what the action leads to exists: the window's sheet or the service behind it.
  bool hasDestination(const PaletteAction& action) const;

 private:
  std::unique_ptr<NavigationState> navigation_ = std::make_unique<NavigationState>(nullptr);

 public:
  // ---- Session window: port forwards, the secure clipboard, paste uploads, server clipboard writes

  struct SessionWindow;
  static std::shared_ptr<SessionWindow> makeSessionWindow(AppModel& model);
  // Made with the model; it sets the tunnel hooks of `services` and `clipboardCopy`.
  std::shared_ptr<SessionWindow> sessionWindow = makeSessionWindow(*this);
  TunnelManager& tunnels() const;
  // None without a desktop clipboard (no GUI application).
  SecureClipboard* clipboard() const;
  PasteUploadCenter& uploads() const;
  RemoteClipboardPreferences& remoteClipboard() const;
  // The application's start-up keeps the remote clipboard answers in its user defaults.
  void useRemoteClipboardDefaults(std::shared_ptr<UserDefaults> defaults);
  // A server's clipboard write: copied, dropped, or waiting in the session's banner; while one
  // waits there, later ones that would ask are refused and counted in it.
  void receiveRemoteClipboardWrite(const std::string& text, TerminalSession& session);
  void answerRemoteClipboardWrite(RemoteClipboardAnswer answer, TerminalSession& session);
  // The session's clipboard-write and file-drop callbacks; they never keep the model alive.
  void installSessionWindowHandlers(TerminalSession& session);

 public:
  // ---- Sync

  // What the sync controller is made with.
  struct SyncSetup {
    SyncController::Factory factory;
    std::shared_ptr<SyncPreferenceStore> preferences;
    // No service and preferences in memory, as on the in-memory database.
    static SyncSetup inMemory();
    // The live stacks over the database and secret store; preferences in the user defaults.
    static SyncSetup live(const AppDatabase& database, std::shared_ptr<SecretStore> secrets,
                          std::shared_ptr<UserDefaults> defaults);
  };
  AppModel(AppDatabase database, std::shared_ptr<SecretStore> secrets, std::shared_ptr<SSHTransport> transport,
           std::shared_ptr<DeviceAuthenticating> authenticator, SyncSetup sync, QObject* parent = nullptr);
  // The one sync controller, made last in the constructor; it confirms through confirmPresence.
  SyncController& sync() const { return *sync_; }
  // The sync screens' view of the model.
  SyncScreens syncScreens();

 private:
  void makeSync(SyncSetup setup);
  std::unique_ptr<SyncController> sync_;

 public:
  // ---- Workspaces and panes (a pane id is the id of the session it shows)

  WorkspaceManager& workspaces() const { return *workspaces_; }
  WorkspaceTemplateLibrary& workspaceTemplates() const { return *workspaceTemplates_; }
  // Keeps the templates in the preferences from now on; the start-up calls it once.
  void useStoredWorkspaceTemplates(const std::shared_ptr<UserDefaults>& defaults);
  std::vector<WorkspaceTab> tabs() const;
  Sessions sessionsInTab(const WorkspaceTab& tab) const;
  std::optional<WorkspaceTab> selectedTab() const;
  std::optional<Workspace> selectedWorkspace() const;
  void selectTab(const WorkspaceTab& tab);
  // Records the selected pane as its workspace's last focused one.
  void rememberFocus();
  void focusPane(PaneDirection direction);
  // Leaves focus mode first, then selects the next or previous pane.
  void cyclePane(bool forward);
  void toggleFocusMode();
  // Without a host given, the session's own saved host.
  bool canSplitPane(const TerminalSession& session, const std::optional<UUID>& hostID = std::nullopt) const;
  // A new session to the host beside the session's pane.
  std::shared_ptr<TerminalSession> splitPane(const TerminalSession& session, PaneEdge edge,
                                             const std::optional<UUID>& hostID = std::nullopt);
  bool moveSession(const UUID& sessionID, const UUID& beside, PaneEdge edge);
  void closeTab(const WorkspaceTab& tab);
  void separateWorkspace(const UUID& workspaceID);
  void setBroadcast(bool on, const UUID& workspaceID);
  void toggleBroadcastExclusion(const UUID& pane);
  // Gives every open session its broadcast target count and, with targets, its relay.
  void updateRelayTargets();
  // Hands a session's typed input (TerminalSession::RelayedInput) to its current targets.
  template <class RelayedInput>
  void relayInput(const RelayedInput& input, const UUID& sourceID);
  bool saveWorkspaceTemplate(const std::string& name);
  // Opens one session per slot whose host still exists and groups them as the template's layout.
  bool openWorkspaceTemplate(const WorkspaceTemplate& workspaceTemplate);

 private:
  void installWorkspaceServices();
  std::unique_ptr<WorkspaceManager> workspaces_ = std::make_unique<WorkspaceManager>(WorkspaceLimits::maxPanes);
  std::unique_ptr<WorkspaceTemplateLibrary> workspaceTemplates_ =
      std::make_unique<WorkspaceTemplateLibrary>(std::make_shared<InMemoryWorkspaceTemplateStore>());

 signals:
  void libraryChanged();
  void sessionsChanged();
  void selectedSessionIDChanged();
  void startupErrorChanged();
  void databaseUnavailableChanged();
  void lastErrorChanged();
  void settingsChanged();
  void themesChanged();
  void showingSettingsChanged();
  void sessionKindsChanged();
  void promptsChanged();

 private:
  template <class T>
  void observeRecords(std::function<void(AppModel&, std::vector<T>)> apply);
  void observe(std::function<std::unique_ptr<DatabaseObservation>(QPointer<AppModel>)> start);
  // Keeps one list of the library sorted and current.
  template <class T>
  void observeList(std::vector<T> Library::*list, void (*sort)(std::vector<T>&));
  // Replaces one list of the library and always notifies.
  template <class T>
  void replaceList(std::vector<T> Library::*list, std::vector<T> records);
  void setStartupError(std::optional<std::string> error);
  void setDatabaseUnavailable(std::optional<std::string> text);
  // Says so while the database is a stand-in for its file, until the file opens.
  void followStandInDatabase();
  // The failure of a connect task: the session ends with the error's sentence.
  static void failConnect(const QPointer<AppModel>& model, TerminalSession* session, const UUID& id,
                          std::exception_ptr error);

  AppDatabase database_;
  std::shared_ptr<AsyncSecretStore> secrets_;
  std::shared_ptr<SSHTransport> transport_;
  std::shared_ptr<DeviceAuthenticating> authenticator_;
  Library library_;
  bool hostsLoaded_ = false;
  Sessions sessions_;
  std::optional<UUID> selectedSessionID_;
  std::optional<std::string> startupError_;
  std::optional<std::string> databaseUnavailable_;
  std::optional<std::string> lastError_;
  AppSettings settings_;
  ThemeLibrary themes_;
  bool showingSettings_ = false;
  std::map<UUID, HostConnectionKind> sessionKinds_;
  std::vector<PendingPrompt> prompts_;
  bool openingSeveral_ = false;
  std::vector<std::unique_ptr<DatabaseObservation>> observationTasks_;
};

}  // namespace cvl
