#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"

namespace cvl {

// How a split places its children: side by side (first left) or stacked (first on top).
enum class PaneAxis { horizontal, vertical };
std::string rawValue(PaneAxis axis);
std::optional<PaneAxis> paneAxisFromRawValue(std::string_view raw);

// The side of a target pane where a new pane goes.
enum class PaneEdge { leading, trailing, top, bottom };
inline constexpr PaneEdge allPaneEdges[] = {PaneEdge::leading, PaneEdge::trailing, PaneEdge::top, PaneEdge::bottom};

// A direction of focus movement.
enum class PaneDirection { left, right, up, down };
inline constexpr PaneDirection allPaneDirections[] = {PaneDirection::left, PaneDirection::right, PaneDirection::up,
                                                      PaneDirection::down};

// A pane tree that does not decode.
class PaneTreeDecodingError : public Error {
 public:
  using Error::Error;
};

struct PaneSplit;

// A binary tree of panes: a leaf names a pane by its session's id, an inner node is a split.
// Nodes never change once built; operations return new trees that may share subtrees.
// Every search, list and cycle walks the leaves in reading order (first subtree first).
class PaneNode {
 public:
  static PaneNode pane(const UUID& id) { return PaneNode(id); }
  static PaneNode split(PaneSplit split);

  // The leaf's id; none for a split.
  const UUID* paneID() const { return std::get_if<UUID>(&value_); }
  // The split; none for a leaf.
  const PaneSplit* splitNode() const;

  bool contains(const UUID& id) const;
  std::vector<UUID> paneIDs() const;
  std::size_t paneCount() const { return paneIDs().size(); }
  // The new pane beside the first leaf with the target id; none when the target is absent.
  std::optional<PaneNode> inserting(const UUID& newPane, const UUID& target, PaneEdge edge) const;
  // The sibling takes the parent split's place; none when the tree was that one pane.
  std::optional<PaneNode> removing(const UUID& id) const;
  // Every leaf of the old id gets the new one.
  PaneNode replacing(const UUID& oldID, const UUID& newID) const;
  // That split's ratio, clamped; the splits below it are not searched.
  PaneNode settingRatio(const UUID& splitID, double ratio) const;
  // The first `maximum` panes; none when `maximum` is below 1.
  std::optional<PaneNode> limited(long long maximum) const;
  // Every pane id mapped (in reading order) and every split given a fresh id; ratios copied.
  PaneNode mapPanes(const std::function<UUID(const UUID&)>& map) const;
  // The next or previous pane with wrap-around; none for an absent pane or fewer than two.
  std::optional<UUID> cycle(const UUID& from, bool forward) const;

  nlohmann::json toJSON() const;
  // Throws PaneTreeDecodingError (or nlohmann's type errors for values of the wrong type).
  static PaneNode fromJSON(const nlohmann::json& json);

  bool operator==(const PaneNode& other) const;

 private:
  explicit PaneNode(UUID id) : value_(id) {}
  explicit PaneNode(std::shared_ptr<const PaneSplit> split) : value_(std::move(split)) {}

  std::variant<UUID, std::shared_ptr<const PaneSplit>> value_;
};

struct PaneSplit {
  static constexpr double minimumRatio = 0.05;
  static constexpr double maximumRatio = 0.95;
  // Not finite gives 0.5; otherwise clamped into 0.05 to 0.95.
  static double clampedRatio(double ratio);

  // The ratio passes through `clampedRatio`.
  PaneSplit(UUID id, PaneAxis axis, double ratio, PaneNode first, PaneNode second);

  UUID id;
  PaneAxis axis;
  double ratio;
  PaneNode first;
  PaneNode second;

  bool operator==(const PaneSplit&) const = default;
};

}  // namespace cvl
