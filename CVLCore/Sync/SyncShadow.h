#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/RecordCoding.h"
#include "CVLCore/Sync/SyncRecordKind.h"

namespace cvl {

// What was last synced of one record: the version the remote copy holds, the blob that
// holds it and the digest of its secrets then. Remote name and digest are the sync engine's.
struct SyncShadow {
  static constexpr std::string_view databaseTableName = "syncShadow";

  SyncRecordKind kind = SyncRecordKind::tag;
  // The record id's upper-case text.
  std::string recordID;
  std::uint64_t syncedVersion = 0;
  std::string remoteName;
  std::optional<std::string> secretDigest;

  SyncShadow() = default;
  SyncShadow(SyncRecordKind kind, const UUID& recordID, std::uint64_t syncedVersion, std::string remoteName,
             std::optional<std::string> secretDigest = std::nullopt)
      : kind(kind),
        recordID(recordID.uuidString()),
        syncedVersion(syncedVersion),
        remoteName(std::move(remoteName)),
        secretDigest(std::move(secretDigest)) {}

  // The record id, or none when the text holds none.
  std::optional<UUID> recordUUID() const { return UUID::fromString(recordID); }

  bool operator==(const SyncShadow&) const = default;
};

template <class V>
void fields(V& v, SyncShadow& r) {
  v("kind", r.kind);
  v("recordID", r.recordID);
  v("syncedVersion", r.syncedVersion);
  v("remoteName", r.remoteName);
  v("secretDigest", r.secretDigest);
}

}  // namespace cvl
