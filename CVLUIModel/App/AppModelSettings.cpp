/*
 * Applies changes to the settings, the app lock, the PIN and custom themes, and brings open
 * sessions into line with them. Most edits go through changeSettings, which saves first and lets
 * updateSettings publish the stored result, pass it to the lock and refresh themes if the
 * appearance changed. Lock and PIN changes depend on callbacks that may come after the model is
 * gone, so those hold a guarded pointer. Database failures end up in the model's last error, with
 * the return value telling the caller that something failed.
 */
#include <cmath>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/Themes/ThemeImporter.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Themes/ThemeResolution.h"

namespace cvl {

namespace {

// An unset size equals only another unset size: unset against 12 counts as a change.
bool sameSize(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Covers the settings whose change makes updateSettings resolve the session themes again; a new
// setting that affects them belongs here too.
bool appearanceDiffers(const AppSettings& a, const AppSettings& b) {
  return a.defaultThemeRef != b.defaultThemeRef || a.terminalFontName != b.terminalFontName ||
         !sameSize(a.terminalFontSize, b.terminalFontSize) || a.enforceMinimumContrast != b.enforceMinimumContrast;
}

}  // namespace

void AppModel::updateSettings(AppSettings settings) {
  assertMainThread();
  // Compared before setSettings overwrites the old values. The refresh comes last because it
  // resolves themes from the settings now in place.
  const bool retheme = appearanceDiffers(settings, settings_);
  setSettings(settings);
  lock_->apply(settings);
  if (retheme) refreshSessionThemes();
}

// Edits a copy and publishes what the database returned, so a failed save leaves the current
// settings as they were. An edit that changes nothing returns true without writing.
bool AppModel::changeSettings(const std::function<void(AppSettings&)>& edit) {
  assertMainThread();
  auto copy = settings_;
  edit(copy);
  if (copy == settings_) return true;
  try {
    updateSettings(database_.saveSettings(copy, std::chrono::system_clock::now()));
    return true;
  } catch (...) {
    setLastError(ErrorText::message(std::current_exception()));
    return false;
  }
}

// The callback done may be empty. It gets a text only for a failed or unavailable check; success
// and Cancel both give it nothing, so a caller that needs the outcome reads the setting.
void AppModel::setAppLockEnabled(bool enabled, std::function<void(std::optional<std::string>)> done) {
  assertMainThread();
  const auto finish = [done = std::move(done)](std::optional<std::string> problem = std::nullopt) {
    if (done) done(std::move(problem));
  };
  // A refusal is said where the box was ticked; the owner's own Cancel says nothing.
  const auto refusal = [](const DeviceAuthResult& result) -> std::optional<std::string> {
    switch (result.kind) {
      case DeviceAuthResult::Case::success:
      case DeviceAuthResult::Case::cancelled:
        return std::nullopt;
      case DeviceAuthResult::Case::failed:
        return result.message.empty() ? uiText("Authentication failed.") : result.message;
      case DeviceAuthResult::Case::unavailable:
        break;
    }
    return uiText("The login password cannot be checked on this computer. Use the app PIN.");
  };
  if (!enabled) {
    // Captures the model bare, so the later callback calls it only after checking its guarded
    // pointer.
    const auto turnOff = [this] { changeSettings([](AppSettings& settings) { settings.appLockEnabled = false; }); };
    // Without device authentication the lock goes off only for whoever knows the PIN or says so.
    if (lock_->canAuthenticate()) {
      turnOff();
      finish();
      return;
    }
    lock_->confirmDeviceOwner(uiText("Turn off the app lock"), [model = QPointer<AppModel>(this), turnOff,
                                                                finish, refusal](DeviceAuthResult result) {
      if (model && result.kind == DeviceAuthResult::Case::success) turnOff();
      finish(refusal(result));
    });
    return;
  }
  // Turning the lock on needs some way to open it again, device authentication or a PIN. With
  // neither, the reason goes to the last error and done gets no text.
  if (!lock_->canAuthenticate() && !settings_.pinEnabled) {
    setLastError(uiText("Set an app PIN first: the login password cannot be checked on this computer."));
    finish();
    return;
  }
  lock_->confirmDeviceOwner(uiText("Turn on the app lock"),
                            [model = QPointer<AppModel>(this), finish, refusal](DeviceAuthResult result) {
                              if (model && result.kind == DeviceAuthResult::Case::success)
                                model->changeSettings([](AppSettings& settings) { settings.appLockEnabled = true; });
                              finish(refusal(result));
                            });
}

// Stores the PIN before switching pinEnabled on, so a failed store leaves the setting alone.
// completion has to be callable; it gets false if either the store or the save fails, and is not
// called if the model is gone.
void AppModel::setAppPIN(const std::string& pin, std::function<void(bool)> completion) {
  assertMainThread();
  Task::run([vault = lock_->vault(), pin] { vault.setPIN(pin); },
            [model = QPointer<AppModel>(this), completion = std::move(completion)](TaskResult<void> result) {
              if (!model) return;
              if (!result.hasValue()) {
                model->setLastError(ErrorText::message(result.error()));
                completion(false);
                return;
              }
              completion(model->changeSettings([](AppSettings& settings) { settings.pinEnabled = true; }));
            });
}

void AppModel::removeAppPIN() {
  assertMainThread();
  Task::run([vault = lock_->vault()] { vault.removePIN(); },
            [model = QPointer<AppModel>(this)](TaskResult<void> result) {
              if (model && !result.hasValue()) model->setLastError(ErrorText::message(result.error()));
            });
  // Asked before the change, since saving the new settings also applies them to the lock.
  const bool canAuthenticate = lock_->canAuthenticate();
  changeSettings([canAuthenticate](AppSettings& settings) {
    settings.pinEnabled = false;
    // With the PIN gone and no device authentication, nothing would be left to open the lock, so
    // it is turned off in the same save.
    if (!canAuthenticate) settings.appLockEnabled = false;
  });
}

void AppModel::refreshSessionThemes() {
  for (const auto& session : sessions_) {
    const auto found = themeRefs.find(session->id());
    // A session without a stored reference is resolved with none, leaving the choice to the
    // settings.
    const auto reference = found == themeRefs.end() ? std::nullopt : found->second;
    auto theme = resolveTheme(reference, settings_, themes_);
    if (!(theme == session->theme())) session->setTheme(std::move(theme));
  }
}

std::optional<std::string> AppModel::saveCustomTheme(const TerminalTheme& theme, const std::optional<UUID>& id) {
  try {
    const auto stored = database_.saveCustomTheme(makeCustomTheme(theme, id), std::chrono::system_clock::now());
    return stored.themeReference();
  } catch (...) {
    setLastError(ErrorText::message(std::current_exception()));
    return std::nullopt;
  }
}

void AppModel::deleteCustomTheme(const UUID& id) {
  try {
    database_.deleteCustomTheme(id, std::chrono::system_clock::now());
  } catch (...) {
    setLastError(ErrorText::message(std::current_exception()));
  }
}

// An empty result means success; a text is the message to show. Only ThemeImportError is turned
// into a message here, and other exceptions from the importer reach the caller.
std::optional<std::string> AppModel::importTheme(ByteView data, const std::string& fileName) {
  std::optional<TerminalTheme> theme;
  try {
    theme = ThemeImporter::importTheme(data, fileName);
  } catch (const ThemeImportError& error) {
    return ErrorText::themeImportMessage(error);
  }
  theme->setName(uniqueThemeName(theme->name()));
  if (saveCustomTheme(*theme, std::nullopt)) return std::nullopt;
  // saveCustomTheme has just put its failure there.
  return lastError_;
}

// Tries the bare name, then numbers from 2: with "Dusk" and "Dusk 2" taken the result is "Dusk 3".
// The entry named by excluding is passed over, so a theme being edited does not clash with its own
// name.
std::string AppModel::uniqueThemeName(const std::string& name, const std::optional<UUID>& excluding) const {
  const auto taken = [&](const std::string& candidate) {
    for (const auto& entry : themes_.entries) {
      if (entry.customID && excluding && *entry.customID == *excluding) continue;
      if (Text::canonicallyEqual(entry.theme.name(), candidate)) return true;
    }
    return false;
  };
  if (!taken(name)) return name;
  for (int counter = 2;; ++counter) {
    auto candidate = name + " " + std::to_string(counter);
    if (!taken(candidate)) return candidate;
  }
}

void AppModel::copySecret(const std::string& text) {
  if (clipboardCopy) clipboardCopy(text, ClipboardKind::secret);
}

}  // namespace cvl
