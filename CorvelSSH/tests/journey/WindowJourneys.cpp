/*
 * Checks that the main window's frame and maximized state survive relaunch(). The steps build on
 * each other: a normal frame, the maximized state over that frame, then a position far off the
 * screens.
 */
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

using WindowJourney = Journey;

TEST_F(WindowJourney, TheWindowsFrameAndMaximizedStateComeBackAfterARestart) {
  window().setGeometry(QRect(40, 50, 900, 600));
  idle(std::chrono::milliseconds(100));
  // Read back rather than taken from the request, since the window system may adjust the 900x600
  // asked for.
  const QRect placed = window().geometry();
  relaunch();
  EXPECT_EQ(window().geometry(), placed);
  EXPECT_FALSE(window().isMaximized());

  window().showMaximized();
  idle(std::chrono::milliseconds(100));
  relaunch();
  EXPECT_TRUE(window().isMaximized());
  window().showNormal();
  idle(std::chrono::milliseconds(100));
  // Leaving the maximized state must give back the size recorded before the first relaunch.
  EXPECT_EQ(window().geometry().size(), placed.size()) << "the frame under the maximized one was lost";

  // Placed on a screen that is gone: it opens where it can be seen.
  window().move(20000, 20000);
  idle(std::chrono::milliseconds(100));
  relaunch();
  bool visible = false;
  for (auto* screen : QGuiApplication::screens())
    visible = visible || screen->availableGeometry().intersects(window().frameGeometry());
  EXPECT_TRUE(visible) << window().frameGeometry().x() << "," << window().frameGeometry().y();
}

}  // namespace
}  // namespace cvl::testing
