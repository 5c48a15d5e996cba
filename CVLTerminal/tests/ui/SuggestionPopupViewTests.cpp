#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "CVLTerminal/View/SuggestionPopupView.h"

namespace cvl {
namespace {

QFont terminalFont() {
  QFont font("monospace");
  font.setPointSizeF(12);
  return font;
}

TEST(SuggestionPopupView, NarrowViewKeepsThePopupInside) {
  SuggestionPopupView popup;
  popup.display(QString(60, 'x'), "xx", 0, terminalFont(), Qt::white, Qt::black);
  popup.place(QRectF(50, 20, 8, 16), QRectF(0, 0, 100, 200), true);
  EXPECT_EQ(popup.geometry().width(), 92);
  EXPECT_EQ(popup.geometry().x(), 4);
  EXPECT_EQ(popup.geometry().y(), 38) << "below the caret line, 2 points away";
}

TEST(SuggestionPopupView, GoesAboveTheCaretWhenBelowDoesNotFit) {
  SuggestionPopupView popup;
  popup.display("ls -la", "ls", 0, terminalFont(), Qt::white, Qt::black);
  popup.place(QRectF(300, 180, 8, 16), QRectF(0, 0, 800, 200), true);
  EXPECT_EQ(popup.geometry().bottom() + 1, 178);
  // Unflipped coordinates: below means a smaller y.
  popup.place(QRectF(300, 100, 8, 16), QRectF(0, 0, 800, 200), false);
  EXPECT_EQ(popup.geometry().bottom() + 1, 98);
  // The suggestion lines up 6 points left of where the typed text begins.
  EXPECT_NEAR(popup.geometry().x(), 300 - popup.prefixWidth() - 6, 1);
}

TEST(SuggestionPopupView, ContentAndColours) {
  SuggestionPopupView popup;
  popup.display("echo <b>", "ec", 3, terminalFont(), QColor(255, 255, 255), QColor(0, 0, 0));
  EXPECT_EQ(popup.restPart(), "ho <b>");
  EXPECT_TRUE(popup.label()->text().contains("&lt;b&gt;")) << "label text is escaped";
  EXPECT_EQ(popup.hintText(), QString::fromUtf8("Tab \u21E5  +3"));
  EXPECT_EQ(popup.fillColor().red(), 31);
  EXPECT_EQ(popup.fillColor().alpha(), 255);
  EXPECT_NEAR(popup.borderColor().alphaF(), 0.25, 0.01);
  EXPECT_EQ(popup.accessibleName(), "echo <b>");
  EXPECT_EQ(popup.accessibleDescription(), "Types the rest of this command.");
  EXPECT_GT(popup.prefixWidth(), 0);
  int accepted = 0;
  popup.onAccept = [&] { ++accepted; };
  popup.press();
  EXPECT_EQ(accepted, 1);
}

}  // namespace
}  // namespace cvl
