#include <gtest/gtest.h>

#include <cmath>

#include "CVLTerminal/View/ArrowDragTracker.h"

namespace cvl {
namespace {

using K = TerminalSpecialKey;

TEST(ArrowDragTracker, CellSizeSteps) {
  const auto tracker = ArrowDragTracker::fromCellSize(7, 14);
  EXPECT_EQ(tracker.stepX, 12);
  EXPECT_EQ(tracker.stepY, 24);
  EXPECT_TRUE(tracker.locksAxis);
  EXPECT_EQ(tracker.lockDistance, 10);
  EXPECT_EQ(tracker.flickVelocity, 500);
  EXPECT_EQ(ArrowDragTracker(0, -3, false, 0, 0).stepX, 1);
}

TEST(ArrowDragTracker, LockedDragChoosesOneAxis) {
  auto tracker = ArrowDragTracker::fromCellSize(7, 14);
  EXPECT_TRUE(tracker.update(8, 3).empty());
  EXPECT_EQ(tracker.update(30, 5), (std::vector<K>{K::right, K::right}));
  EXPECT_EQ(tracker.update(20, 40), (std::vector<K>{K::left}));
  EXPECT_TRUE(tracker.update(NAN, 0).empty());
}

TEST(ArrowDragTracker, UnlockedDragSendsBothAxes) {
  ArrowDragTracker tracker(12, 24, false, 10, 500);
  EXPECT_EQ(tracker.update(-25, 50), (std::vector<K>{K::left, K::left, K::down, K::down}));
}

TEST(ArrowDragTracker, FlickAtTheEnd) {
  ArrowDragTracker flick(12, 24, true, 10, 500);
  EXPECT_EQ(flick.finish(0, 0, -600, 100), (std::vector<K>{K::left}));
  ArrowDragTracker slow(12, 24, true, 10, 500);
  EXPECT_TRUE(slow.finish(0, 0, 300, 0).empty());
  ArrowDragTracker up(12, 24, true, 10, 500);
  EXPECT_EQ(up.finish(0, 0, 0, -900), (std::vector<K>{K::up}));
  // A drag whose axis was chosen horizontal ignores a vertical flick.
  ArrowDragTracker locked(12, 24, true, 10, 500);
  locked.update(11, 0);
  EXPECT_TRUE(locked.finish(11, 0, 0, 900).empty());
}

}  // namespace
}  // namespace cvl
