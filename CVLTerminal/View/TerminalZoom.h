#pragma once

namespace cvl {

// The range of terminal font sizes and the size a pinch asks for.
namespace TerminalZoom {

struct FontSizeRange {
  double lowerBound;
  double upperBound;
};

inline constexpr FontSizeRange fontSizeRange{8, 32};

double clamp(double size);

double pinchSize(double base, double scale);

}  // namespace TerminalZoom

}  // namespace cvl
