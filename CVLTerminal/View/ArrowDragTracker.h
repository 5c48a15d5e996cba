#pragma once

#include <optional>
#include <vector>

#include "CVLTerminal/View/TerminalInput.h"

namespace cvl {

// Turns the translation and velocity of one drag into arrow-key presses.
struct ArrowDragTracker {
  enum class Axis { horizontal, vertical };

  ArrowDragTracker(double stepX, double stepY, bool locksAxis, double lockDistance, double flickVelocity);

  static ArrowDragTracker fromCellSize(double width, double height);

  // Presses to send now for a drag that has moved (x, y) points from its start.
  std::vector<TerminalSpecialKey> update(double translationX, double translationY);

  // Presses to send when the drag ends.
  std::vector<TerminalSpecialKey> finish(double translationX, double translationY, double velocityX,
                                         double velocityY);

  const double stepX;
  const double stepY;
  const bool locksAxis;
  const double lockDistance;
  const double flickVelocity;
  std::optional<Axis> axis;
  int sentX = 0;
  int sentY = 0;
};

}  // namespace cvl
