/*
 * Starts the application model, holds its state and keeps that state in step with the database.
 * Startup migrates old data, opens the database and builds either a full model or, if opening
 * failed, a reduced one over a substitute database. The constructor then loads settings and
 * themes, and startObserving later subscribes to the live records. Results from other threads come
 * back through the main executor and reach the model through a QPointer, so they are dropped once
 * it is gone. Setters store the value before they emit the change.
 */
#include "CVLUIModel/App/AppModel.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLCore/Database/StandInDatabase.h"
#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/History/CommandHistoryStore.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUIModel/Connection/SecurityKeyPrompts.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"
#include "CVLUIModel/SFTP/SFTPExternalEditor.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Vault/RecordSecretLabels.h"

namespace cvl {

namespace {

std::shared_ptr<SSHTransport> makeTransport() {
  auto transport = std::make_shared<LibSSH2Transport>();
  transport->connectTimeout = 15;
  transport->operationTimeout = 30;
  return transport;
}

// A restore cut short while it wrote its secrets is finished, and the user told so.
void finishInterruptedRestore(AppModel& model) {
  // The first function captures the database and worker store instead of the model, so it can run
  // away from the main thread. The second one reports, and checks first that the model still
  // exists.
  Task::run(
      [database = model.database(), secrets = model.secrets().workerStore()] {
        RecordLabellingSecretStore labelled(*secrets, database);
        // An empty result means there was no restore to finish. It becomes false, and the user is
        // told nothing.
        return VaultImporter::finishInterruptedRestore(database, labelled).has_value();
      },
      [model = QPointer<AppModel>(&model)](TaskResult<bool> result) {
        if (!model) return;
        if (result.hasValue()) {
          if (result.value()) {
            model->setLastError(
                uiText("A vault restore was interrupted. It has now been finished: the backup's "
                       "records and secrets are all restored."));
          }
          return;
        }
        model->setLastError(uiText("A vault restore was interrupted and could not be finished. %1",
                                   {ErrorText::message(result.error())}));
      });
}

}  // namespace

AppModel::Startup AppModel::Startup::standard() {
  // The database location and the folder of edited files are passed as functions, so they are
  // worked out when needed and not when this value is built.
  return {SandboxMigration::Environment::current(), UserDefaults::standard(),
          [] { return AppDatabase::defaultDatabaseURL(); }, KeychainSecretStore::defaultService(),
          [] { return SFTPExternalEditor::defaultRoot(); }};
}

AppModel::OpenedDatabase AppModel::OpenedDatabase::open(const Startup& startup) {
  // Has to come before the location is asked for and the file opened, so that the open finds
  // whatever the migration brought over.
  SandboxMigration::migrateFromSandboxContainer(startup.migration, *startup.defaults);
  OpenedDatabase opened;
  const auto location = startup.databaseURL();
  try {
    opened.database = AppDatabase::openDatabase(location);
  } catch (...) {
    // The failure is kept instead of thrown, because start needs it to choose the reduced model
    // and to tell the user why.
    opened.failure = std::current_exception();
  }
  if (opened.failure) {
    // Even if the substitute can be made, the failure stays set, so start does not mistake it for
    // a normally opened database. If this throws too, the database stays empty and start falls
    // back to one in memory.
    try {
      opened.database = AppDatabase::standingIn(location, opened.failure);
    } catch (const std::exception&) {
    }
  }
  return opened;
}

std::unique_ptr<AppModel> AppModel::start(const Startup& startup) {
  return start(startup, OpenedDatabase::open(startup));
}

std::unique_ptr<AppModel> AppModel::start(const Startup& startup, OpenedDatabase opened) {
  // Copies of remote files left by a run that ended without closing them.
  if (startup.editedFilesRoot)
    Task::run([root = startup.editedFilesRoot] { SFTPExternalEditor::removeLeftovers(root()); });
  auto secrets = std::make_shared<KeychainSecretStore>(startup.keychainService);
  auto& database = opened.database;
  const auto& failure = opened.failure;
  auto authenticator = std::make_shared<LocalDeviceAuthenticator>();
  // Sync, stored navigation, stored templates and the check for an unfinished restore are set up
  // here alone; the reduced model below does without them.
  if (database && !failure) {
    // Sync takes the database before the next statement moves it into the model; the other way
    // round it would be handed a moved-from value.
    auto sync = SyncSetup::live(*database, secrets, startup.defaults);
    auto model = std::make_unique<AppModel>(std::move(*database), std::move(secrets), makeTransport(),
                                            std::move(authenticator), std::move(sync));
    model->securityKeys = standardSecurityKeyClient();
    model->useNavigationStore(std::make_shared<UserDefaultsStore>(startup.defaults));
    model->useRemoteClipboardDefaults(startup.defaults);
    model->useStoredWorkspaceTemplates(startup.defaults);
    finishInterruptedRestore(*model);
    return model;
  }

  // Despite its name this holds the substitute database when there is one. A database in memory is
  // created only when it is empty.
  std::optional<AppDatabase> memory = std::move(database);
  try {
    if (!memory) memory = AppDatabase::inMemoryDatabase();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the in-memory database could not be created: %s\n", error.what());
    // The model's constructor takes a database by value, so without one there is nothing to start.
    std::abort();
  }
  auto model = std::make_unique<AppModel>(std::move(*memory), std::move(secrets), makeTransport(),
                                          std::move(authenticator));
  model->securityKeys = standardSecurityKeyClient();
  model->useRemoteClipboardDefaults(startup.defaults);
  // When the substitute later opens its file, followStandInDatabase clears this message together
  // with its own.
  model->setStartupError(uiText("The host database could not be opened; changes will not be saved. %1",
                                {ErrorText::message(failure)}));
  return model;
}

// Loading the themes from an empty list first gives a usable library that remains in place if the
// stored themes cannot be read. Neither a failed read of the settings nor one of the themes stops
// the model from being built.
AppModel::AppModel(AppDatabase database, std::shared_ptr<SecretStore> secrets,
                   std::shared_ptr<SSHTransport> transport,
                   std::shared_ptr<DeviceAuthenticating> authenticator, SyncSetup sync, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      secrets_(std::make_shared<AsyncSecretStore>(std::move(secrets))),
      transport_(std::move(transport)),
      authenticator_(std::move(authenticator)),
      themes_(ThemeLibrary::load({})) {
  installWorkspaceServices();
  try {
    settings_ = database_.loadSettings();
  } catch (const std::exception&) {
    // Unreadable settings give way to the defaults.
    settings_ = AppSettings();
  }
  try {
    themes_ = ThemeLibrary::load(database_.fetchRecords<CustomTheme>());
  } catch (const std::exception&) {
  }
  // Takes the settings, so it has to follow their loading. The authenticator is shared with
  // confirmPresence.
  lock_ = std::make_unique<AppLock>(PINVault(secrets_->workerStore(), PINHasher::defaultIterations),
                                    authenticator_, settings_);
  makeSync(std::move(sync));
  followStandInDatabase();
}

namespace {

// An exception_ptr does not show its type, so it is rethrown to find out. A null pointer or
// another kind of exception gives false.
bool isDiskFull(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const DatabaseError& error) {
    return error.isDiskFull();
  } catch (...) {
  }
  return false;
}

// Joins three sentences: why the database is unavailable, whether the hosts shown are the saved
// ones, and that it reopens by itself. A full disk gets its own reason because the user can act on
// it by freeing space.
std::string standInText(const StandInDatabase& standIn) {
  const auto failure = standIn.failure();
  const auto reason =
      isDiskFull(failure)
          ? uiText("The disk is full: the host database cannot be written until some space is freed.")
          : uiText("The host database could not be opened. %1", {ErrorText::message(failure)});
  const auto shown = standIn.showsSavedState()
                         ? uiText("Your hosts are shown as they were last saved, but nothing you change now "
                                  "can be kept.")
                         : uiText("Your hosts cannot be shown, and nothing you change now can be kept.");
  return reason + " " + shown + " " + uiText("The database opens again by itself once it can.");
}

}  // namespace

void AppModel::followStandInDatabase() {
  auto* standIn = dynamic_cast<StandInDatabase*>(&database_.writer());
  // An ordinary database fails the cast. A substitute that is already open needs neither the
  // message nor the callback.
  if (!standIn || standIn->isOpen()) return;
  setDatabaseUnavailable(standInText(*standIn));
  // The file opens on the stand-in's worker; the main thread hears of it.
  standIn->whenOpened([model = QPointer<AppModel>(this), executor = MainExecutor::shared()] {
    executor->post([model] {
      if (!model) return;
      model->setDatabaseUnavailable(std::nullopt);
      model->setStartupError(std::nullopt);
    });
  });
}

void AppModel::setDatabaseUnavailable(std::optional<std::string> text) {
  // An unchanged value returns before the signal, so setting the same text twice does not make
  // listeners refresh for nothing. Most setters below follow the same pattern.
  if (text == databaseUnavailable_) return;
  databaseUnavailable_ = std::move(text);
  emit databaseUnavailableChanged();
}

AppModel::~AppModel() {
  // What the model started must not outlive it: its connects are stopped, and the questions
  // they wait on are refused, since no one is left to answer them.
  for (const auto& [id, task] : connectTasks) task.cancel();
  connectTasks.clear();
  // The list is emptied before the first answer goes out, so a resumed caller that changes the
  // prompts cannot disturb this loop.
  for (auto& prompt : std::exchange(prompts_, {})) {
    if (prompt.resume) prompt.resume(refusalResponse(prompt.request));
  }
  // Commands entered in the last moments before quitting are written now rather than lost.
  CommandHistoryStore::flushShared();
}

void AppModel::setLibrary(Library library) {
  // Set before the comparison: an empty library equals the initial one and returns early, yet the
  // hosts do count as loaded.
  hostsLoaded_ = true;
  if (library == library_) return;
  library_ = std::move(library);
  emit libraryChanged();
}

// Unlike its neighbours this does not compare, so it signals on each call, even for the same list.
void AppModel::setSessions(Sessions sessions) {
  sessions_ = std::move(sessions);
  emit sessionsChanged();
}

void AppModel::setSelectedSessionID(std::optional<UUID> id) {
  if (id == selectedSessionID_) return;
  selectedSessionID_ = id;
  emit selectedSessionIDChanged();
}

void AppModel::setStartupError(std::optional<std::string> error) {
  if (error == startupError_) return;
  startupError_ = std::move(error);
  emit startupErrorChanged();
}

void AppModel::setLastError(std::optional<std::string> error) {
  if (error == lastError_) return;
  lastError_ = std::move(error);
  emit lastErrorChanged();
}

void AppModel::setSettings(AppSettings settings) {
  if (settings == settings_) return;
  settings_ = std::move(settings);
  emit settingsChanged();
}

void AppModel::setThemes(ThemeLibrary themes) {
  if (themes == themes_) return;
  themes_ = std::move(themes);
  emit themesChanged();
}

void AppModel::setShowingSettings(bool showing) {
  if (showing == showingSettings_) return;
  showingSettings_ = showing;
  emit showingSettingsChanged();
}

void AppModel::setSessionKinds(std::map<UUID, HostConnectionKind> kinds) {
  if (kinds == sessionKinds_) return;
  sessionKinds_ = std::move(kinds);
  emit sessionKindsChanged();
}

// Tries device authentication first, then the confirmation callback, and refuses if there is
// neither. Callers get their answer through the completion, which may run later or before this
// returns.
void AppModel::confirmPresence(const std::string& reason, std::function<void(bool)> completion) {
  if (authenticator_ && authenticator_->canAuthenticate()) {
    // The completion is called even if the model is gone by then; the model is needed only to show
    // the error.
    authenticator_->authenticate(reason, [model = QPointer<AppModel>(this),
                                          completion = std::move(completion)](DeviceAuthResult result) {
      // Refused passwords are said; the owner's own Cancel is not.
      if (model && result.kind == DeviceAuthResult::Case::failed && !result.message.empty())
        model->setLastError(result.message);
      completion(result.kind == DeviceAuthResult::Case::success);
    });
    return;
  }
  if (askConfirmation) {
    askConfirmation(reason, std::move(completion));
    return;
  }
  completion(false);
}

std::string AppModel::errorText(std::exception_ptr error) { return ErrorText::message(error); }

// The member pointer names the list to replace. Only the hosts mark the library as loaded, so an
// early delivery of tags or keys does not pass for a finished load. No comparison is made, so each
// delivery signals.
template <class T>
void AppModel::replaceList(std::vector<T> Library::*list, std::vector<T> records) {
  library_.*list = std::move(records);
  if constexpr (std::is_same_v<T, SSHHost>) hostsLoaded_ = true;
  emit libraryChanged();
}

void AppModel::observe(std::function<std::unique_ptr<DatabaseObservation>(QPointer<AppModel>)> start) {
  // Start is called at once, which is why the callers' functions may use a plain this. The stored
  // handles own the observations, and a list that is not empty tells startObserving that it has
  // already run.
  observationTasks_.push_back(start(QPointer<AppModel>(this)));
}

namespace {

// Runs the fetch on the database's readers and applies each value on the main thread.
template <class Value>
std::unique_ptr<DatabaseObservation> observeFetched(const AppDatabase& database, QPointer<AppModel> model,
                                                    std::function<Value(Database&)> fetch,
                                                    std::function<void(AppModel&, Value)> apply) {
  // Errors arrive on the main executor as the values do, and end up as the last error shown.
  return database.observeFetch<Value>(
      std::move(fetch), MainExecutor::shared(),
      [model, apply = std::move(apply)](Value value) {
        if (model) apply(*model, std::move(value));
      },
      [model](std::exception_ptr error) {
        if (model) model->setLastError(ErrorText::message(error));
      });
}

}  // namespace

template <class T>
void AppModel::observeRecords(std::function<void(AppModel&, std::vector<T>)> apply) {
  // For records that need more than a place in the library: the caller decides what happens to
  // each new list.
  observe([this, apply = std::move(apply)](QPointer<AppModel> model) {
    return observeFetched<std::vector<T>>(
        database_, model, [](Database& database) { return AppDatabase::liveRecords<T>().fetchAll(database); },
        apply);
  });
}

// Sorted on the reader: with a large library the collation would hold up the main thread.
template <class T>
void AppModel::observeList(std::vector<T> Library::*list, void (*sort)(std::vector<T>&)) {
  observe([this, list, sort](QPointer<AppModel> model) {
    return observeFetched<std::vector<T>>(
        database_, model,
        [sort](Database& database) {
          // This part runs on a reader thread, so it captures only the sort function and leaves
          // the model to the function after it.
          auto records = AppDatabase::liveRecords<T>().fetchAll(database);
          sort(records);
          return records;
        },
        [list](AppModel& model, std::vector<T> records) { model.replaceList(list, std::move(records)); });
  });
}

void AppModel::startObserving() {
  // A second call does nothing; otherwise each change would be delivered twice.
  if (!observationTasks_.empty()) return;
  observeList(&Library::hosts, &Library::sortByLabel);
  observeList(&Library::groups, &Library::sortByName<HostGroup>);
  observeList(&Library::tags, &Library::sortByName<Tag>);
  observeList(&Library::identities, &Library::sortByName<Identity>);
  observeList(&Library::keys, &Library::sortByName<SSHKeyRecord>);
  observeList(&Library::snippets, &Library::sortByName<Snippet>);
  observeList(&Library::portForwards, &Library::sortPortForwards);
  // The sessions are refreshed on each delivery, even when setThemes finds the library unchanged
  // and sends no signal.
  observeRecords<CustomTheme>([](AppModel& model, std::vector<CustomTheme> themes) {
    model.setThemes(ThemeLibrary::load(themes));
    model.refreshSessionThemes();
  });
  // With version 5 in the model, a reading of version 4 is dropped, while 5 or 6 is applied.
  observe([this](QPointer<AppModel> model) {
    return database_.observeSettings(
        MainExecutor::shared(),
        [model](AppSettings settings) {
          // Every save raises the version: a reading fetched before the model's own last save
          // arrives older than what the model holds, and would undo that save until the next.
          if (model && settings.version >= model->settings_.version)
            model->updateSettings(std::move(settings));
        },
        [model](std::exception_ptr error) {
          if (model) model->setLastError(ErrorText::message(error));
        });
  });
  // Covered by the check at the top as well, so sync starts observing no more than once through
  // this method.
  sync_->startObserving(database_);
}

}  // namespace cvl
