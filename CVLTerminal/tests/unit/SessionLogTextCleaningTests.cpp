#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CVLTerminal/SessionLogs/ANSIStripper.h"

namespace cvl {
namespace {

struct Result {
  std::vector<std::string> lines;
  std::string pending;
};

Result run(const std::string& input, std::int64_t maxLineBytes = ANSIStripper::defaultMaxLineBytes) {
  ANSIStripper stripper(maxLineBytes);
  Result result;
  stripper.feed(bytesFromString(input), [&](ByteView line) { result.lines.push_back(stringFromBytes(line)); });
  result.pending = stringFromBytes(stripper.line());
  return result;
}

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::string pending;
};

TEST(SessionLogTextCleaning, Table) {
  const std::vector<Case> cases = {
      {"CSI colour", "\x1b[31mred\x1b[0m\n", {"red"}, ""},
      {"OSC ended by BEL", "\x1b]0;title\x07", {}, ""},
      {"OSC ended by ST", "\x1b]0;title\x1b\\x\n", {"x"}, ""},
      {"DCS string", "\x1bPq#0;2\x1b\\ok\n", {"ok"}, ""},
      {"ESC drops a line feed", "\x1b\n", {}, ""},
      {"line feed inside CSI", "\x1b[3\n1mA\n", {"A"}, ""},
      {"CSI ends at a high byte", "\x1b[1\xc3" "b\n", {"b"}, ""},
      {"CR LF", "abc\r\n", {"abc"}, ""},
      {"CR rewrites the line", "abc\rxy\n", {"xy"}, ""},
      {"backspace after CR ignored", "abc\r\bX\n", {"X"}, ""},
      {"two line feeds", "a\n\n", {"a", ""}, ""},
      {"backspace removes a UTF-8 sequence", "x\xc3\xa9\b\n", {"x"}, ""},
      {"backspace on an empty line", "\b\n", {""}, ""},
      {"tab stays, bell and DEL go", "a\tb\x07\x7f" "c\n", {"a\tbc"}, ""},
      {"bytes of 0x80 and more pass", "\xff\xfe\x80\n", {"\xff\xfe\x80"}, ""},
      {"vertical tab and form feed end lines", "a\x0b" "b\x0c", {"a", "b"}, ""},
      {"ESC inside OSC starts a new sequence", "\x1b]0;t\x1b[1mZ\n", {"Z"}, ""},
      {"two-byte escape", "\x1b" "7A\x1b(B\n", {"A"}, ""},
      {"unfinished line stays", "abc", {}, "abc"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.input);
    EXPECT_EQ(result.lines, c.lines) << c.name;
    EXPECT_EQ(result.pending, c.pending) << c.name;
  }
}

// With the terminal's width known, a carriage return goes back to the start of the screen row
// the line has reached, as the terminal does: rows a shell wrapped stay.
TEST(SessionLogTextCleaning, CarriageReturnKeepsTheRowsAboveTheCursor) {
  const std::string row(10, 'a');
  const std::vector<Case> cases = {
      {"shell's wrap: space and return after a full row", row + " \rbc\n", {row + "bc"}, ""},
      {"two wrapped rows", row + row + " \rz\n", {row + row + "z"}, ""},
      {"progress on one row", "50%\r100%\n", {"100%"}, ""},
      {"a full row waits at its end", row + "\rxy\n", {"xy"}, ""},
      {"return on the second row", row + "bcd\rX\n", {row + "X"}, ""},
      {"wide characters take two cells",
       "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad \rok\n",
       {"\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xadok"},
       ""},
      {"a wide character that does not fit wraps early", "123456789\xe4\xb8\xad\rX\n", {"123456789X"}, ""},
  };
  for (const auto& c : cases) {
    ANSIStripper stripper;
    stripper.setColumns(10);
    std::vector<std::string> lines;
    stripper.feed(bytesFromString(c.input), [&](ByteView line) { lines.push_back(stringFromBytes(line)); });
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  EXPECT_EQ(run(row + " \rbc\n").lines, std::vector<std::string>{"bc"}) << "without a width";
}

TEST(SessionLogTextCleaning, StateCarriesAcrossChunks) {
  ANSIStripper stripper;
  std::vector<std::string> lines;
  const auto collect = [&](ByteView line) { lines.push_back(stringFromBytes(line)); };
  stripper.feed(bytesFromString("\x1b["), collect);
  EXPECT_EQ(stripper.state(), ANSIStripper::State::csi);
  stripper.feed(bytesFromString("32mgreen\r"), collect);
  EXPECT_TRUE(stripper.pendingCarriageReturn());
  // A trailing carriage return still hands out the line on display.
  stripper.flushLine(collect);
  EXPECT_EQ(lines, std::vector<std::string>{"green"});
  EXPECT_FALSE(stripper.hasPendingText());
  stripper.flushLine(collect);
  EXPECT_EQ(lines.size(), 1u);
}

TEST(SessionLogTextCleaning, LongLinesAreCutOutsideUTF8Sequences) {
  auto result = run(std::string(40000, 'a'));
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[0].size(), 16384u);
  EXPECT_EQ(result.lines[1].size(), 16384u);
  EXPECT_EQ(result.pending.size(), 7232u);

  // Byte 16384 is the second byte of "é": the line ends before the character.
  result = run(std::string(16383, 'a') + "\xc3\xa9" + "tail");
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0], std::string(16383, 'a'));
  EXPECT_EQ(result.pending, "\xc3\xa9tail");

  EXPECT_EQ(ANSIStripper(0).maxLineBytes(), 16);
  EXPECT_EQ(ANSIStripper(5).maxLineBytes(), 16);
  // Nothing but continuation bytes: the cut falls at the limit.
  result = run(std::string(20, '\x80'), 16);
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0].size(), 16u);
}

TEST(SessionLogTextCleaning, StripWholeTexts) {
  EXPECT_EQ(ANSIStripper::strip(""), "");
  EXPECT_EQ(ANSIStripper::strip("\x1b[1mone\x1b[0m\ntwo"), "one\ntwo");
  EXPECT_EQ(ANSIStripper::strip("bad \xff\n"), "bad \xef\xbf\xbd");
}

}  // namespace
}  // namespace cvl
