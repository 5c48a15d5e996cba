#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "CVLTerminal/View/TerminalEngineView.h"

// Host output and window resizes, interleaved, through the terminal view, which is painted offscreen.
// The input is a run of records: a byte below 0xC0 is followed by that many bytes plus one of
// output, fed as one chunk; a byte from 0xC0 up is followed by the new width and height in cells.
namespace {

class FuzzedView : public cvl::TerminalEngineView {
 public:
  using TerminalEngineView::updateGrid;
};

struct Delegate : cvl::TerminalEngineDelegate {
  void send(cvl::ByteView) override {}
  std::optional<cvl::Bytes> clipboardRead() override { return cvl::Bytes{'c', 0xC3, 0xA9}; }
};

// Never destroyed: at exit Qt's own statics go first.
void startApplication() {
  static QApplication* application = nullptr;
  if (application) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "TerminalViewFuzzer";
  static char* argv[] = {name, nullptr};
  application = new QApplication(argc, argv);
}

void resizeGrid(FuzzedView& view, int columns, int rows) {
  const QSizeF cell = view.cellSize();
  view.resize(static_cast<int>(std::ceil(cell.width() * columns)),
              static_cast<int>(std::ceil(cell.height() * rows)));
  view.updateGrid();
}

}  // namespace

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  startApplication();
  const auto delegate = std::make_shared<Delegate>();
  FuzzedView view;
  view.setDelegate(delegate);
  resizeGrid(view, 80, 24);
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t record = data[at++];
    if (record >= 0xC0) {
      if (size - at < 2) break;
      resizeGrid(view, 1 + data[at] % 160, 1 + data[at + 1] % 64);
      at += 2;
      view.renderImage();
      continue;
    }
    const std::size_t length = std::min<std::size_t>(record + 1u, size - at);
    // A chunk of its own, so that a read past its end is caught.
    const cvl::Bytes chunk(data + at, data + at + length);
    view.feed(chunk);
    at += length;
  }
  view.renderImage();
  view.selectAll();
  (void)view.selectedText();
  view.scrollTo(view.scrollbackLineCount() / 2);
  view.renderImage();
  return 0;
}
