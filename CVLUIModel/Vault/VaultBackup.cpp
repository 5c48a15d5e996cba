/*
 * Writes vault exports to disk, reads backup files back and runs export and restore. A document
 * goes into a locked temporary file beside its target and takes the target's name only once
 * complete. The exportVault() and restore() overloads with a completion hand their blocking
 * namesakes to Task::run. The other functions check the typed password, propose a file name and
 * turn typed text into secret bytes.
 */
#include "CVLUIModel/Vault/VaultBackup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "CVLBase/System/RegularFile.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"
#include "CVLUIModel/Text/ErrorText.h"
#include "CVLUIModel/Text/UIText.h"
#include "CVLUIModel/Vault/RecordSecretLabels.h"

namespace cvl {

namespace {

// The temporary files of exports beside their targets: hidden, and named so that no file of the
// user's can be taken for one.
constexpr std::string_view partialPrefix = ".CorvelSSH-export-";
constexpr std::string_view partialSuffix = ".partial";
// mkostemps demands exactly six X characters before the suffix, so this number cannot change
// alone.
constexpr std::size_t partialRandomLength = 6;

// The exact length, 18 + 6 + 8 = 32 characters, matters because a match may be deleted.
bool isPartialName(const std::string& name) {
  return name.size() == partialPrefix.size() + partialRandomLength + partialSuffix.size() &&
         name.starts_with(partialPrefix) && name.ends_with(partialSuffix);
}

// Partial files that an export killed part way left in the folder. One that a running export
// writes is locked by it, and stays.
void removeAbandonedPartials(const std::filesystem::path& folder) {
  std::error_code error;
  // A folder that cannot be opened yields no entries, so the cleanup is skipped and the export
  // goes on.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (!isPartialName(name)) continue;
    // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps a named pipe from
    // blocking the open.
    const int descriptor = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat status {};
    // The type and owner are read from the opened descriptor. LOCK_NB makes a lock held elsewhere
    // fail at once instead of waiting for that export to end.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
      ::unlink(entry.path().c_str());
    ::close(descriptor);
  }
}

// Best effort: the file already has its final name by then, so errors are ignored.
void syncFolder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

bool CorvelDocument::write(const std::filesystem::path& path) const {
  // A bare file name has an empty parent, which means the current folder. The temporary file must
  // lie in the target's folder because rename cannot cross file systems.
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  removeAbandonedPartials(folder);
  // A name of its own (made exclusively, 0600), so a user's file is never truncated and two
  // exports never share one; locked while it is written.
  std::string partial = (folder / partialPrefix).string();
  partial.append(partialRandomLength, 'X').append(partialSuffix);
  // Replaces the X characters in `partial` itself, which from here on holds the real name for
  // rename and unlink.
  const int descriptor = ::mkostemps(partial.data(), static_cast<int>(partialSuffix.size()), O_CLOEXEC);
  if (descriptor < 0) return false;
  // The first error is kept in a variable, because the unlink and close below can overwrite errno.
  int failure = ::flock(descriptor, LOCK_EX) == 0 ? 0 : errno;
  if (failure == 0)
    failure = writeAllAndSync(descriptor,
                              std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  // Runs only after the bytes are synced, so the target's name never leads to a half-written file.
  // An existing target stays intact until this single step replaces it.
  if (failure == 0 && ::rename(partial.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(partial.c_str());
  ::close(descriptor);
  if (failure != 0) {
    // Put back so that the caller can read the cause from errno after false.
    errno = failure;
    return false;
  }
  // The rename itself reaches the disk.
  syncFolder(folder);
  return true;
}

VaultExport VaultBackup::exportVault(const AppDatabase& database, SecretStore& secrets, const SecretBytes& password,
                                     bool includeThisDeviceOnlySecrets) {
  const VaultExportOptions options{includeThisDeviceOnlySecrets, true};
  return VaultExporter::exportVault(database, secrets, password.text(), options, Argon2id::Parameters::moderate(),
                                    std::chrono::system_clock::now());
}

VaultImportReport VaultBackup::restore(ByteView data, const SecretBytes& password, const AppDatabase& database,
                                       SecretStore& secrets, bool merge) {
  // Wraps the caller's store by reference for this one call, so that restored secrets are written
  // under their records' labels.
  RecordLabellingSecretStore labelled(secrets, database);
  return VaultImporter::importVault(data, password.text(), database, labelled,
                                    merge ? VaultImportMode::merge : VaultImportMode::emptyVaultOnly,
                                    CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
}

void VaultBackup::exportVault(AppDatabase database, std::shared_ptr<SecretStore> secrets, SecretBytes password,
                              bool includeThisDeviceOnlySecrets,
                              std::function<void(TaskResult<VaultExport>)> completion) {
  // The closure owns the database handle, the password and a share of the store, so the work does
  // not depend on the caller's variables. The four arguments inside pick the blocking overload.
  Task::run(
      [database = std::move(database), secrets = std::move(secrets), password = std::move(password),
       includeThisDeviceOnlySecrets] { return exportVault(database, *secrets, password, includeThisDeviceOnlySecrets); },
      std::move(completion));
}

void VaultBackup::restore(Bytes data, SecretBytes password, AppDatabase database, std::shared_ptr<SecretStore> secrets,
                          bool merge, std::function<void(TaskResult<VaultImportReport>)> completion) {
  // Owns its inputs in the same way; the backup's bytes are moved in, not copied.
  Task::run(
      [data = std::move(data), password = std::move(password), database = std::move(database),
       secrets = std::move(secrets), merge] { return restore(data, password, database, *secrets, merge); },
      std::move(completion));
}

// None also comes back for an empty password, so that an untouched form shows no complaint;
// callers must test for emptiness themselves. A policy violation is reported before a mismatch.
std::optional<std::string> VaultBackup::passwordProblem(std::string_view password, std::string_view confirmation) {
  if (password.empty()) return std::nullopt;
  try {
    PasswordPolicy::validate(password);
  } catch (const PasswordPolicy::Violation& violation) {
    return ErrorText::message(violation);
  }
  // Canonical equality accepts an accented letter typed as one code point in one field and as
  // letter plus combining accent in the other.
  if (!Text::canonicallyEqual(password, confirmation)) return uiText("The two passwords are different.");
  return std::nullopt;
}

std::string VaultBackup::defaultFileName(Date date) {
  // The first ten characters are the yyyy-mm-dd part, so two exports of the same day get the same
  // proposed name.
  return "CorvelSSH-" + DateCoding::internetDateTime(date).substr(0, 10) + "." +
         std::string(VaultExporter::fileExtension);
}

// A file that is too large or not regular is returned with empty data and its `problem` set, so it
// can still be shown by name. Only a failed read is thrown.
VaultBackupFile VaultBackup::readBackupFile(const std::filesystem::path& path) {
  const auto limit = CorvelEnvelope::Limits::defaultLimits().maxFileBytes;
  VaultBackupFile file{UUID(), path.filename().string(), {}, nullptr};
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
  // Overwrites the temporary UTF-8 copy before its memory is released. It must stay after `secret`
  // is built from those bytes.
  utf8.fill('\0');
  return secret;
}

}  // namespace cvl
