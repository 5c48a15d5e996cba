#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLCore/Sync/SyncSecretRef.h"
#include "CVLCore/Sync/SyncShadow.h"

namespace cvl {

// Shadows by kind and record id text.
using SyncShadowIndex = std::map<std::pair<SyncRecordKind, std::string>, SyncShadow>;

// Which listed records carry their body: every one, or only those that need an upload.
enum class SyncRecordBodies { all, pendingOnly };

// One stored record as the sync engine sees it, with its shadow.
struct SyncLocalRecord {
  SyncRecordKind kind = SyncRecordKind::tag;
  UUID id;
  std::uint64_t version = 0;
  Date updatedAt;
  bool isDeleted = false;
  Bytes body;
  std::vector<SyncSecretRef> secretRefs;
  std::optional<SyncShadow> shadow;

  // No shadow, or the remote copy holds another version.
  bool needsUpload() const { return !shadow || shadow->syncedVersion != version; }

  // The record's sync body: compact JSON with sorted keys, dates as seconds since 2001, so an
  // unchanged record gives the same bytes every time. The settings row carries the defaults
  // of its five device-local fields. Throws DatabaseError for a value JSON cannot hold.
  template <SyncableRecord T>
  static Bytes encodeBody(const T& record) {
    if constexpr (std::is_same_v<T, AppSettings>) {
      return bodyBytes(cvl::encodeJSON(withDefaultLockSettings(record)));
    } else {
      return bodyBytes(cvl::encodeJSON(record));
    }
  }

  template <SyncableRecord T>
  static SyncLocalRecord make(SyncRecordKind kind, const T& record, const SyncShadowIndex& shadows,
                              SyncRecordBodies bodies = SyncRecordBodies::all) {
    // Built in one go: a default UUID would draw random bytes for every listed record.
    SyncLocalRecord local{kind,       record.id, record.version, record.updatedAt, cvl::isDeleted(record),
                          {},         SyncSecretRef::references(record), std::nullopt};
    if (auto found = shadows.find({kind, record.id.uuidString()}); found != shadows.end())
      local.shadow = found->second;
    if (bodies == SyncRecordBodies::all || local.needsUpload()) local.body = encodeBody(record);
    return local;
  }

  bool operator==(const SyncLocalRecord&) const = default;

 private:
  static Bytes bodyBytes(const nlohmann::json& document);
  static AppSettings withDefaultLockSettings(AppSettings settings);
};

}  // namespace cvl
