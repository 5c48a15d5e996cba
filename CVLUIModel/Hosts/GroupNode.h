#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "CVLCore/Records/HostGroup.h"

namespace cvl {

// One node of the group tree; children are absent for a leaf.
struct GroupNode {
  static constexpr std::int64_t maxLevel = 63;

  HostGroup group;
  std::optional<std::vector<GroupNode>> children;

  struct Row {
    HostGroup group;
    std::int64_t level = 0;
    bool operator==(const Row&) const = default;
  };

  // The roots in display order: groups without a live parent, siblings by name; groups caught
  // in a parent loop and those below level 63 are left out.
  static std::vector<GroupNode> build(const std::vector<HostGroup>& groups);
  // Depth first, each group followed by its subtree.
  static std::vector<Row> flattened(const std::vector<GroupNode>& nodes, std::int64_t level = 0);

  bool operator==(const GroupNode&) const = default;
};

}  // namespace cvl
