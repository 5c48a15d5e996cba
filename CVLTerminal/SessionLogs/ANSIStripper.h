#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Turns terminal output into plain lines: control sequences and control characters go,
// carriage returns and backspaces act on the line being built, line feeds end lines. Works
// on bytes, never decodes UTF-8, and never cuts a UTF-8 sequence apart unless it must.
class ANSIStripper {
 public:
  enum class State : std::uint8_t { ground, escape, escapeIntermediate, csi, osc, oscEscape, string, stringEscape };
  // The view is valid only during the call.
  using LineHandler = std::function<void(ByteView line)>;

  static constexpr std::int64_t defaultMaxLineBytes = 16384;

  explicit ANSIStripper(std::int64_t maxLineBytes = defaultMaxLineBytes);

  // The terminal's width in cells, 0 when unknown. With a width, a carriage return goes back
  // only to the start of the screen row the line has reached, so a line the terminal wrapped
  // (as shells redraw a long command line) keeps its earlier rows.
  void setColumns(int columns) { columns_ = columns > 0 ? columns : 0; }
  int columns() const { return columns_; }

  void feed(ByteView bytes, const LineHandler& handler);
  void feed(const std::vector<ByteView>& blocks, const LineHandler& handler);
  // Hands out the unfinished line when it is not empty; the state is kept.
  void flushLine(const LineHandler& handler);
  bool hasPendingText() const { return !line_.empty(); }
  // During a handler call from `feed`: how many bytes of the block the stripper has read.
  std::size_t handedAt() const { return handedAt_; }

  std::int64_t maxLineBytes() const { return maxLineBytes_; }
  State state() const { return state_; }
  const Bytes& line() const { return line_; }
  bool pendingCarriageReturn() const { return pendingCarriageReturn_; }

  // The lines of a whole text joined by line feeds, invalid UTF-8 replaced.
  static std::string strip(std::string_view text);

 private:
  void appendText(const std::uint8_t* bytes, std::size_t count, const LineHandler& handler);
  void endLine(const LineHandler& handler);
  void carriageReturn();

  std::int64_t maxLineBytes_;
  State state_ = State::ground;
  Bytes line_;
  bool pendingCarriageReturn_ = false;
  int columns_ = 0;
  // How much of the line a pending carriage return keeps: the bytes of the rows above the
  // cursor's.
  std::size_t keptOnReturn_ = 0;
  std::size_t handedAt_ = 0;
};

}  // namespace cvl
