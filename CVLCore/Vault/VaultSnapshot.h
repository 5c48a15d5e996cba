#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Sync/SyncSecretRef.h"

namespace cvl {

// One secret-store item of a snapshot with the options it was stored under.
struct ExportedSecret {
  std::string reference;
  SecretBytes data;
  bool synchronizable = false;
  bool thisDeviceOnly = false;

  bool operator==(const ExportedSecret&) const = default;
};

struct VaultSnapshotLimits {
  std::int64_t maxRecordsPerType = 50000;
  std::int64_t maxSecrets = 50000;
  std::int64_t maxSecretBytes = 1048576;

  static VaultSnapshotLimits defaults() { return {}; }

  bool operator==(const VaultSnapshotLimits&) const = default;
};

// The whole vault of a device: every record, tombstones included, and the secrets they name.
// Its JSON document is the plaintext of a vault backup.
struct VaultSnapshot {
  static constexpr std::int64_t currentSchemaVersion = 1;
  // The largest record version accepted from outside: 2^40.
  static constexpr std::uint64_t maxRecordVersion = 1099511627776ULL;

  std::int64_t schemaVersion = currentSchemaVersion;
  Date exportedAt;
  std::vector<SSHHost> hosts;
  std::vector<HostGroup> groups;
  std::vector<Tag> tags;
  std::vector<Identity> identities;
  std::vector<SSHKeyRecord> keys;
  std::vector<KnownHost> knownHosts;
  std::vector<Snippet> snippets;
  std::vector<CustomTheme> customThemes;
  std::optional<AppSettings> settings;
  std::vector<PortForwardRule> portForwards;
  std::vector<HostKeyAuthority> hostAuthorities;
  std::vector<CloudAccount> cloudAccounts;
  std::vector<CloudHostLink> cloudHostLinks;
  std::vector<ExportedSecret> secrets;

  // Compact JSON with sorted keys, dates as seconds since 2001, bytes as base64. It holds the
  // secrets, so it comes back in zeroing storage. Throws DatabaseError for a value JSON cannot
  // hold (a non-finite number).
  SecretBytes encodeJSON() const;
  // Reads the schema version first, then the document, then validates it with the limits.
  // Throws VaultImportError only.
  static VaultSnapshot decode(ByteView document, const VaultSnapshotLimits& limits);
  // The references the records name, tombstones included: host passwords, then proxy passwords,
  // identity passwords, private keys not in the Secure Enclave, the assistant key when there is
  // a settings row, account credentials. Neither sorted nor de-duplicated.
  std::vector<SyncSecretRef> secretReferences() const;
  // Records of all lists, and 1 for the settings row; secrets do not count.
  std::size_t recordCount() const;
  // Throws VaultImportError::invalidContent with the text of the first check that fails.
  void validate(const VaultSnapshotLimits& limits) const;

  bool operator==(const VaultSnapshot&) const = default;
};

}  // namespace cvl
