/*
 * Sends wheel events to a combo box and a spin box inside a scroll area and checks who takes them.
 * Without focus the pickers keep their values and the page scrolls; with focus the combo box
 * changes. Each test builds its own Page, which installs the guard again, so repeated installs in
 * one process have to work.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "CVLUI/Widgets/ScrollWheelGuard.h"

namespace cvl {
namespace {

// Sends one notch downwards, an angle of -120, to the middle of the widget. sendEvent() delivers
// at once, so the result can be checked straight after.
void turnWheelOver(QWidget* widget) {
  const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

// A settings-like page: pickers in a form taller than its scroll area.
struct Page {
  Page() {
    ScrollWheelGuard::install();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    combo = new QComboBox;
    combo->addItems({"Theme font", "Mono", "Sans"});
    spin = new QSpinBox;
    spin->setValue(5);
    layout->addWidget(combo);
    layout->addWidget(spin);
    // The spacing makes the content far taller than the 200 pixel area, which gives the scroll bar
    // room to move. The layout is filled before setWidget(), which also passes ownership of the
    // content and both pickers to the area.
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
  }
  QScrollArea area;
  QComboBox* combo;
  QSpinBox* spin;
};

TEST(ScrollWheelGuard, TheWheelOverAnUnfocusedPickerScrollsThePage) {
  Page page;
  turnWheelOver(page.combo);
  turnWheelOver(page.spin);
  EXPECT_EQ(page.combo->currentIndex(), 0);
  EXPECT_EQ(page.spin->value(), 5);
  EXPECT_GT(page.area.verticalScrollBar()->value(), 0);
  // A real wheel would first give a wheel-focus widget the focus.
  EXPECT_EQ(page.combo->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(page.spin->focusPolicy(), Qt::StrongFocus);
}

TEST(ScrollWheelGuard, AFocusedPickerStillTakesTheWheel) {
  Page page;
  page.area.activateWindow();
  // Keyboard focus takes effect only in an active window, so setFocus() has to wait for
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page.area));
  page.combo->setFocus();
  ASSERT_TRUE(page.combo->hasFocus());
  turnWheelOver(page.combo);
  EXPECT_EQ(page.combo->currentIndex(), 1);
}

}  // namespace
}  // namespace cvl
