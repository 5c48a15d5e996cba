#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "CVLTerminal/Engine/TerminalEngine.h"

// Host output and window resizes, interleaved, through the terminal engine: nothing aborts, and
// after every chunk and every resize the cursor is on the screen.
// The input is a run of records: a byte below 0xC0 is followed by that many bytes plus one of
// output, fed as one chunk; a byte from 0xC0 up is followed by the new width and height in cells.
namespace {

struct Delegate : cvl::TerminalEngineDelegate {
  void send(cvl::ByteView) override {}
  std::optional<cvl::Bytes> clipboardRead() override { return cvl::Bytes{'c', 0xC3, 0xA9}; }
};

// Reads every visible row as a view's paint does.
void readScreen(const cvl::TerminalEngine& engine) {
  const auto columns = static_cast<std::size_t>(engine.columns());
  std::vector<std::uint32_t> chars(columns);
  std::vector<VTermScreenRowRun> runs(columns);
  std::vector<std::uint32_t> extra(columns * (VTERM_MAX_CHARS_PER_CELL + 1));
  for (int row = 0; row < engine.rows(); ++row) {
    VTermScreenRow cells{};
    engine.lineRow(engine.firstVisibleLine() + row, chars.data(), runs.data(), extra.data(), cells);
  }
}

void expectCursorOnScreen(const cvl::TerminalEngine& engine) {
  const VTermPos cursor = engine.cursor();
  if (cursor.row < 0 || cursor.row >= engine.rows() || cursor.col < 0 || cursor.col >= engine.columns()) {
    std::fprintf(stderr, "cursor at row %d, column %d of a %dx%d screen\n", cursor.row, cursor.col,
                 engine.columns(), engine.rows());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto delegate = std::make_shared<Delegate>();
  cvl::TerminalEngine engine(24, 80);
  engine.setDelegate(delegate);
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t record = data[at++];
    if (record >= 0xC0) {
      if (size - at < 2) break;
      engine.resize(1 + data[at + 1] % 64, 1 + data[at] % 160);
      at += 2;
      expectCursorOnScreen(engine);
      readScreen(engine);
      continue;
    }
    const std::size_t length = std::min<std::size_t>(record + 1u, size - at);
    // A chunk of its own, so that a read past its end is caught.
    const cvl::Bytes chunk(data + at, data + at + length);
    engine.feed(chunk);
    at += length;
    expectCursorOnScreen(engine);
  }
  readScreen(engine);
  engine.selectAll();
  (void)engine.selectedText();
  engine.scrollTo(engine.scrollbackLineCount() / 2);
  readScreen(engine);
  return 0;
}
