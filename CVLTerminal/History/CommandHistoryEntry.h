#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "CVLBase/Date/Date.h"

namespace cvl {

// One remembered command of a host: how often and when it was last entered.
struct CommandHistoryEntry {
  std::string command;
  std::int64_t count = 0;
  Date lastUsed;

  bool operator==(const CommandHistoryEntry&) const = default;

  // "command", "count" and "lastUsed" (seconds since 2001-01-01 as a number).
  nlohmann::json toJSON() const;
  // All three keys are required; throws cvl::Error when one is missing or of the wrong type.
  static CommandHistoryEntry fromJSON(const nlohmann::json& object);
};

}  // namespace cvl
