#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// A label that hosts and snippets carry by id.
struct Tag {
  static constexpr std::string_view databaseTableName = "tag";

  UUID id;
  std::string name;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  bool operator==(const Tag&) const = default;
};

template <class V>
void fields(V& v, Tag& r) {
  v("id", r.id);
  v("name", r.name);
  syncFields(v, r);
}

}  // namespace cvl
