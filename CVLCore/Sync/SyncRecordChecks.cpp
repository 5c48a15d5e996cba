/*
 * Holds the untemplated steps of decodeCheckedRecord: parsedBody turns received bytes into JSON,
 * an add overload puts the decoded record into a fresh snapshot, and validateAlone runs the
 * vault's checks on that snapshot. The record's type picks the overload, so a new synced type
 * needs its own add before the template compiles for it.
 */
#include "CVLCore/Sync/SyncRecordChecks.h"

#include <chrono>

#include "CVLCore/Network/OutsideJSON.h"
#include "CVLCore/Vault/VaultImportError.h"

namespace cvl::SyncRecordChecks {

nlohmann::json parsedBody(SyncRecordKind kind, ByteView body) {
  // A body of exactly 1048576 bytes still passes; one byte more is malformed.
  if (body.size() > maxSyncBodyBytes) throw SyncRecordError::malformed(kind);
  auto document = OutsideJSON::parse(body);
  if (document.is_discarded()) throw SyncRecordError::malformed(kind);
  return document;
}

void validateAlone(SyncRecordKind kind, VaultSnapshot snapshot) {
  snapshot.schemaVersion = VaultSnapshot::currentSchemaVersion;
  snapshot.exportedAt = std::chrono::system_clock::now();
  try {
    snapshot.validate(VaultSnapshotLimits::defaults());
  } catch (const VaultImportError& error) {
    // Only VaultImportError is translated; other exceptions pass through. An invalid error has no
    // kind of its own, so the kind is put in front of the text.
    throw SyncRecordError::invalid(std::string(rawValue(kind)) + ": " + error.description());
  }
}

void add(VaultSnapshot& snapshot, const SSHHost& record) { snapshot.hosts.push_back(record); }
void add(VaultSnapshot& snapshot, const HostGroup& record) { snapshot.groups.push_back(record); }
void add(VaultSnapshot& snapshot, const Tag& record) { snapshot.tags.push_back(record); }
void add(VaultSnapshot& snapshot, const Identity& record) { snapshot.identities.push_back(record); }
void add(VaultSnapshot& snapshot, const SSHKeyRecord& record) { snapshot.keys.push_back(record); }
void add(VaultSnapshot& snapshot, const KnownHost& record) { snapshot.knownHosts.push_back(record); }
void add(VaultSnapshot& snapshot, const Snippet& record) { snapshot.snippets.push_back(record); }
void add(VaultSnapshot& snapshot, const CustomTheme& record) { snapshot.customThemes.push_back(record); }
// The snapshot has one settings slot, so this assigns where the others append.
void add(VaultSnapshot& snapshot, const AppSettings& record) { snapshot.settings = record; }
void add(VaultSnapshot& snapshot, const PortForwardRule& record) { snapshot.portForwards.push_back(record); }
void add(VaultSnapshot& snapshot, const HostKeyAuthority& record) {
  snapshot.hostAuthorities.push_back(record);
}
void add(VaultSnapshot& snapshot, const CloudAccount& record) { snapshot.cloudAccounts.push_back(record); }
void add(VaultSnapshot& snapshot, const CloudHostLink& record) { snapshot.cloudHostLinks.push_back(record); }

}  // namespace cvl::SyncRecordChecks
