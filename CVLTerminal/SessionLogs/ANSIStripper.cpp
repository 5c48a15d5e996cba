#include "CVLTerminal/SessionLogs/ANSIStripper.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

bool isContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Cells a character takes on the screen: two for East Asian wide and full-width ones, none for
// combining marks, else one.
int cellsOf(UChar32 character) {
  if (character < 0x300) return 1;
  const auto category = u_charType(character);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  const auto width = u_getIntPropertyValue(character, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

ANSIStripper::ANSIStripper(std::int64_t maxLineBytes) : maxLineBytes_(std::max<std::int64_t>(maxLineBytes, 16)) {
  line_.reserve(256);
}

void ANSIStripper::endLine(const LineHandler& handler) {
  handler(ByteView(line_.data(), line_.size()));
  line_.clear();
  pendingCarriageReturn_ = false;
}

void ANSIStripper::carriageReturn() {
  pendingCarriageReturn_ = true;
  keptOnReturn_ = 0;
  if (columns_ == 0) return;
  // Where each row of the line begins; the cursor is on the last row written into (a full row
  // waits at its end until the next character wraps it).
  std::size_t rowStart = 0;
  std::int64_t cells = 0;
  std::int32_t at = 0;
  const auto size = static_cast<std::int32_t>(line_.size());
  while (at < size) {
    const std::int32_t start = at;
    UChar32 character = 0;
    U8_NEXT(line_.data(), at, size, character);
    const int width = line_[static_cast<std::size_t>(start)] == 0x09
                          ? static_cast<int>(8 - cells % columns_ % 8)
                          : (character < 0 ? 1 : cellsOf(character));
    if (width > 0 && cells % columns_ + width > columns_) {
      rowStart = static_cast<std::size_t>(start);
      cells += columns_ - cells % columns_;
    } else if (width > 0 && cells > 0 && cells % columns_ == 0) {
      rowStart = static_cast<std::size_t>(start);
    }
    cells += width;
  }
  keptOnReturn_ = rowStart;
}

void ANSIStripper::appendText(const std::uint8_t* bytes, std::size_t count, const LineHandler& handler) {
  if (pendingCarriageReturn_) {
    line_.resize(std::min(keptOnReturn_, line_.size()));
    pendingCarriageReturn_ = false;
  }
  line_.insert(line_.end(), bytes, bytes + count);
  const auto limit = static_cast<std::size_t>(maxLineBytes_);
  while (line_.size() > limit) {
    std::size_t cut = limit;
    while (cut >= 1 && isContinuation(line_[cut])) --cut;
    if (cut == 0) cut = limit;
    handler(ByteView(line_.data(), cut));
    line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(cut));
  }
}

void ANSIStripper::feed(ByteView bytes, const LineHandler& handler) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = bytes[i];
    switch (state_) {
      case State::ground:
        if (byte >= 0x20 && byte != 0x7F) {
          std::size_t end = i + 1;
          while (end < size && bytes[end] >= 0x20 && bytes[end] != 0x7F) ++end;
          handedAt_ = end;
          appendText(bytes.data() + i, end - i, handler);
          i = end;
          continue;
        }
        switch (byte) {
          case 0x08:
            if (!pendingCarriageReturn_ && !line_.empty()) {
              std::uint8_t removed;
              do {
                removed = line_.back();
                line_.pop_back();
              } while (isContinuation(removed) && !line_.empty());
            }
            break;
          case 0x09: {
            const std::uint8_t tab = 0x09;
            handedAt_ = i + 1;
            appendText(&tab, 1, handler);
            break;
          }
          case 0x0A:
          case 0x0B:
          case 0x0C:
            handedAt_ = i + 1;
            endLine(handler);
            break;
          case 0x0D:
            carriageReturn();
            break;
          case 0x1B:
            state_ = State::escape;
            break;
          default:
            break;
        }
        break;
      case State::escape:
        if (byte == 0x50 || byte == 0x58 || byte == 0x5E || byte == 0x5F) {
          state_ = State::string;
        } else if (byte == 0x5B) {
          state_ = State::csi;
        } else if (byte == 0x5D) {
          state_ = State::osc;
        } else if (byte >= 0x20 && byte <= 0x2F) {
          state_ = State::escapeIntermediate;
        } else if (byte != 0x1B) {
          state_ = State::ground;
        }
        break;
      case State::escapeIntermediate:
        if (byte == 0x1B) {
          state_ = State::escape;
        } else if (byte < 0x20 || byte > 0x2F) {
          state_ = State::ground;
        }
        break;
      case State::csi:
        if (byte == 0x1B) {
          state_ = State::escape;
        } else if ((byte >= 0x40 && byte <= 0x7E) || byte >= 0x80) {
          state_ = State::ground;
        }
        break;
      case State::osc:
      case State::string:
        if (byte == 0x07) {
          state_ = State::ground;
        } else if (byte == 0x1B) {
          state_ = state_ == State::osc ? State::oscEscape : State::stringEscape;
        }
        break;
      case State::oscEscape:
      case State::stringEscape:
        if (byte == 0x5C) {
          state_ = State::ground;
        } else {
          // The ESC began a new sequence: look at this byte again as its first.
          state_ = State::escape;
          continue;
        }
        break;
    }
    ++i;
  }
}

void ANSIStripper::feed(const std::vector<ByteView>& blocks, const LineHandler& handler) {
  for (const auto& block : blocks) feed(block, handler);
}

void ANSIStripper::flushLine(const LineHandler& handler) {
  handedAt_ = 0;
  if (!line_.empty()) handler(ByteView(line_.data(), line_.size()));
  line_.clear();
  pendingCarriageReturn_ = false;
}

std::string ANSIStripper::strip(std::string_view text) {
  ANSIStripper stripper;
  std::string out;
  bool first = true;
  const auto collect = [&](ByteView line) {
    if (!first) out += '\n';
    first = false;
    out += Text::decodeUTF8(line);
  };
  stripper.feed(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), collect);
  if (stripper.hasPendingText()) collect(ByteView(stripper.line_.data(), stripper.line_.size()));
  return out;
}

}  // namespace cvl
