#include <cstddef>
#include <cstdint>

#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/Mosh/MoshMessages.h"
#include "CVLSSH/Mosh/MoshStates.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// What a Mosh server's diffs do to the client's model of its screen. The input is the starting
// width and height, then records of a step byte and a piece of up to 64 KiB: by the step's value
// the piece is applied as a diff as it stands, wrapped as terminal output, read as a resize (two
// 32-bit sizes, taken whole when the step's top bit is set) or only decoded for its output. A
// refused diff leaves the state as it was; the cursor stays on the screen, and the screen's
// repaint draws its text again.
namespace {

Bytes instruction(std::uint8_t key, ByteView body) {
  Bytes extension;
  ProtoWriter::appendField(extension, key, body);
  Bytes message;
  ProtoWriter::appendField(message, 0x0A, extension);
  return message;
}

Bytes outputDiff(ByteView output) {
  Bytes hostBytes;
  ProtoWriter::appendField(hostBytes, 0x22, output);
  return instruction(0x12, hostBytes);
}

// Sizes as they come when `whole`, else below 200, which keeps most screens quick to work on.
Bytes resizeDiff(ByteView sizes, bool whole) {
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4 && i < sizes.size(); ++i) value = value << 8 | sizes[i];
    return whole ? value : value % 200;
  };
  Bytes resize{0x28};
  ProtoWriter::appendVarint(resize, word(0));
  resize.push_back(0x30);
  ProtoWriter::appendVarint(resize, word(4));
  return instruction(0x1A, resize);
}

void requireSound(const MoshScreen& screen) {
  fuzz::require(screen.columns() >= 1 && screen.columns() <= MoshScreen::maxSize);
  fuzz::require(screen.rows() >= 1 && screen.rows() <= MoshScreen::maxSize);
  fuzz::require(screen.cursorRow() >= 0 && screen.cursorRow() < screen.rows());
  fuzz::require(screen.cursorColumn() >= 0 && screen.cursorColumn() < screen.columns());
  fuzz::require(screen.scrollTop() >= 0 && screen.scrollTop() <= screen.scrollBottom() &&
                screen.scrollBottom() < screen.rows());
  for (std::int64_t row = 0; row < screen.rows(); ++row) {
    fuzz::require(static_cast<std::int64_t>(screen.row(row).size()) == screen.columns());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::int64_t columns = 1 + in.byte();
  const std::int64_t rows = 1 + in.byte() % 64;
  MoshHostState state(columns, rows);
  while (!in.empty()) {
    const std::uint8_t step = in.byte();
    const ByteView piece = in.longPiece();
    switch (step % 4) {
      case 0: {
        const MoshHostState before = state;
        try {
          state.apply(piece);
        } catch (const MoshError&) {
          fuzz::require(state.screen == before.screen && state.echoAck == before.echoAck);
        }
        break;
      }
      case 1: {
        const Bytes diff = outputDiff(piece);
        state.apply(diff);
        fuzz::require(MoshHostState::hostBytes(diff) == Bytes(piece.begin(), piece.end()));
        break;
      }
      case 2:
        state.apply(resizeDiff(piece, step & 0x80));
        break;
      default:
        MoshHostState::hostBytes(piece);
    }
    requireSound(state.screen);
  }
  MoshScreen redrawn(state.screen.columns(), state.screen.rows());
  redrawn.feed(state.screen.repaint());
  requireSound(redrawn);
  // A narrowing resize can cut a wide character's right half off; drawn again, it takes two columns.
  auto hasCutWide = [](const MoshScreen::Row& row) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      if (row[column].isWide && (column + 1 == row.size() || !row[column + 1].isContinuation)) return true;
    }
    return false;
  };
  // A screen one column wide keeps a double-width character in its column; drawn again, it moves
  // to the next line.
  for (std::int64_t row = 0; state.screen.columns() > 1 && row < state.screen.rows(); ++row) {
    if (hasCutWide(state.screen.row(row))) continue;
    fuzz::require(redrawn.rowText(row) == state.screen.rowText(row));
  }
  return 0;
}
