#pragma once

#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>

#include "CVLBase/Core/Bytes.h"
#include "CVLCore/Sync/SyncRecordError.h"
#include "CVLCore/Sync/SyncRecordTypes.h"
#include "CVLCore/Vault/VaultSnapshot.h"

namespace cvl {

// The largest received body; larger ones are refused before any parsing.
constexpr std::size_t maxSyncBodyBytes = 1048576;

namespace SyncRecordChecks {

// The body as JSON, or SyncRecordError::malformed when it is too large or no JSON.
nlohmann::json parsedBody(SyncRecordKind kind, ByteView body);
// The snapshot of the one record, with the vault's standard limits; a failure becomes
// SyncRecordError::invalid("<kind>: invalidContent(\"<text>\")").
void validateAlone(SyncRecordKind kind, VaultSnapshot snapshot);

void add(VaultSnapshot& snapshot, const SSHHost& record);
void add(VaultSnapshot& snapshot, const HostGroup& record);
void add(VaultSnapshot& snapshot, const Tag& record);
void add(VaultSnapshot& snapshot, const Identity& record);
void add(VaultSnapshot& snapshot, const SSHKeyRecord& record);
void add(VaultSnapshot& snapshot, const KnownHost& record);
void add(VaultSnapshot& snapshot, const Snippet& record);
void add(VaultSnapshot& snapshot, const CustomTheme& record);
void add(VaultSnapshot& snapshot, const AppSettings& record);
void add(VaultSnapshot& snapshot, const PortForwardRule& record);
void add(VaultSnapshot& snapshot, const HostKeyAuthority& record);
void add(VaultSnapshot& snapshot, const CloudAccount& record);
void add(VaultSnapshot& snapshot, const CloudHostLink& record);

}  // namespace SyncRecordChecks

// A received body as a record of the kind's type, accepted only when it keeps the limits a
// restored vault keeps. Throws SyncRecordError; reads and writes nothing.
template <SyncableRecord T>
T decodeCheckedRecord(SyncRecordKind kind, ByteView body) {
  auto document = SyncRecordChecks::parsedBody(kind, body);
  T record;
  try {
    record = decodeJSON<T>(document);
  } catch (const std::exception&) {
    throw SyncRecordError::malformed(kind);
  }
  VaultSnapshot snapshot;
  SyncRecordChecks::add(snapshot, record);
  SyncRecordChecks::validateAlone(kind, std::move(snapshot));
  return record;
}

}  // namespace cvl
