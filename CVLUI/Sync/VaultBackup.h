#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLCore/Vault/VaultExporter.h"
#include "CVLCore/Vault/VaultImportError.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLCrypto/Vault/CorvelEnvelope.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"

namespace cvl {

// What the backup screens need besides the vault file format. Export and restore run on a
// worker and are not cancelled with their caller; the completion comes on the main thread.
class VaultBackup {
 public:
  VaultBackup() = delete;

  // Always with tombstones, under the stronger key-derivation preset.
  static void exportVault(AppDatabase database, std::shared_ptr<SecretStore> secrets, std::string password,
                          bool includeThisDeviceOnlySecrets, std::function<void(TaskResult<VaultExport>)> completion);
  // Merges, or restores only into an empty vault; fails with VaultImportError.
  static void restore(Bytes data, std::string password, AppDatabase database, std::shared_ptr<SecretStore> secrets,
                      bool merge, std::function<void(TaskResult<VaultImportReport>)> completion);

  // "CorvelSSH-<UTC calendar day>.corvel".
  static std::string defaultFileName(Date date);
  // None while the password is empty; the policy's complaint first, then a differing confirmation.
  static std::optional<std::string> passwordProblem(const std::string& password, const std::string& confirmation);

  static std::string violationText(const PasswordPolicy::Violation& violation);
  static std::string envelopeErrorText(const CorvelEnvelope::Error& error);
  static std::string importErrorText(const VaultImportError& error);
};

}  // namespace cvl
