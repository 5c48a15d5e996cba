/*
 * Links the backup sheets to the vault exporter and importer, reads and writes the backup file,
 * and checks a newly typed password. The overloads that take a completion move their arguments
 * into a Task closure and call the synchronous overload of the same name there. Failures leave the
 * synchronous calls as exceptions, except for a false from write and the two file errors that
 * readBackupFile stores in its result.
 */
#include "CVLUI/Vault/VaultBackup.h"

#include <chrono>

#include "CVLBase/System/RegularFile.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"
#include "CVLUI/Text/ErrorText.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

bool CorvelDocument::write(const std::filesystem::path& path) const {
  return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

VaultExport VaultBackup::exportVault(const AppDatabase& database, SecretStore& secrets, const SecretBytes& password,
                                     bool includeThisDeviceOnlySecrets) {
  const VaultExportOptions options{includeThisDeviceOnlySecrets, true};
  return VaultExporter::exportVault(database, secrets, password.text(), options, Argon2id::Parameters::moderate(),
                                    std::chrono::system_clock::now());
}

VaultImportReport VaultBackup::restore(ByteView data, const SecretBytes& password, const AppDatabase& database,
                                       SecretStore& secrets, bool merge) {
  return VaultImporter::importVault(data, password.text(), database, secrets,
                                    merge ? VaultImportMode::merge : VaultImportMode::emptyVaultOnly,
                                    CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
}

void VaultBackup::exportVault(AppDatabase database, std::shared_ptr<SecretStore> secrets, SecretBytes password,
                              bool includeThisDeviceOnlySecrets,
                              std::function<void(TaskResult<VaultExport>)> completion) {
  // The closure owns the password and the database handle and shares the secret store, so they
  // outlive the caller's own variables until the work is done.
  Task::run(
      [database = std::move(database), secrets = std::move(secrets), password = std::move(password),
       includeThisDeviceOnlySecrets] { return exportVault(database, *secrets, password, includeThisDeviceOnlySecrets); },
      std::move(completion));
}

void VaultBackup::restore(Bytes data, SecretBytes password, AppDatabase database, std::shared_ptr<SecretStore> secrets,
                          bool merge, std::function<void(TaskResult<VaultImportReport>)> completion) {
  Task::run(
      [data = std::move(data), password = std::move(password), database = std::move(database),
       secrets = std::move(secrets), merge] { return restore(data, password, database, *secrets, merge); },
      std::move(completion));
}

std::optional<std::string> VaultBackup::passwordProblem(std::string_view password, std::string_view confirmation) {
  // An empty password counts as no problem, so a caller that needs one has to test for that
  // itself, as VaultExportView::canExport does.
  if (password.empty()) return std::nullopt;
  try {
    PasswordPolicy::validate(password);
  } catch (const PasswordPolicy::Violation& violation) {
    return ErrorText::message(violation);
  }
  // Reached only when the policy accepts the password, so one that breaks the policy and also
  // differs from the repeat reports the policy.
  if (!Text::canonicallyEqual(password, confirmation)) return uiText("The two passwords are different.");
  return std::nullopt;
}

std::string VaultBackup::defaultFileName(Date date) {
  // The first ten characters of an internet date-time are its YYYY-MM-DD part; the cut also drops
  // the colons of the time, which Windows file names cannot hold.
  return "CorvelSSH-" + DateCoding::internetDateTime(date).substr(0, 10) + "." +
         std::string(VaultExporter::fileExtension);
}

VaultBackupFile VaultBackup::readBackupFile(const std::filesystem::path& path) {
  const auto limit = CorvelEnvelope::Limits::defaultLimits().maxFileBytes;
  VaultBackupFile file{UUID(), path.filename().string(), {}, nullptr};
  // A file that is too large or not regular still returns a VaultBackupFile, with empty data and
  // the matching envelope error in problem. A failed read is rethrown, so the caller gets no file
  // at all.
  try {
    file.data = readRegularFile(path, limit);
  } catch (const RegularFileError& error) {
    switch (error.errorCase()) {
      case RegularFileError::Case::tooLarge:
        file.problem = std::make_exception_ptr(CorvelEnvelope::Error::fileTooLarge(limit));
        break;
      case RegularFileError::Case::notRegularFile:
        file.problem = std::make_exception_ptr(CorvelEnvelope::Error::notACorvelFile());
        break;
      case RegularFileError::Case::readFailed:
        throw;
    }
  }
  return file;
}

SecretBytes VaultBackup::secretText(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  SecretBytes secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  // The temporary UTF-8 copy is overwritten, which must wait until secret has been built from it.
  // The caller's QString keeps its text.
  utf8.fill('\0');
  return secret;
}

}  // namespace cvl
