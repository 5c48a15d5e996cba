#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/SSHHost.h"

namespace cvl {

class AppDatabase;

class HostRouteError : public Error {
 public:
  enum class Case { missingJumpHost, cycle, tooManyJumpHosts };

  // No live host has the id `missing`, which `referencedBy` names as a jump host.
  static HostRouteError missingJumpHost(UUID referencedBy, UUID missing);
  // The path from the target through the jump hosts being expanded, then the repeated id.
  static HostRouteError cycle(std::vector<UUID> path);
  static HostRouteError tooManyJumpHosts();

  Case errorCase() const { return case_; }
  const std::optional<UUID>& referencedBy() const { return referencedBy_; }
  const std::optional<UUID>& missing() const { return missing_; }
  const std::vector<UUID>& path() const { return path_; }

  bool operator==(const HostRouteError& other) const {
    return case_ == other.case_ && referencedBy_ == other.referencedBy_ && missing_ == other.missing_ &&
           path_ == other.path_;
  }

 private:
  HostRouteError(Case errorCase, std::string description) : Error(std::move(description)), case_(errorCase) {}

  Case case_;
  std::optional<UUID> referencedBy_;
  std::optional<UUID> missing_;
  std::vector<UUID> path_;
};

// The flattened list of jump hosts on the way to a host, first hop first; a jump host's
// own jump hosts stand before it. The target itself is not in the list.
struct HostRoute {
  static constexpr std::size_t maxJumpHosts = 8;
  // The effective jump list of a host; none when no live host has the id.
  using JumpListLookup = std::function<std::optional<std::vector<UUID>>(const UUID&)>;

  // Looks each host up in the database, one read per host.
  static std::vector<UUID> resolve(const UUID& hostID, const AppDatabase& database);
  // The same over hosts and groups held in memory (tombstones ignored, first of an id wins).
  static std::vector<UUID> chain(const UUID& hostID, const std::vector<SSHHost>& hosts,
                                 const std::vector<HostGroup>& groups);
  static std::vector<UUID> expand(const UUID& hostID, const std::vector<UUID>& jumpList,
                                  const std::vector<UUID>& path, const JumpListLookup& lookup);

 private:
  static std::vector<UUID> route(const UUID& hostID, const JumpListLookup& lookup);
};

}  // namespace cvl
