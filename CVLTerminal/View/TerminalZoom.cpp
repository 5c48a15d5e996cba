/*
 * Keeps terminal font sizes finite and within 8 to 32, whatever a pinch supplies.
 */
#include "CVLTerminal/View/TerminalZoom.h"

#include <algorithm>
#include <cmath>

namespace cvl {

double TerminalZoom::clamp(double size) {
  if (!std::isfinite(size)) return fontSizeRange.lowerBound;
  return std::clamp(size, fontSizeRange.lowerBound, fontSizeRange.upperBound);
}

double TerminalZoom::pinchSize(double base, double scale) {
  if (!std::isfinite(base)) return fontSizeRange.lowerBound;
  if (!std::isfinite(scale) || !(scale > 0)) return clamp(base);
  // Rounds to whole sizes before clamping: 13 at scale 1.1 gives 14.3, so 14; 20 at scale 2 gives
  // 40, so 32.
  const double product = std::round(base * scale);
  if (!std::isfinite(product)) return fontSizeRange.lowerBound;
  return clamp(product);
}

}  // namespace cvl
