#pragma once

#include <cstdint>
#include <variant>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Sync/SyncShadow.h"

namespace cvl {

// One change a sync pass asks the database to make.
struct SyncChange {
  // Store the received record the body holds, then its shadow.
  struct Write {
    SyncRecordKind kind;
    Bytes body;
    SyncShadow shadow;
    bool operator==(const Write&) const = default;
  };
  // Insert or replace the shadow row.
  struct SetShadow {
    SyncShadow shadow;
    bool operator==(const SetShadow&) const = default;
  };
  // Raise the stored version to `to` when it is lower.
  struct RaiseVersion {
    SyncRecordKind kind;
    UUID id;
    std::uint64_t to;
    bool operator==(const RaiseVersion&) const = default;
  };
  // Delete the record's row for good, and its shadow.
  struct Purge {
    SyncRecordKind kind;
    UUID id;
    bool operator==(const Purge&) const = default;
  };
  // Delete the record's shadow only.
  struct DropShadow {
    SyncRecordKind kind;
    UUID id;
    bool operator==(const DropShadow&) const = default;
  };

  std::variant<Write, SetShadow, RaiseVersion, Purge, DropShadow> change;

  static SyncChange write(SyncRecordKind kind, Bytes body, SyncShadow shadow) {
    return {Write{kind, std::move(body), std::move(shadow)}};
  }
  static SyncChange setShadow(SyncShadow shadow) { return {SetShadow{std::move(shadow)}}; }
  static SyncChange raiseVersion(SyncRecordKind kind, UUID id, std::uint64_t to) {
    return {RaiseVersion{kind, id, to}};
  }
  static SyncChange purge(SyncRecordKind kind, UUID id) { return {Purge{kind, id}}; }
  static SyncChange dropShadow(SyncRecordKind kind, UUID id) { return {DropShadow{kind, id}}; }

  bool operator==(const SyncChange&) const = default;
};

}  // namespace cvl
