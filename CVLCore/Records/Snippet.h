#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

// A stored command text, sent to one session or run on many hosts.
struct Snippet {
  static constexpr std::string_view databaseTableName = "snippet";
  static constexpr std::size_t maxScriptBytes = 262144;
  static constexpr std::size_t maxSummaryBytes = 16384;

  UUID id;
  std::string name;
  std::string script;
  std::string summary;
  std::vector<UUID> tagIDs;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  bool operator==(const Snippet&) const = default;
};

template <class V>
void fields(V& v, Snippet& r) {
  v("id", r.id);
  v("name", r.name);
  v("script", r.script);
  v("summary", r.summary, Defaulted{});
  v("tagIDs", r.tagIDs);
  syncFields(v, r);
}

}  // namespace cvl
