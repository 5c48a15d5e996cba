/*
 * Converts a drag's total translation into whole steps and emits only the difference from the
 * steps already sent. With axis locking on, nothing is sent until the drag passes lockDistance,
 * and the axis then chosen stays for the tracker's life. A drag that ends without net steps can
 * still count as a flick.
 */
#include "CVLTerminal/View/ArrowDragTracker.h"

#include <algorithm>
#include <cmath>

namespace cvl {

namespace {

void appendPresses(std::vector<TerminalSpecialKey>& out, int delta, TerminalSpecialKey positive,
                   TerminalSpecialKey negative) {
  const TerminalSpecialKey key = delta > 0 ? positive : negative;
  for (int i = 0; i < std::abs(delta); ++i) out.push_back(key);
}

}  // namespace

ArrowDragTracker::ArrowDragTracker(double stepX, double stepY, bool locksAxis, double lockDistance,
                                   double flickVelocity)
    : stepX(std::max(1.0, stepX)),
      stepY(std::max(1.0, stepY)),
      locksAxis(locksAxis),
      lockDistance(lockDistance),
      flickVelocity(flickVelocity) {}

ArrowDragTracker ArrowDragTracker::fromCellSize(double width, double height) {
  return ArrowDragTracker(std::max(12.0, width), std::max(24.0, 1.5 * height), true, 10, 500);
}

std::vector<TerminalSpecialKey> ArrowDragTracker::update(double x, double y) {
  std::vector<TerminalSpecialKey> presses;
  if (!std::isfinite(x) || !std::isfinite(y)) return presses;
  if (locksAxis && !axis) {
    if (std::max(std::abs(x), std::abs(y)) < lockDistance) return presses;
    axis = std::abs(x) >= std::abs(y) ? Axis::horizontal : Axis::vertical;
  }
  if (axis != Axis::vertical) {
    // With a step of 12, x = 30 sends two rights; moving back to x = 10 then gives target 0 and
    // sends two lefts.
    const int target = static_cast<int>(std::trunc(x / stepX));
    appendPresses(presses, target - sentX, TerminalSpecialKey::right, TerminalSpecialKey::left);
    sentX = target;
  }
  // Without locking the axis stays empty and differs from both values, so both blocks run.
  if (axis != Axis::horizontal) {
    const int target = static_cast<int>(std::trunc(y / stepY));
    appendPresses(presses, target - sentY, TerminalSpecialKey::down, TerminalSpecialKey::up);
    sentY = target;
  }
  return presses;
}

std::vector<TerminalSpecialKey> ArrowDragTracker::finish(double x, double y, double vx, double vy) {
  auto presses = update(x, y);
  if (!presses.empty() || sentX != 0 || sentY != 0) return presses;
  const bool horizontal = std::abs(vx) >= std::abs(vy);
  const double speed = horizontal ? std::abs(vx) : std::abs(vy);
  // Written as a negation so that a NaN speed is refused.
  if (!(speed >= flickVelocity)) return {};
  const Axis dominant = horizontal ? Axis::horizontal : Axis::vertical;
  if (locksAxis && axis && *axis != dominant) return {};
  if (horizontal) return {vx > 0 ? TerminalSpecialKey::right : TerminalSpecialKey::left};
  return {vy > 0 ? TerminalSpecialKey::down : TerminalSpecialKey::up};
}

}  // namespace cvl
