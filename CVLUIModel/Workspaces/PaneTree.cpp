/*
 * Implements the immutable pane tree and its JSON form. Every edit is a recursion that returns a
 * new tree: leaves decide what happens, and splits are rebuilt around the results while unchanged
 * subtrees can be shared through their pointers. A node holds either a pane id or a split, so code
 * that has ruled out paneID() dereferences splitNode() without another check.
 */
#include "CVLUIModel/Workspaces/PaneTree.h"

#include <algorithm>
#include <cmath>

namespace cvl {

// These words are stored in the JSON and read back by paneAxisFromRawValue(), so both functions
// must change together.
std::string rawValue(PaneAxis axis) { return axis == PaneAxis::horizontal ? "horizontal" : "vertical"; }

std::optional<PaneAxis> paneAxisFromRawValue(std::string_view raw) {
  if (raw == "horizontal") return PaneAxis::horizontal;
  if (raw == "vertical") return PaneAxis::vertical;
  return std::nullopt;
}

double PaneSplit::clampedRatio(double ratio) {
  // Tested first because std::clamp would let NaN through. Infinity also becomes 0.5, not 0.95.
  if (!std::isfinite(ratio)) return 0.5;
  return std::clamp(ratio, minimumRatio, maximumRatio);
}

PaneSplit::PaneSplit(UUID id, PaneAxis axis, double ratio, PaneNode first, PaneNode second)
    : id(id), axis(axis), ratio(clampedRatio(ratio)), first(std::move(first)), second(std::move(second)) {}

PaneNode PaneNode::split(PaneSplit split) { return PaneNode(std::make_shared<const PaneSplit>(std::move(split))); }

const PaneSplit* PaneNode::splitNode() const {
  const auto* split = std::get_if<std::shared_ptr<const PaneSplit>>(&value_);
  return split ? split->get() : nullptr;
}

// Splits compare by value all the way down, including their ids and ratios. Two trees with the
// same panes in the same places still differ when their split ids do.
bool PaneNode::operator==(const PaneNode& other) const {
  if (const auto* id = paneID()) return other.paneID() && *id == *other.paneID();
  return other.splitNode() && *splitNode() == *other.splitNode();
}

bool PaneNode::contains(const UUID& id) const {
  if (const auto* own = paneID()) return *own == id;
  return splitNode()->first.contains(id) || splitNode()->second.contains(id);
}

std::vector<UUID> PaneNode::paneIDs() const {
  std::vector<UUID> ids;
  // A std::function rather than a plain lambda, so that the walk can call itself by name.
  std::function<void(const PaneNode&)> walk = [&](const PaneNode& node) {
    if (const auto* id = node.paneID()) {
      ids.push_back(*id);
    } else {
      walk(node.splitNode()->first);
      walk(node.splitNode()->second);
    }
  };
  walk(*this);
  return ids;
}

namespace {

// Keeps the split's id, axis and ratio, so a divider remains addressable by its split id after an
// edit below it.
PaneNode withChildren(const PaneSplit& split, PaneNode first, PaneNode second) {
  PaneSplit copy = split;
  copy.first = std::move(first);
  copy.second = std::move(second);
  return PaneNode::split(std::move(copy));
}

}  // namespace

std::optional<PaneNode> PaneNode::inserting(const UUID& newPane, const UUID& target, PaneEdge edge) const {
  if (const auto* id = paneID()) {
    if (*id != target) return std::nullopt;
    // Dropping on the trailing edge gives a horizontal split with the target first; dropping on
    // the top edge gives a vertical split with the new pane first.
    const auto axis = edge == PaneEdge::leading || edge == PaneEdge::trailing ? PaneAxis::horizontal : PaneAxis::vertical;
    const bool newFirst = edge == PaneEdge::leading || edge == PaneEdge::top;
    auto added = PaneNode::pane(newPane);
    return PaneNode::split(PaneSplit(UUID(), axis, 0.5, newFirst ? added : *this, newFirst ? *this : added));
  }
  const auto& split = *splitNode();
  // The second subtree is tried only when the first has no target, so at most one leaf receives
  // the new pane.
  if (auto first = split.first.inserting(newPane, target, edge)) return withChildren(split, std::move(*first), split.second);
  if (auto second = split.second.inserting(newPane, target, edge))
    return withChildren(split, split.first, std::move(*second));
  return std::nullopt;
}

// An empty result means that this whole subtree is gone, which tells the parent to return the
// other child in its own place. An absent id yields an equal tree.
std::optional<PaneNode> PaneNode::removing(const UUID& id) const {
  if (const auto* own = paneID()) {
    if (*own == id) return std::nullopt;
    return *this;
  }
  const auto& split = *splitNode();
  auto first = split.first.removing(id);
  // The second subtree is handed back unsearched, which relies on a pane id occurring once in the
  // tree.
  if (!first) return split.second;
  auto second = split.second.removing(id);
  if (!second) return split.first;
  return withChildren(split, std::move(*first), std::move(*second));
}

PaneNode PaneNode::replacing(const UUID& oldID, const UUID& newID) const {
  if (const auto* own = paneID()) return *own == oldID ? PaneNode::pane(newID) : *this;
  const auto& split = *splitNode();
  return withChildren(split, split.first.replacing(oldID, newID), split.second.replacing(oldID, newID));
}

PaneNode PaneNode::settingRatio(const UUID& splitID, double ratio) const {
  if (paneID()) return *this;
  const auto& split = *splitNode();
  if (split.id == splitID) {
    PaneSplit copy = split;
    copy.ratio = PaneSplit::clampedRatio(ratio);
    return PaneNode::split(std::move(copy));
  }
  // An unknown split id rebuilds an equal tree, which callers can detect by comparing.
  return withChildren(split, split.first.settingRatio(splitID, ratio), split.second.settingRatio(splitID, ratio));
}

std::optional<PaneNode> PaneNode::limited(long long maximum) const {
  if (maximum < 1) return std::nullopt;
  const auto ids = paneIDs();
  std::optional<PaneNode> tree = *this;
  // Leaves past the limit are removed one by one: with five panes and a maximum of 3, ids[3] and
  // ids[4] go. Each removal collapses a split, and the remaining splits keep their ratios.
  for (std::size_t index = static_cast<std::size_t>(maximum); index < ids.size() && tree; ++index)
    tree = tree->removing(ids[index]);
  return tree;
}

PaneNode PaneNode::mapPanes(const std::function<UUID(const UUID&)>& map) const {
  if (const auto* own = paneID()) return PaneNode::pane(map(*own));
  const auto& split = *splitNode();
  // Two separate statements fix the order of the calls to `map`; as constructor arguments they
  // could run in either order and break the reading order.
  auto first = split.first.mapPanes(map);
  auto second = split.second.mapPanes(map);
  PaneSplit copy(UUID(), split.axis, 0.5, std::move(first), std::move(second));
  // Set after construction so the ratio is copied exactly, without passing through the clamp.
  copy.ratio = split.ratio;
  return PaneNode::split(std::move(copy));
}

std::optional<UUID> PaneNode::cycle(const UUID& from, bool forward) const {
  const auto ids = paneIDs();
  const auto found = std::find(ids.begin(), ids.end(), from);
  if (found == ids.end() || ids.size() < 2) return std::nullopt;
  const auto count = ids.size();
  const auto index = static_cast<std::size_t>(found - ids.begin());
  // Going back is a step of count - 1, which avoids unsigned underflow: from index 0 of 3, (0 + 2)
  // % 3 gives 2.
  const auto step = forward ? 1 : count - 1;
  return ids[(index + step) % count];
}

// A leaf becomes an object with the key "pane", a split one with the key "split" whose children
// nest in the same form. fromJSON() depends on these exact keys.
nlohmann::json PaneNode::toJSON() const {
  if (const auto* id = paneID()) return {{"pane", id->uuidString()}};
  const auto& split = *splitNode();
  return {{"split",
           {{"id", split.id.uuidString()},
            {"axis", rawValue(split.axis)},
            {"ratio", split.ratio},
            {"first", split.first.toJSON()},
            {"second", split.second.toJSON()}}}};
}

namespace {

UUID decodeUUID(const nlohmann::json& json) {
  auto id = UUID::fromString(json.get<std::string>());
  if (!id) throw PaneTreeDecodingError("Not a valid UUID");
  return *id;
}

}  // namespace

PaneNode PaneNode::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) throw PaneTreeDecodingError("Expected a pane node object");
  // A null value counts as absent, and "pane" wins when both keys hold a value.
  if (const auto pane = json.find("pane"); pane != json.end() && !pane->is_null()) return PaneNode::pane(decodeUUID(*pane));
  if (const auto split = json.find("split"); split != json.end() && !split->is_null()) {
    if (!split->is_object()) throw PaneTreeDecodingError("Expected a split object");
    // at() throws nlohmann's out_of_range error when a key is missing.
    const auto id = decodeUUID(split->at("id"));
    const auto axis = paneAxisFromRawValue(split->at("axis").get<std::string>());
    if (!axis) throw PaneTreeDecodingError("Unknown pane axis");
    const auto& ratio = split->at("ratio");
    if (!ratio.is_number()) throw PaneTreeDecodingError("Expected a number for the ratio");
    // The constructor clamps the stored ratio, so 0.99 in the file loads as 0.95.
    return PaneNode::split(PaneSplit(id, *axis, ratio.get<double>(), fromJSON(split->at("first")),
                                     fromJSON(split->at("second"))));
  }
  throw PaneTreeDecodingError("Pane node without pane or split");
}

}  // namespace cvl
