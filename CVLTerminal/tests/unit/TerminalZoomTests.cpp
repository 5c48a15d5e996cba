/*
 * Pins how a pinch becomes a font size: the start size times the scale, rounded to a whole number
 * and held between 8 and 32. clamp applies the same range but keeps fractions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CVLTerminal/View/TerminalZoom.h"

namespace cvl {
namespace {

TEST(TerminalZoom, PinchSizes) {
  EXPECT_EQ(TerminalZoom::pinchSize(12, 1.5), 18);
  // 12.48 rounds down to 12, while 12.5004 in the next line rounds up to 13.
  EXPECT_EQ(TerminalZoom::pinchSize(12, 1.04), 12);
  EXPECT_EQ(TerminalZoom::pinchSize(12, 1.0417), 13);
  EXPECT_EQ(TerminalZoom::pinchSize(30, 1.2), 32);
  EXPECT_EQ(TerminalZoom::pinchSize(12, 0.5), 8);
  // A scale that is zero, negative or NaN is ignored and the start size is only clamped, so 40
  // gives 32.
  EXPECT_EQ(TerminalZoom::pinchSize(12, 0), 12);
  EXPECT_EQ(TerminalZoom::pinchSize(40, -1), 32);
  EXPECT_EQ(TerminalZoom::pinchSize(INFINITY, 1), 8);
  EXPECT_EQ(TerminalZoom::pinchSize(12, NAN), 12);
}

TEST(TerminalZoom, Clamp) {
  EXPECT_EQ(TerminalZoom::clamp(40), 32);
  EXPECT_EQ(TerminalZoom::clamp(5), 8);
  // Infinity does not go to the upper end: any size that is not finite gives 8.
  EXPECT_EQ(TerminalZoom::clamp(NAN), 8);
  EXPECT_EQ(TerminalZoom::clamp(INFINITY), 8);
  EXPECT_EQ(TerminalZoom::clamp(14.5), 14.5);
}

}  // namespace
}  // namespace cvl
