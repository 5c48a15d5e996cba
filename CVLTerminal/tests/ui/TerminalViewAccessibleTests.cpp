#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QCoreApplication>

#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalViewAccessible.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"

namespace cvl {
namespace {

struct RecordedTextEvent {
  QAccessible::Event type;
  QString inserted;
  int cursor = -1;
};

class TerminalViewAccessibleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    session_ = std::make_unique<TerminalSession>("Router", TerminalTheme::clearDark(), false);
    view_ = CVLTerminalView::of(*session_);
    view_->show();
    session_->start(shell_);
  }
  void TearDown() override {
    session_.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }
  QAccessibleInterface* accessible() const { return QAccessible::queryAccessibleInterface(view_); }
  QString allText() const {
    QAccessibleTextInterface* text = accessible()->textInterface();
    return text->text(0, text->characterCount());
  }
  bool shows(const QString& text) {
    return spinUntil([&] { return allText().contains(text); });
  }

  std::unique_ptr<TerminalSession> session_;
  CVLTerminalView* view_ = nullptr;
  std::shared_ptr<MockShell> shell_ = std::make_shared<MockShell>();
};

TEST_F(TerminalViewAccessibleTest, IsATerminalNamedAfterItsSessionReadingTheVisibleRowsAndCursor) {
  shell_->feed("a11y-visible-text-42\r\n$ ");
  QAccessibleInterface* accessible = this->accessible();
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Terminal);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Router");
  ASSERT_NE(accessible->textInterface(), nullptr);
  ASSERT_TRUE(shows("a11y-visible-text-42"));
  const QString text = allText();
  EXPECT_TRUE(text.startsWith("a11y-visible-text-42\n$ ")) << text.toStdString();
  EXPECT_EQ(text.count('\n'), view_->rows() - 1);
  // The cursor stands after the prompt's trailing blank.
  EXPECT_EQ(accessible->textInterface()->cursorPosition(), text.indexOf("$ ") + 2);
}

TEST_F(TerminalViewAccessibleTest, CaretCountsWideCharactersAsTheirText) {
  shell_->feed("\xe6\x97\xa5\xe6\x9c\xac x");
  ASSERT_TRUE(shows(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac x")));
  EXPECT_EQ(accessible()->textInterface()->cursorPosition(), 4);
}

TEST_F(TerminalViewAccessibleTest, ScrolledBackItReadsTheRowsShownAndNoCaret) {
  for (int i = 0; i < 100; ++i) shell_->feed("line " + std::to_string(i) + "\r\n");
  ASSERT_TRUE(shows("line 99"));
  view_->scrollTo(view_->scrollbackLineCount());
  const QString text = allText();
  EXPECT_TRUE(text.contains("line 0")) << text.toStdString();
  EXPECT_FALSE(text.contains("line 99"));
  EXPECT_EQ(accessible()->textInterface()->cursorPosition(), 0);
}

TEST_F(TerminalViewAccessibleTest, AFloodIsToldAsOneTextChangeAndOneCaretMove) {
  ASSERT_NE(accessible(), nullptr);
  std::vector<RecordedTextEvent> events;
  TerminalAccessibilityNotifier::of(view_)->send = [&](QAccessibleEvent* event) {
    if (event->type() == QAccessible::TextUpdated) {
      events.push_back({event->type(), static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted()});
    } else if (event->type() == QAccessible::TextCaretMoved) {
      events.push_back(
          {event->type(), {}, static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition()});
    }
  };
  // Fed in one go, before the event loop runs again.
  std::string flood;
  for (int i = 0; i < 500; ++i) flood += "flood " + std::to_string(i) + "\r\n";
  view_->feed(ByteView(reinterpret_cast<const std::uint8_t*>(flood.data()), flood.size()));
  ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, QAccessible::TextUpdated);
  EXPECT_TRUE(events[0].inserted.contains("flood 499")) << events[0].inserted.toStdString();
  EXPECT_EQ(events[1].type, QAccessible::TextCaretMoved);
  EXPECT_EQ(events[1].cursor, accessible()->textInterface()->cursorPosition());
}

}  // namespace
}  // namespace cvl
