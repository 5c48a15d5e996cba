#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CVLTerminal/View/TerminalEngineView.h"

namespace {

using namespace cvl;

// The terminals painted in each repaint of one window.
class RepaintCounter final : public QObject {
 public:
  explicit RepaintCounter(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~RepaintCounter() override { qApp->removeEventFilter(this); }

  std::vector<int> terminalsPerRepaint{0};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && watched == &window_) terminalsPerRepaint.push_back(0);
    if (event->type() == QEvent::Paint && watched->inherits("cvl::TerminalEngineView"))
      ++terminalsPerRepaint.back();
    return false;
  }

 private:
  QWidget& window_;
};

// A window of terminals none of which can take the keyboard focus.
struct UnfocusedTerminals {
  explicit UnfocusedTerminals(int count) {
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < count; ++i) {
      auto* view = new TerminalEngineView;
      view->setFocusPolicy(Qt::NoFocus);
      grid->addWidget(view, i / 4, i % 4);
      views.push_back(view);
    }
    window.resize(1600, 200 * (count + 3) / 4);
    window.show();
    QApplication::processEvents();
  }

  static void feed(TerminalEngineView& view, const std::string& text) {
    view.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  static std::string screenful(int round) {
    std::string text;
    for (int line = 0; line < 100; ++line)
      text += "round " + std::to_string(round) + " line " + std::to_string(line) + "\r\n";
    return text;
  }
  // Every visible view shows all it was fed, within a few seconds.
  bool waitUntilAllPainted() const {
    for (int i = 0; i < 500 && !allPainted(); ++i) QTest::qWait(10);
    return allPainted();
  }
  bool allPainted() const {
    return std::all_of(views.begin(), views.end(), [](TerminalEngineView* view) {
      return !view->isVisible() || view->pendingRepaintRegion().isEmpty();
    });
  }

  QWidget window;
  std::vector<TerminalEngineView*> views;
};

// Many flooding terminals without the focus never all paint in one repaint of their window, even
// when their output comes in one long turn of the event loop, and each of them still comes to show
// its last output.
TEST(TerminalEngineViewPaintSharing, FloodingUnfocusedTerminalsShareOutTheRepaintsOfTheirWindow) {
  UnfocusedTerminals terminals(16);
  RepaintCounter counter(terminals.window);
  for (int round = 0; round < 12; ++round) {
    for (auto* view : terminals.views) {
      UnfocusedTerminals::feed(*view, UnfocusedTerminals::screenful(round));
      // Each round is one turn of the event loop longer than a frame.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QTest::qWait(2);
  }
  ASSERT_TRUE(terminals.waitUntilAllPainted());
  const auto& repaints = counter.terminalsPerRepaint;
  EXPECT_LE(*std::max_element(repaints.begin(), repaints.end()), 4);
  for (auto* view : terminals.views)
    EXPECT_NE(view->bufferText().find("round 11 line 99"), std::string::npos);
}

// Terminals that asked for a paint and were hidden before it hold no share for good: the others
// go on painting.
TEST(TerminalEngineViewPaintSharing, TerminalsHiddenBeforeTheirPaintLeaveTheOthersPainting) {
  UnfocusedTerminals terminals(8);
  QTest::qWait(60);
  for (int i = 0; i < 4; ++i) {
    UnfocusedTerminals::feed(*terminals.views[i], UnfocusedTerminals::screenful(0));
    terminals.views[i]->hide();
  }
  for (int round = 0; round < 5; ++round) {
    for (int i = 4; i < 8; ++i)
      UnfocusedTerminals::feed(*terminals.views[i], UnfocusedTerminals::screenful(round));
    QTest::qWait(10);
  }
  ASSERT_TRUE(terminals.waitUntilAllPainted());
}

}  // namespace
