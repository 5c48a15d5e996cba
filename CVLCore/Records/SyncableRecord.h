#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/RecordCoding.h"

namespace cvl {

// A synced record: a UUID identity, the change time of its last save, a version raised by
// every save, an optional soft-deletion time, one row of its table and a field list.
template <class T>
concept SyncableRecord = requires(T record) {
  { record.id } -> std::convertible_to<UUID>;
  { record.updatedAt } -> std::convertible_to<Date>;
  { record.version } -> std::convertible_to<std::uint64_t>;
  { record.deletedAt } -> std::convertible_to<std::optional<Date>>;
  { T::databaseTableName } -> std::convertible_to<std::string_view>;
}
&&RecordCoding::HasFields<T>;

// A tombstone: the record is soft-deleted.
template <SyncableRecord T>
bool isDeleted(const T& record) {
  return record.deletedAt.has_value();
}

// Whether sync lists the record; only keys held in the Secure Enclave stay out.
template <SyncableRecord T>
bool isSyncEligible(const T&) {
  return true;
}

// The record convention's three fields, at the end of every field list.
template <class V, class T>
void syncFields(V& v, T& record) {
  v("updatedAt", record.updatedAt);
  v("version", record.version);
  v("deletedAt", record.deletedAt);
}

}  // namespace cvl
