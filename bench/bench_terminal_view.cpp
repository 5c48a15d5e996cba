// Output throughput of the terminal view: typical coloured, scrolling output fed in 16 KiB chunks
// through the view with painting on the offscreen platform, beside libvterm alone on the same input,
// the two fed in turns of 16 MiB. An argument sets the size of the input in MiB (default 100), so
// that the benchmark can run under an instruction counter on a smaller input; a second argument,
// `engine` or `view`, feeds only that one, so that an instruction counter sees each alone.
// Beside the whole run's ratio it prints the median and range of each pair of turns' own ratio,
// which show how far the machine's speed moved during the run.
#include <vterm.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CVLTerminal/View/TerminalEngineView.h"
#include "bench/LatencyFigures.h"
#include "bench/LoadAverage.h"
#include "bench/TerminalOutputSample.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultMiB = 100;
constexpr std::size_t kChunk = 16u << 10;
// The view paces its paints by the time that passes, and a user's view in a flood is fed without
// pause; in turns this long only the first frame of each one also holds libvterm's turn, so the view
// paints about as often per byte as when it is fed alone.
constexpr std::size_t kTurn = 16u << 20;

std::string typicalOutput(std::size_t totalBytes) {
  const std::string block = cvl::bench::typicalOutputBlock();
  std::string all;
  all.reserve(totalBytes + block.size());
  while (all.size() < totalBytes) all += block;
  all.resize(totalBytes);
  return all;
}

// libvterm with no callbacks, as the baseline.
struct EngineAlone {
  EngineAlone() {
    vterm_set_utf8(vt, 1);
    static const VTermScreenCallbacks callbacks = {};
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen, 1);
  }
  ~EngineAlone() { vterm_free(vt); }
  void feed(const char* bytes, std::size_t size) {
    vterm_input_write(vt, bytes, size);
    vterm_screen_flush_damage(screen);
  }
  VTerm* vt = vterm_new(24, 80);
  VTermScreen* screen = vterm_obtain_screen(vt);
};

// Counts the view's paints and the time they take.
class PaintMeter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
    const auto start = Clock::now();
    auto* widget = static_cast<QWidget*>(watched);
    widget->removeEventFilter(this);
    QApplication::sendEvent(widget, event);
    widget->installEventFilter(this);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++paints;
    return true;
  }
  int paints = 0;
  double seconds = 0;
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long requested = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  const std::size_t totalMiB = requested > 0 ? static_cast<std::size_t>(requested) : kDefaultMiB;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool runEngine = only != "view";
  const bool runView = only != "engine";
  const std::string input = typicalOutput(totalMiB << 20);
  const double mib = static_cast<double>(input.size()) / (1u << 20);

  EngineAlone engine;
  cvl::TerminalEngineView view;
  view.show();
  view.resize(static_cast<int>(view.cellSize().width() * 80),
              static_cast<int>(view.cellSize().height() * 24));
  QApplication::processEvents();
  PaintMeter meter;
  view.installEventFilter(&meter);
  // The two take turns, so that both see about the same load of the machine.
  double engineSeconds = 0;
  double viewSeconds = 0;
  double longestTurn = 0;
  // Each pair of turns gives a ratio of its own, so that a slow stretch of the machine during one
  // turn moves one pair's figure rather than the whole run's.
  std::vector<double> pairRatios;
  for (std::size_t turnAt = 0; turnAt < input.size(); turnAt += kTurn) {
    const std::size_t turnEnd = std::min(input.size(), turnAt + kTurn);
    const double engineBefore = engineSeconds;
    const double viewBefore = viewSeconds;
    const auto engineTurn = [&] {
      for (std::size_t at = turnAt; runEngine && at < turnEnd; at += kChunk) {
        const auto start = Clock::now();
        engine.feed(input.data() + at, std::min(kChunk, turnEnd - at));
        engineSeconds += since(start);
      }
    };
    const auto viewTurn = [&] {
      for (std::size_t at = turnAt; runView && at < turnEnd; at += kChunk) {
        const auto start = Clock::now();
        const std::size_t size = std::min(kChunk, turnEnd - at);
        view.feed(cvl::ByteView(reinterpret_cast<const std::uint8_t*>(input.data() + at), size));
        // One event-loop turn per chunk, as the session's read pump delivers them; paints happen here.
        QApplication::processEvents();
        const double turn = since(start);
        viewSeconds += turn;
        longestTurn = std::max(longestTurn, turn);
      }
    };
    // Which side goes first alternates, so neither always finds the caches and clocks the other left.
    if ((turnAt / kTurn) % 2 == 0) {
      engineTurn();
      viewTurn();
    } else {
      viewTurn();
      engineTurn();
    }
    if (runEngine && runView && turnEnd - turnAt == kTurn) {
      pairRatios.push_back((engineSeconds - engineBefore) / (viewSeconds - viewBefore));
    }
  }
  const auto start = Clock::now();
  view.repaint();
  viewSeconds += since(start);

  std::printf("input: %.0f MiB in %zu KiB chunks, turns of %zu MiB, 80x24, load %.1f\n", mib, kChunk >> 10,
              kTurn >> 20, loadAverage());
  if (runEngine) std::printf("libvterm alone:     %8.1f MiB/s\n", mib / engineSeconds);
  if (!runView) return 0;
  if (runEngine) {
    std::printf("terminal view:      %8.1f MiB/s (%.2f of the engine alone, target 1.0)\n",
                mib / viewSeconds, engineSeconds / viewSeconds);
    if (!pairRatios.empty()) {
      const auto [least, most] = std::minmax_element(pairRatios.begin(), pairRatios.end());
      std::printf("  by pairs of %zu MiB turns: median %.2f, range %.2f-%.2f over %zu pairs\n", kTurn >> 20,
                  medianOf(pairRatios), *least, *most, pairRatios.size());
    }
  } else {
    std::printf("terminal view:      %8.1f MiB/s\n", mib / viewSeconds);
  }
  std::printf("longest event-loop turn while flooding: %.2f ms\n", longestTurn * 1000);
  std::printf("paints: %d, %.2f ms each, %.0f%% of the view's time\n", meter.paints,
              meter.paints > 0 ? meter.seconds * 1000 / meter.paints : 0.0,
              100 * meter.seconds / viewSeconds);
  return 0;
}
