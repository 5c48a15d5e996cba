#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// The values an import last wrote into a host; absent where it wrote nothing. Read key by
// key, so one bad value never loses the link.
struct CloudImportedFields {
  std::optional<std::string> label;
  std::optional<std::string> address;
  std::optional<std::string> username;
  std::optional<std::string> osHint;
  std::optional<UUID> groupID;
  std::optional<std::string> notes;
  std::vector<UUID> tagIDs;

  bool operator==(const CloudImportedFields&) const = default;
};

template <class V>
void fields(V& v, CloudImportedFields& r) {
  v("label", r.label, Lenient{});
  v("address", r.address, Lenient{});
  v("username", r.username, Lenient{});
  v("osHint", r.osHint, Lenient{});
  v("groupID", r.groupID, Lenient{});
  v("notes", r.notes, Lenient{});
  v("tagIDs", r.tagIDs, Lenient{});
}

// Ties one cloud instance of an account to the host an import made of it.
struct CloudHostLink {
  static constexpr std::string_view databaseTableName = "cloudHostLink";
  static constexpr std::size_t maxInstanceIDBytes = 512;
  static constexpr std::size_t maxScopeBytes = 256;
  static constexpr std::size_t maxRegionBytes = 256;
  static constexpr std::size_t maxStateBytes = 64;
  static constexpr std::size_t maxImportedTagIDs = 1000;

  struct Columns {
    static constexpr std::string_view accountID = "accountID";
    static constexpr std::string_view hostID = "hostID";
  };

  UUID id;
  UUID accountID;
  UUID hostID;
  std::string instanceID;
  std::string scope;
  std::string region;
  std::string state;
  std::optional<Date> goneSince;
  CloudImportedFields imported;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  bool isGone() const { return goneSince.has_value(); }
  // The instance id 1 to 512 UTF-8 bytes, scope and region at most 256, state at most 64 and
  // at most 1000 imported tag ids.
  bool isWithinLimits() const;
  // The check vault snapshots and received records pass.
  bool isValid() const { return isWithinLimits(); }

  bool operator==(const CloudHostLink&) const = default;
};

template <class V>
void fields(V& v, CloudHostLink& r) {
  v("id", r.id);
  v("accountID", r.accountID);
  v("hostID", r.hostID);
  v("instanceID", r.instanceID);
  v("scope", r.scope, Defaulted{});
  v("region", r.region, Defaulted{});
  v("state", r.state, Defaulted{});
  v("goneSince", r.goneSince);
  v("imported", r.imported, Defaulted{});
  syncFields(v, r);
}

}  // namespace cvl
