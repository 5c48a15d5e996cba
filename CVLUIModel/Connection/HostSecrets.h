#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLUIModel/Vault/RecordSecretLabels.h"

namespace cvl {

// Points one of the host's secret references at a new secret: the new item is written first
// (none for an empty secret), then the record is saved, then the old item is deleted. A failed
// save deletes the new item again and rethrows; a failed write throws with nothing changed.
// Errors of the deletions are ignored.
// Deletes the item and ignores the store's errors.
void removeSecretQuietly(SecretStore& secrets, const std::string& reference);

SSHHost replaceHostSecret(const AppDatabase& database, SecretStore& secrets, SSHHost host,
                          std::optional<std::string> SSHHost::*reference, const SecretBytes& secret);

}  // namespace cvl
