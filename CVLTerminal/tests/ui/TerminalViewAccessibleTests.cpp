#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QCoreApplication>
#include <QTest>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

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

// A text event as a reader gets it: what changed where.
struct TextChange {
  QAccessible::Event type;
  int position;
  QString removed;
  QString inserted;
  bool operator==(const TextChange&) const = default;
};

void PrintTo(const TextChange& c, std::ostream* out) {
  *out << c.type << " at " << c.position << " -\"" << c.removed.toStdString() << "\" +\""
       << c.inserted.toStdString() << "\"";
}

std::optional<TextChange> textChangeOf(QAccessibleEvent* event) {
  switch (event->type()) {
    case QAccessible::TextInserted: {
      auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
      return TextChange{event->type(), insert->changePosition(), {}, insert->textInserted()};
    }
    case QAccessible::TextRemoved: {
      auto* remove = static_cast<QAccessibleTextRemoveEvent*>(event);
      return TextChange{event->type(), remove->changePosition(), remove->textRemoved(), {}};
    }
    case QAccessible::TextUpdated: {
      auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
      return TextChange{event->type(), update->changePosition(), update->textRemoved(), update->textInserted()};
    }
    default:
      return std::nullopt;
  }
}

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
  // The output from the top left of a cleared screen, once the grid has its size.
  bool showsFromTheTop(const std::string& output) {
    if (!spinUntil([&] { return !view_->isGridFitPending(); })) return false;
    shell_->feed("\x1b[H\x1b[2J" + output);
    return shows(QString::fromStdString(output).split(QStringLiteral("\r\n")).back());
  }
  // The screen rectangle of cells [column, column + width) of a visible row.
  QRect cellsRect(int row, int column, int width) const {
    const QSizeF cell = view_->cellSize();
    const QPoint topLeft(static_cast<int>(column * cell.width()), static_cast<int>(row * cell.height()));
    return {view_->mapToGlobal(topLeft),
            QSize(static_cast<int>(width * cell.width()), static_cast<int>(cell.height()))};
  }
  QPoint cellCenter(int row, int column) const {
    const QSizeF cell = view_->cellSize();
    return view_->mapToGlobal(QPoint(static_cast<int>((column + 0.5) * cell.width()),
                                     static_cast<int>((row + 0.5) * cell.height())));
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

// Offsets count UTF-16 units; each unit stands on the cells of its character.
struct CellCase {
  const char* name;
  std::string output;
  int offset;
  QString unit;
  // The cells the unit stands on, and the offset of the first unit of their character.
  int row;
  int column;
  int width;
  int characterOffset;
};

const CellCase kCellCases[] = {
    {"offset 0", "abc", 0, "a", 0, 0, 1, 0},
    {"a wide character", "\xe4\xb8\xadx", 0, QString::fromUtf8("\xe4\xb8\xad"), 0, 0, 2, 0},
    {"after a wide character", "\xe4\xb8\xadx", 1, "x", 0, 2, 1, 1},
    {"a surrogate pair's second half", "\xf0\x9d\x90\x80x", 1, QString(QChar(0xDC00)), 0, 0, 1, 0},
    {"after a surrogate pair", "\xf0\x9d\x90\x80x", 2, "x", 0, 1, 1, 2},
    {"a combining mark", "e\xcc\x81x", 1, QString(QChar(0x0301)), 0, 0, 1, 0},
    {"after a combining mark", "e\xcc\x81x", 2, "x", 0, 1, 1, 2},
    {"a later row", "ab\r\n\xe4\xb8\xadx", 4, "x", 1, 2, 1, 4},
};

void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class TerminalViewAccessibleCells : public TerminalViewAccessibleTest,
                                    public ::testing::WithParamInterface<CellCase> {};

TEST_P(TerminalViewAccessibleCells, RectanglesAndPointsFollowTheCells) {
  const CellCase& c = GetParam();
  ASSERT_TRUE(showsFromTheTop(c.output));
  QAccessibleTextInterface* text = accessible()->textInterface();
  EXPECT_EQ(text->text(c.offset, c.offset + 1), c.unit);
  EXPECT_EQ(text->characterRect(c.offset), cellsRect(c.row, c.column, c.width));
  for (int column = c.column; column < c.column + c.width; ++column) {
    EXPECT_EQ(text->offsetAtPoint(cellCenter(c.row, column)), c.characterOffset) << "column " << column;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalViewAccessibleCells, ::testing::ValuesIn(kCellCases),
                         [](const ::testing::TestParamInfo<CellCase>& info) {
                           std::string name;
                           for (const char* at = info.param.name; *at; ++at) {
                             if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                           }
                           return name;
                         });

// A line the terminal wrapped reaches the reader as one line, without the blank a wide character
// leaves where it went on to the next row, and its rectangles are on the rows it takes.
TEST_F(TerminalViewAccessibleTest, AWrappedLineIsOneLine) {
  ASSERT_TRUE(spinUntil([&] { return !view_->isGridFitPending(); }));
  const int columns = view_->columns();
  const std::string wide = "\xe4\xb8\xad";
  ASSERT_TRUE(showsFromTheTop(std::string(columns, 'a') + "b\r\n" + std::string(columns - 1, 'c') + wide + "\r\n$"));
  const QString all = allText();
  const QString expected = QString(columns, 'a') + "b\n" + QString(columns - 1, 'c') + QString::fromUtf8(wide) + "\n$";
  EXPECT_TRUE(all.startsWith(expected)) << all.left(expected.size() + 8).toStdString();
  QAccessibleTextInterface* text = accessible()->textInterface();
  EXPECT_EQ(text->characterRect(columns), cellsRect(1, 0, 1));
  EXPECT_EQ(text->offsetAtPoint(cellCenter(1, 0)), columns);
  const int wideAt = 2 * columns + 1;
  EXPECT_EQ(text->characterRect(wideAt), cellsRect(3, 0, 2));
  EXPECT_EQ(text->offsetAtPoint(cellCenter(3, 1)), wideAt);
}

// The echo of what the user typed is told as the insertion of each typed character, which a reader
// that spoke the keys knows again; output nobody typed is one insertion of only the new text.
TEST_F(TerminalViewAccessibleTest, TheEchoOfTypedCharactersIsToldAsTheirInsertion) {
  ASSERT_TRUE(showsFromTheTop("$ "));
  TerminalAccessibilityNotifier* notifier = TerminalAccessibilityNotifier::of(view_);
  notifier->flush();
  std::vector<TextChange> changes;
  notifier->send = [&](QAccessibleEvent* event) {
    if (auto change = textChangeOf(event)) changes.push_back(*change);
  };
  // The shell echoes what it is sent.
  QTest::keyClicks(view_, "ls");
  ASSERT_TRUE(shows("$ ls"));
  notifier->flush();
  EXPECT_EQ(changes, (std::vector<TextChange>{{QAccessible::TextInserted, 2, {}, "l"},
                                              {QAccessible::TextInserted, 3, {}, "s"}}));
  changes.clear();
  shell_->feed("\r\nfile.txt\r\n$ ");
  ASSERT_TRUE(shows("file.txt\n$ "));
  notifier->flush();
  // The rows the output takes were blank ones.
  EXPECT_EQ(changes, (std::vector<TextChange>{{QAccessible::TextUpdated, 5, "\n", "file.txt\n$ "}}));
}

}  // namespace
}  // namespace cvl
