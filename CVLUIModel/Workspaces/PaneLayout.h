#pragma once

#include <map>
#include <optional>
#include <vector>

#include "CVLUIModel/Workspaces/PaneTree.h"

namespace cvl {

// An origin-and-size rectangle with y growing downward.
struct PaneRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // Taken on the rectangle with its width and height made non-negative.
  double minX() const { return width < 0 ? x + width : x; }
  double maxX() const { return width < 0 ? x : x + width; }
  double minY() const { return height < 0 ? y + height : y; }
  double maxY() const { return height < 0 ? y : y + height; }

  bool operator==(const PaneRect&) const = default;
};

// The strip between the two children of one split.
struct PaneDivider {
  UUID splitID;
  PaneAxis axis = PaneAxis::horizontal;
  PaneRect rect;
  PaneRect container;

  // The split's new ratio for a pointer at (x, y); the divider stays `minimumLength` from
  // either end of the container, and a container shorter than twice that holds it at 0.5.
  double ratio(double x, double y, double minimumLength) const;

  bool operator==(const PaneDivider&) const = default;
};

using PaneFrames = std::map<UUID, PaneRect>;

struct PanePartition {
  PaneRect first;
  PaneRect strip;
  PaneRect second;
};

// The split's first child gets its share of the length without the gap, rounded; the second
// child takes the rest.
PanePartition partition(const PaneSplit& split, const PaneRect& rect, double gap);
// Fills the frames; dividers, when given, are appended in pre-order.
void layout(const PaneNode& tree, const PaneRect& rect, double gap, PaneFrames& frames,
            std::vector<PaneDivider>* dividers = nullptr);
PaneFrames frames(const PaneNode& tree, const PaneRect& rect, double gap);
std::vector<PaneDivider> dividers(const PaneNode& tree, const PaneRect& rect, double gap);
// The nearest pane in that direction; at equal distance the one sharing the longer edge.
std::optional<UUID> neighbor(const PaneNode& tree, const UUID& pane, PaneDirection direction);

}  // namespace cvl
