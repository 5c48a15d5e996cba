/*
 * Turns a pane tree into rectangles and answers pointer and focus questions about them.
 * partition() cuts one rectangle in two, layout() applies it recursively down the tree, and
 * frames() and dividers() each keep one half of what layout() produces. neighbor() runs the same
 * layout on an imaginary square, so focus follows the geometry on screen.
 */
#include "CVLUIModel/Workspaces/PaneLayout.h"

#include <algorithm>
#include <cmath>

namespace cvl {

// Rounding only the first length and measuring the second child back from the far edge leaves no
// stray pixel. Width 100, gap 5 and ratio 0.5 give 95 available, 47.5 rounded to 48, a strip from
// 48 to 53 and 47 for the second child.
PanePartition partition(const PaneSplit& split, const PaneRect& rect, double gap) {
  if (split.axis == PaneAxis::vertical) {
    const double available = std::max(0.0, rect.height - gap);
    const double firstLength = std::round(available * split.ratio);
    const double secondY = rect.minY() + firstLength + gap;
    return {{rect.minX(), rect.minY(), rect.width, firstLength},
            {rect.minX(), rect.minY() + firstLength, rect.width, gap},
            {rect.minX(), secondY, rect.width, std::max(0.0, rect.maxY() - secondY)}};
  }
  const double available = std::max(0.0, rect.width - gap);
  const double firstLength = std::round(available * split.ratio);
  const double secondX = rect.minX() + firstLength + gap;
  return {{rect.minX(), rect.minY(), firstLength, rect.height},
          {rect.minX() + firstLength, rect.minY(), gap, rect.height},
          {secondX, rect.minY(), std::max(0.0, rect.maxX() - secondX), rect.height}};
}

void layout(const PaneNode& tree, const PaneRect& rect, double gap, PaneFrames& frames,
            std::vector<PaneDivider>* dividers) {
  if (const auto* id = tree.paneID()) {
    frames[*id] = rect;
    return;
  }
  const auto& split = *tree.splitNode();
  const auto parts = partition(split, rect, gap);
  // Appended before the recursion, so an outer divider precedes those nested inside it.
  if (dividers) dividers->push_back({split.id, split.axis, parts.strip, rect});
  layout(split.first, parts.first, gap, frames, dividers);
  layout(split.second, parts.second, gap, frames, dividers);
}

PaneFrames frames(const PaneNode& tree, const PaneRect& rect, double gap) {
  PaneFrames result;
  layout(tree, rect, gap, result);
  return result;
}

std::vector<PaneDivider> dividers(const PaneNode& tree, const PaneRect& rect, double gap) {
  PaneFrames ignored;
  std::vector<PaneDivider> result;
  layout(tree, rect, gap, ignored, &result);
  return result;
}

double PaneDivider::ratio(double x, double y, double minimumLength) const {
  const bool alongX = axis == PaneAxis::horizontal;
  const double position = alongX ? x : y;
  const double origin = alongX ? container.minX() : container.minY();
  const double length = alongX ? container.width : container.height;
  // Written as a negation so that a NaN length also ends here, before the divisions.
  if (!(length > 0)) return 0.5;
  // With a minimum of 100, a container of 400 allows 0.25 to 0.75. One of 150 would give 0.67,
  // which the cap turns into 0.5, so both bounds meet there.
  const double floor = std::min(0.5, minimumLength / length);
  const double raw = (position - origin) / length;
  return PaneSplit::clampedRatio(std::min(1 - floor, std::max(floor, raw)));
}

std::optional<UUID> neighbor(const PaneNode& tree, const UUID& pane, PaneDirection direction) {
  // A fixed square without gaps makes the answer independent of the window's size.
  const auto map = frames(tree, {0, 0, 10000, 10000}, 0);
  const auto source = map.find(pane);
  if (source == map.end()) return std::nullopt;
  const PaneRect& s = source->second;
  struct Best {
    UUID id;
    double gap;
    double overlap;
  };
  std::optional<Best> best;
  for (const auto& id : tree.paneIDs()) {
    if (id == pane) continue;
    const auto candidate = map.find(id);
    if (candidate == map.end()) continue;
    const PaneRect& c = candidate->second;
    const double vertical = std::min(s.maxY(), c.maxY()) - std::max(s.minY(), c.minY());
    const double horizontal = std::min(s.maxX(), c.maxX()) - std::max(s.minX(), c.minX());
    double gap = 0;
    double overlap = 0;
    switch (direction) {
      case PaneDirection::left: gap = s.minX() - c.maxX(), overlap = vertical; break;
      case PaneDirection::right: gap = c.minX() - s.maxX(), overlap = vertical; break;
      case PaneDirection::up: gap = s.minY() - c.maxY(), overlap = horizontal; break;
      case PaneDirection::down: gap = c.minY() - s.maxY(), overlap = horizontal; break;
    }
    // Half a unit of tolerance absorbs inexact edges. Panes that meet only at a corner have no
    // overlap and are not neighbours.
    if (!(gap >= -0.5 && overlap > 0.5)) continue;
    // From a full-height left pane towards a right column split 3000 to 7000, both gaps are 0 and
    // the lower pane wins by overlap. On a full tie the earlier pane in reading order stays.
    if (!best || gap < best->gap - 0.5 || (std::abs(gap - best->gap) <= 0.5 && overlap > best->overlap))
      best = Best{id, gap, overlap};
  }
  if (!best) return std::nullopt;
  return best->id;
}

}  // namespace cvl
