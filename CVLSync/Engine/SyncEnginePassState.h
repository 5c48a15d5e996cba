#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CVLSync/Engine/SyncEngine.h"

namespace cvl {

namespace SyncEngineSupport {

// One record by kind and id, as a cheap hash key.
struct RecordRef {
  SyncRecordKind kind = SyncRecordKind::tag;
  UUID id{UUID::Storage{}};
  bool operator==(const RecordRef&) const = default;
};

struct RecordRefHash {
  std::size_t operator()(const RecordRef& ref) const noexcept {
    return std::hash<UUID>()(ref.id) ^ (std::size_t(ref.kind) * 0x9e3779b97f4a7c15ull);
  }
};

}  // namespace SyncEngineSupport

struct SyncEngine::PassState {
  using RecordRef = SyncEngineSupport::RecordRef;
  using RecordRefHash = SyncEngineSupport::RecordRefHash;

  // A listed row as the last listing decoded it: the columns every save moves, and the
  // record without its shadow (none for a row that does not sync), with its body while it
  // waited for an upload.
  struct CachedLocal {
    std::vector<DatabaseValue> stamp;
    std::optional<SyncLocalRecord> record;
    std::uint64_t listing = 0;
  };
  std::unordered_map<RecordRef, CachedLocal, RecordRefHash> listedRows;
  std::uint64_t listings = 0;
  // Moves with every listing that differs from the one before it.
  std::uint64_t localChanges = 0;
  // The shadows that no record of the last listing holds.
  std::vector<SyncShadow> unattachedShadows;
  // The shadows of the last listing whose id text is canonical, by record, with the listing
  // that last read each.
  struct KeptShadow {
    SyncShadow shadow;
    std::uint64_t listing = 0;
  };
  std::unordered_map<RecordRef, KeptShadow, RecordRefHash> shadows;

  // The last index blob opened and checked, or written, with a digest of the index key that
  // sealed it: the same bytes under the same key open to the same body.
  struct OpenedIndex {
    Bytes blob;
    std::string keyDigest;
    IndexBody body;
    std::string digest;
  };
  std::optional<OpenedIndex> openedIndex;

  // Of the pass that runs, where outside tools keep the store: the blobs its index names that
  // have not arrived, the records left to a later pass for them, and whether conflict copies
  // still wait to be merged (nothing unnamed is swept meanwhile).
  std::unordered_set<std::string> notArrived;
  std::unordered_set<RecordRef, RecordRefHash> deferred;
  bool copiesWaiting = false;

  // This device's own record blobs by name, with the etag of the bytes last found to open and
  // the check that last found them.
  struct VerifiedBlob {
    std::string etag;
    std::uint64_t check = 0;
  };
  std::unordered_map<std::string, VerifiedBlob> verifiedOwn;
  std::uint64_t ownChecks = 0;
  // The store's change count when the last check began, where it keeps one.
  std::optional<std::uint64_t> ownChangeCount;
  // What the last check that found every own blob sound looked at: while the store counts no
  // change, the index and the local records stay and no more blobs arrive, it still holds.
  struct SoundCheck {
    std::uint64_t changeCount = 0;
    std::string indexEtag;
    std::uint64_t localChanges = 0;
    std::size_t notArrived = 0;
    bool operator==(const SoundCheck&) const = default;
  };
  std::optional<SoundCheck> ownSound;
  // The blobs the pass's index names that the store passed over as no blobs: records, which
  // notices name as such.
  std::unordered_set<std::string> passedOverRecords;
};

}  // namespace cvl
