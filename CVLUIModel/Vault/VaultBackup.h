#pragma once

#include <QString>
#include <filesystem>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLCore/Vault/VaultExporter.h"
#include "CVLCore/Vault/VaultImporter.h"

namespace cvl {

// A backup file picked for restoring: its bytes, read once when it was picked.
struct VaultBackupFile {
  UUID id;
  std::string name;
  Bytes data;
  // A file that was not read because the envelope could never open it (too large, not a
  // regular file): the envelope's error, which the restore reports.
  std::exception_ptr problem;
};

// The sealed bytes of a new backup on their way to the file the user chose.
struct CorvelDocument {
  Bytes data;
  // Replaces the file with exactly `data` (0600, through a temporary file of its own name that
  // is renamed over it, the folder synced after); false on failure. Temporary files that
  // exports killed part way left in the folder are removed first.
  bool write(const std::filesystem::path& path) const;
};

// The operations behind the backup screens. The export and restore calls block for the key
// derivation: run them off the main thread.
class VaultBackup {
 public:
  VaultBackup() = delete;

  // Moderate Argon2id cost, tombstones included.
  static VaultExport exportVault(const AppDatabase& database, SecretStore& secrets, const SecretBytes& password,
                                 bool includeThisDeviceOnlySecrets);
  // Default envelope and snapshot limits; throws VaultImportError.
  static VaultImportReport restore(ByteView data, const SecretBytes& password, const AppDatabase& database,
                                   SecretStore& secrets, bool merge);
  // The same two on a worker, with the completion on the main thread; not cancelled with
  // their caller.
  static void exportVault(AppDatabase database, std::shared_ptr<SecretStore> secrets, SecretBytes password,
                          bool includeThisDeviceOnlySecrets, std::function<void(TaskResult<VaultExport>)> completion);
  static void restore(Bytes data, SecretBytes password, AppDatabase database, std::shared_ptr<SecretStore> secrets,
                      bool merge, std::function<void(TaskResult<VaultImportReport>)> completion);

  // None for an empty password; else the policy's sentence, else the mismatch sentence.
  static std::optional<std::string> passwordProblem(std::string_view password, std::string_view confirmation);
  // "CorvelSSH-yyyy-MM-dd.corvel" of the UTC date.
  static std::string defaultFileName(Date date);

  // Reads a picked file: only a regular file within the envelope's size limit, so a FIFO or
  // device is never read; any other file comes with the envelope's error as its problem.
  // Throws RegularFileError when the file cannot be read. Blocking.
  static VaultBackupFile readBackupFile(const std::filesystem::path& path);

  // The UTF-8 of a typed password, without a copy left in a plain buffer.
  static SecretBytes secretText(const QString& text);
};

}  // namespace cvl
