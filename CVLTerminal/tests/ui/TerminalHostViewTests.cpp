/*
 * Checks how a host widget takes in a session's terminal view, keeps it filling the host above a
 * backdrop, and follows the theme and the activity of its window. Hosts are made through
 * TerminalSessionHost or built and configured by hand, and the tests then read the widget tree and
 * window attributes. One session and two top-level windows are shared by the fixture, so a
 * terminal can be seen moving from one host to another. Activation and focus arrive through the
 * event loop, so the tests pump events or spin before they look.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QChildEvent>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Session/TerminalSessionHost.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalHostView.h"
#include "CVLTerminal/View/TerminalSessionView.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"

namespace cvl {
namespace {

TerminalTheme translucent(double opacity, double blur) {
  auto theme = TerminalTheme::clearDark();
  theme.setBackgroundOpacity(opacity);
  theme.setBlur(blur);
  return theme;
}

// Counts the children added to a widget.
struct ChildCounter : QObject {
  int added = 0;
  // Returns false so that the event still reaches the watched widget. Reparenting a child away and
  // back also sends ChildAdded, so a terminal taken out and put in again is counted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) ++added;
    return false;
  }
};

class TerminalHostViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    session_ = std::make_shared<TerminalSession>("Host", translucent(0.8, 0), true);
  }
  // The windows go first, and their hosts with them, while the session still exists. Events left
  // over from the session then run before the executor is uninstalled. A window that a test has
  // already reset is null here, which reset() accepts.
  void TearDown() override {
    window_.reset();
    other_.reset();
    session_.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  // A shown, active window holding a new host for the session.
  TerminalHostView* hostInWindow(QWidget& window, bool managesWindow = true) {
    // The window is the host's parent and deletes it, so the returned pointer is good only while
    // that window lives.
    auto* host = TerminalSessionHost{session_, true, managesWindow}.makeView(&window);
    // The window has no layout, so the host gets its size by hand.
    host->resize(window.size());
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    return host;
  }

  std::shared_ptr<TerminalSession> session_;
  std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
  std::unique_ptr<QWidget> other_ = std::make_unique<QWidget>();
};

TEST_F(TerminalHostViewTest, HostsTheTerminalEdgeToEdgeAboveTheBackdrop) {
  window_->resize(500, 300);
  auto* host = hostInWindow(*window_);
  auto* terminal = CVLTerminalView::of(*session_);
  EXPECT_EQ(host->terminal(), terminal);
  EXPECT_EQ(terminal->parentWidget(), host);
  EXPECT_EQ(terminal->geometry(), host->rect());
  // Qt stacks siblings in child order, so the last child lies on top of the backdrop.
  EXPECT_EQ(host->children().indexOf(terminal), host->children().size() - 1);
  host->resize(320, 200);
  EXPECT_EQ(terminal->geometry(), QRect(0, 0, 320, 200));
  EXPECT_EQ(host->blurView()->geometry(), QRect(0, 0, 320, 200));
}

TEST_F(TerminalHostViewTest, ConfiguringAgainKeepsTheTerminalInPlace) {
  auto* host = hostInWindow(*window_);
  ChildCounter counter;
  // Installed after the host was made, so the terminal's first arrival is not counted.
  host->installEventFilter(&counter);
  TerminalSessionHost{session_, true, true}.updateView(*host);
  EXPECT_EQ(counter.added, 0);
  EXPECT_EQ(CVLTerminalView::of(*session_)->parentWidget(), host);
}

TEST_F(TerminalHostViewTest, ATerminalMovedToAnotherHostStaysThere) {
  auto* first = hostInWindow(*window_);
  auto* second = hostInWindow(*other_);
  EXPECT_EQ(CVLTerminalView::of(*session_)->parentWidget(), second);
  // The first host has already lost the terminal, so dismantling it must not pull the view out of
  // the second.
  TerminalSessionHost::dismantleView(*first);
  EXPECT_EQ(first->terminal(), nullptr);
  EXPECT_EQ(CVLTerminalView::of(*session_)->parentWidget(), second);
  // A host that goes away gives the terminal back instead of deleting it.
  QPointer<CVLTerminalView> terminal(CVLTerminalView::of(*session_));
  // Qt deletes children with their parent, so the QPointer stays set only if the host let go of
  // the terminal first.
  other_.reset();
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->parentWidget(), nullptr);
}

TEST_F(TerminalHostViewTest, BackdropFollowsTheThemesOpacityAndBlur) {
  struct Case {
    double opacity;
    double blur;
    bool shown;
    double alpha;
  };
  // The expected alpha is twice the blur: 0.3 gives 0.6 and 0.4 gives 0.8. An alpha of 0.0 marks a
  // row whose alpha is not compared.
  const Case cases[] = {
      {0.8, 0, true, 1.0},    // a translucent theme without blur gets 0.5, doubled
      {0.95, 0, false, 0.0},  // nearly opaque: no backdrop
      {0.8, 0.3, true, 0.6},
      {1.0, 0.4, false, 0.8},  // opaque: the window stays as it is
  };
  auto* host = hostInWindow(*window_);
  for (const auto& c : cases) {
    session_->setTheme(translucent(c.opacity, c.blur));
    host->configure(*session_, true, true);
    // isVisibleTo(host) asks about the backdrop's own visibility up to the host, whatever the
    // state of the window.
    EXPECT_EQ(host->blurView()->isVisibleTo(host), c.shown) << c.opacity << " " << c.blur;
    if (c.alpha > 0) {
      EXPECT_NEAR(host->blurAlpha(), c.alpha, 1e-9) << c.opacity << " " << c.blur;
    }
  }
  // The last row was opaque, yet the attribute is still set: a later theme does not take it back.
  EXPECT_TRUE(window_->testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(TerminalHostViewTest, AWindowAlreadyShownStaysOpaque) {
  // Its surface was made without alpha: the attribute would only leave its chrome unpainted.
  window_->resize(400, 300);
  window_->show();
  QCoreApplication::processEvents();
  // Without a native window already created, the test would not cover the case it is about.
  ASSERT_TRUE(window_->testAttribute(Qt::WA_WState_Created));
  auto* host = TerminalSessionHost{session_, true, true}.makeView(window_.get());
  // Qt keeps a child added to a visible parent hidden until it is shown explicitly.
  host->show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(host->blurView()->isVisibleTo(host)) << "the backdrop still follows the theme";
}

TEST_F(TerminalHostViewTest, WithoutWindowManagementTheWindowIsLeftAlone) {
  auto* host = hostInWindow(*window_, false);
  EXPECT_FALSE(host->blurView()->isVisibleTo(host));
  EXPECT_FALSE(window_->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(host->observedWindow(), nullptr);
  EXPECT_FALSE(host->onWindowActiveChange);
  QApplication::setActiveWindow(other_.get());
  other_->show();
  QApplication::setActiveWindow(other_.get());
  QCoreApplication::processEvents();
  // The session counts as active from the start. With no observed window nothing lowers that flag,
  // although another window is active by now.
  EXPECT_TRUE(session_->isWindowActive());
}

TEST_F(TerminalHostViewTest, FollowsWhetherItsWindowIsActive) {
  auto* host = hostInWindow(*window_);
  ASSERT_EQ(host->observedWindow(), window_.get());
  ASSERT_TRUE(spinUntil([&] { return session_->isWindowActive(); }));
  EXPECT_TRUE(host->blurView()->isVisibleTo(host));

  other_->show();
  QApplication::setActiveWindow(other_.get());
  ASSERT_TRUE(spinUntil([&] { return !session_->isWindowActive(); }));
  EXPECT_FALSE(host->blurView()->isVisibleTo(host));
  // While the window is inactive the view is drawn opaque, whatever the theme's 0.8 says; the
  // theme's value returns with activation below.
  EXPECT_DOUBLE_EQ(CVLTerminalView::of(*session_)->backgroundOpacity(), 1.0);

  QApplication::setActiveWindow(window_.get());
  ASSERT_TRUE(spinUntil([&] { return session_->isWindowActive(); }));
  EXPECT_TRUE(host->blurView()->isVisibleTo(host));
  EXPECT_DOUBLE_EQ(CVLTerminalView::of(*session_)->backgroundOpacity(), 0.8);
}

TEST_F(TerminalHostViewTest, FocusesTheTerminalOnceItIsInAWindow) {
  hostInWindow(*window_);
  // focusWidget() is the window's own record of its focused child, so this holds even if the
  // window system has not made the window active.
  EXPECT_TRUE(spinUntil([&] { return window_->focusWidget() == CVLTerminalView::of(*session_); }));
}

TEST_F(TerminalHostViewTest, NoFocusWhenTheTerminalMovedAwayMeanwhile) {
  // Built by hand because hostInWindow() processes events, which would run the deferred focus
  // before the terminal could move away.
  auto* host = new TerminalHostView(window_.get());
  host->configure(*session_, true, true);
  // Moved to another window before the deferred focus runs.
  auto* elsewhere = TerminalSessionHost{session_, false, false}.makeView(other_.get());
  window_->show();
  other_->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(elsewhere->terminal(), CVLTerminalView::of(*session_));
  EXPECT_NE(window_->focusWidget(), CVLTerminalView::of(*session_));
}

TEST_F(TerminalHostViewTest, SessionViewClosesTheSessionWhenItDisappears) {
  auto view = std::make_unique<TerminalSessionView>(session_);
  EXPECT_EQ(view->hostView()->terminal(), CVLTerminalView::of(*session_));
  view.reset();
  // The view was never shown, so its destruction does not count as disappearing and the session
  // can be hosted again.
  EXPECT_EQ(session_->state(), TerminalSession::State::connecting());

  view = std::make_unique<TerminalSessionView>(session_);
  view->show();
  QCoreApplication::processEvents();
  view->hide();
  // Hiding a view that was shown ends the session at once, before the view is destroyed.
  EXPECT_EQ(session_->state(), TerminalSession::State::ended());
  QPointer<CVLTerminalView> terminal(CVLTerminalView::of(*session_));
  view.reset();
  EXPECT_TRUE(terminal);
}

}  // namespace
}  // namespace cvl
