/*
 * Defines the login record, which is turned into JSON and back through its fields() list.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// A named login: user name, optionally a stored password (by reference) and a key.
struct Identity {
  static constexpr std::string_view databaseTableName = "identity";

  UUID id;
  std::string name;
  std::string username;
  std::optional<std::string> passwordSecretRef;
  std::optional<UUID> keyID;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  static Identity decode(const nlohmann::json& document) { return decodeJSON<Identity>(document); }
  nlohmann::json encode() const { return encodeJSON(*this); }

  // Compares the sync members too, so copies of one login that differ only in version or updatedAt
  // are unequal.
  bool operator==(const Identity&) const = default;
};

template <class V>
void fields(V& v, Identity& r) {
  v("id", r.id);
  v("name", r.name);
  v("username", r.username);
  v("passwordSecretRef", r.passwordSecretRef);
  v("keyID", r.keyID);
  // The members not listed above, updatedAt, version and deletedAt, are left to this shared
  // helper.
  syncFields(v, r);
}

}  // namespace cvl
