/*
 * Runs vault export and import as background tasks, and turns password and envelope failures into
 * sentences for the screens. Both task bodies own what they use, so nothing in them points back at
 * the screen that started them. The text helpers form a chain: a policy violation is wrapped as an
 * envelope error, that as an import error, and ErrorText finally words it.
 */
#include "CVLUI/Sync/VaultBackup.h"

#include <ctime>

#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Vault/Argon2id.h"
#include "CVLCore/Vault/VaultSnapshot.h"
#include "CVLUI/App/ErrorText.h"
#include "CVLUI/App/UIText.h"

namespace cvl {

void VaultBackup::exportVault(AppDatabase database, std::shared_ptr<SecretStore> secrets, std::string password,
                              bool includeThisDeviceOnlySecrets,
                              std::function<void(TaskResult<VaultExport>)> completion) {
  // The captures are moved in because the work can outlast the caller's variables. The shared
  // pointer keeps the secret store alive until the worker has finished dereferencing it, so it
  // must not be null.
  Task::run(
      [database = std::move(database), secrets = std::move(secrets), password = std::move(password),
       includeThisDeviceOnlySecrets] {
        VaultExportOptions options;
        options.includeThisDeviceOnlySecrets = includeThisDeviceOnlySecrets;
        options.includeTombstones = true;
        return VaultExporter::exportVault(database, *secrets, password, options, Argon2id::Parameters::moderate(),
                                          Date::clock::now());
      },
      std::move(completion));
}

void VaultBackup::restore(Bytes data, std::string password, AppDatabase database,
                          std::shared_ptr<SecretStore> secrets, bool merge,
                          std::function<void(TaskResult<VaultImportReport>)> completion) {
  Task::run(
      [data = std::move(data), password = std::move(password), database = std::move(database),
       secrets = std::move(secrets), merge] {
        // Without merge, the mode restricts the import to an empty vault. Both sets of limits are
        // the defaults in either mode.
        return VaultImporter::importVault(data, password, database, *secrets,
                                          merge ? VaultImportMode::merge : VaultImportMode::emptyVaultOnly,
                                          CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
      },
      std::move(completion));
}

std::string VaultBackup::defaultFileName(Date date) {
  // gmtime_r fills the local tm, so concurrent calls share no buffer. The day is the UTC one:
  // 23:30 on 1 March at UTC-5 gives a name with 2 March.
  const std::time_t seconds = Date::clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  return "CorvelSSH-" + std::string(day) + "." + std::string(VaultExporter::fileExtension);
}

std::optional<std::string> VaultBackup::passwordProblem(const std::string& password, const std::string& confirmation) {
  // None here means there is nothing to complain about yet, not that an empty password is
  // acceptable.
  if (password.empty()) return std::nullopt;
  try {
    PasswordPolicy::validate(password);
  } catch (const PasswordPolicy::Violation& violation) {
    return violationText(violation);
  }
  // Composed forms are compared, so an "é" entered as one code point matches "e" followed by a
  // combining accent.
  if (Text::canonicallyComposed(password) != Text::canonicallyComposed(confirmation))
    return uiText("The two passwords are different.");
  return std::nullopt;
}

// The sentences live with the application's error texts; these name them by type.
std::string VaultBackup::violationText(const PasswordPolicy::Violation& violation) {
  return envelopeErrorText(CorvelEnvelope::Error::weakPassword(violation));
}

std::string VaultBackup::envelopeErrorText(const CorvelEnvelope::Error& error) {
  return importErrorText(VaultImportError::envelope(error));
}

std::string VaultBackup::importErrorText(const VaultImportError& error) { return ErrorText::message(error); }

}  // namespace cvl
