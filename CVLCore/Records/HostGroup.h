#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// A folder of the host library with default login values for the hosts inside it.
struct HostGroup {
  static constexpr std::string_view databaseTableName = "hostGroup";
  // The most groups followed up a parent chain.
  static constexpr std::size_t maxChainLength = 64;

  UUID id;
  std::string name;
  std::optional<UUID> parentID;
  std::optional<std::string> username;
  std::optional<std::int64_t> port;
  std::optional<UUID> identityID;
  std::optional<std::string> themeName;
  std::optional<UUID> jumpHostID;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  // The chain from the first id up the parent links, nearest first: it stops at a missing
  // group (the lookup gives none), at a group met before, and after 64 groups.
  static std::vector<HostGroup> chain(std::optional<UUID> first,
                                      const std::function<std::optional<HostGroup>(const UUID&)>& lookup);

  bool operator==(const HostGroup&) const = default;
};

template <class V>
void fields(V& v, HostGroup& r) {
  v("id", r.id);
  v("name", r.name);
  v("parentID", r.parentID);
  v("username", r.username);
  v("port", r.port);
  v("identityID", r.identityID);
  v("themeName", r.themeName);
  v("jumpHostID", r.jumpHostID);
  syncFields(v, r);
}

}  // namespace cvl
