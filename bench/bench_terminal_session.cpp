// Output throughput of a terminal session: chunks pass from the shell's stream through the
// bridge's read pump (one hand-over to the main thread per chunk) into the view, the
// recording tap and the autocomplete; beside the same chunks fed to a view directly. Then
// a local shell's `cat` of a large file, from the pseudo-terminal to the painted view, with
// the peak resident memory above the idle figure. Last, a key's echo in a local shell, from the
// key to the echo's arrival in the session: typed after a quiet while (CVL_BENCH_QUIET_SECONDS, 3)
// and typed right after the previous echo, medians of 7.
#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/LatencyFigures.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTotalBytes = 64u << 20;
constexpr std::size_t kChunk = 16u << 10;
constexpr std::size_t kLocalShellBytes = 256u << 20;

std::string listingLines() {
  std::string block;
  for (int i = 0; block.size() < kChunk; ++i) {
    block += "\x1b[01;34mdirectory-" + std::to_string(i) + "\x1b[0m  file.txt  \x1b[01;32mrun.sh\x1b[0m\r\n";
  }
  block.resize(kChunk);
  return block;
}

// Ends the event loop once everything has been recorded.
struct CountingTap : cvl::TerminalOutputTap {
  CountingTap(std::size_t expected, QEventLoop& loop) : expected(expected), loop(loop) {}
  void record(cvl::ByteView chunk) override {
    bytes += chunk.size();
    if (bytes == expected) loop.quit();
  }
  void finish() override {}

  std::size_t expected;
  QEventLoop& loop;
  std::size_t bytes = 0;
};

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double statusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

// Restarts the peak resident figure from the current one.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `cat` of a file in a local shell whose terminal is raw, so the bytes arrive unchanged.
void benchLocalShellCat(const cvl::Bytes& block) {
  cvl::TemporaryDirectory folder("cvl-bench-session");
  const auto data = folder / "output.bin";
  {
    std::ofstream file(data, std::ios::binary);
    for (std::size_t written = 0; written < kLocalShellBytes; written += block.size()) {
      file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  const auto script =
      folder.writeFile("cat-shell", "#!/bin/sh\nstty raw -echo\nexec cat " + data.string() + "\n",
                       std::filesystem::perms::owner_all);

  auto session = std::make_unique<cvl::TerminalSession>("bench", cvl::TerminalTheme::clearDark(), false);
  cvl::CVLTerminalView::of(*session)->show();
  QApplication::processEvents();
  QEventLoop loop;
  // Counts only: the end of the shell's output ends the loop.
  auto tap = std::make_shared<CountingTap>(0, loop);
  session->startRecording(tap);
  session->onEnd = [&loop](cvl::TerminalSession&) { loop.quit(); };
  const double idle = statusMiB("VmRSS");
  resetPeakResident();
  const auto start = Clock::now();
  session->start(cvl::LocalShell::start(script.string(), 80, 24, {}));
  loop.exec();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double peak = statusMiB("VmHWM");
  const double mib = static_cast<double>(tap->bytes) / (1u << 20);
  std::printf("local shell cat: %.0f MiB of %.0f arrived\n", mib,
              static_cast<double>(kLocalShellBytes) / (1u << 20));
  std::printf("local shell cat to the view: %8.1f MiB/s\n", mib / seconds);
  std::printf("peak resident memory:      %8.1f MiB (idle %.1f MiB, %.1f MiB above)\n", peak, idle,
              peak - idle);
}

// Key to echo in `cat` on a local shell's terminal, which echoes what is typed.
void benchEcho() {
  const auto quietSeconds = static_cast<double>(setting("CVL_BENCH_QUIET_SECONDS", 3));
  auto session = std::make_unique<cvl::TerminalSession>("bench", cvl::TerminalTheme::clearDark(), false);
  cvl::CVLTerminalView::of(*session)->show();
  QEventLoop unused;
  auto tap = std::make_shared<CountingTap>(0, unused);
  session->startRecording(tap);
  session->start(cvl::LocalShell::start("/bin/cat", 80, 24, {}));
  const auto echo = [&] {
    const std::size_t before = tap->bytes;
    const auto start = Clock::now();
    session->engine().sendText("x");
    while (tap->bytes == before && Clock::now() - start < std::chrono::seconds(5))
      QApplication::processEvents(QEventLoop::AllEvents);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  const auto idleFor = [](double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  idleFor(0.5);
  std::vector<double> quiet;
  std::vector<double> following;
  for (int round = 0; round < 7; ++round) {
    idleFor(quietSeconds);
    quiet.push_back(echo());
    idleFor(0.05);
    following.push_back(echo());
  }
  std::printf("key to echo after %.0f s quiet: %8.0f us (median of 7)\n", quietSeconds, medianOf(quiet));
  std::printf("key to echo right after one:  %8.0f us (median of 7)\n", medianOf(following));
  session->close();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  const cvl::Bytes bytes = cvl::bytesFromString(listingLines());
  const std::size_t chunks = kTotalBytes / kChunk;
  const double mib = static_cast<double>(chunks * kChunk) / (1u << 20);
  // First, while the heap holds nothing of the other cases.
  benchLocalShellCat(bytes);

  cvl::CVLTerminalView direct;
  direct.show();
  QApplication::processEvents();
  auto start = Clock::now();
  for (std::size_t i = 0; i < chunks; ++i) {
    direct.feed(bytes);
    QApplication::processEvents();
  }
  const double directSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  auto session = std::make_unique<cvl::TerminalSession>("bench", cvl::TerminalTheme::clearDark(), false);
  cvl::CVLTerminalView::of(*session)->show();
  QEventLoop loop;
  auto tap = std::make_shared<CountingTap>(chunks * kChunk, loop);
  session->startRecording(tap);
  auto shell = std::make_shared<cvl::MockShell>();
  for (std::size_t i = 0; i < chunks; ++i) shell->feed(bytes);
  start = Clock::now();
  session->start(shell);
  loop.exec();
  const double sessionSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::printf("input: %.0f MiB in %zu KiB chunks\n", mib, kChunk >> 10);
  std::printf("terminal view fed directly: %8.1f MiB/s\n", mib / directSeconds);
  std::printf("session through the bridge: %8.1f MiB/s (%.2f of the direct feed)\n", mib / sessionSeconds,
              directSeconds / sessionSeconds);
  std::printf("hand-over cost per chunk:   %8.1f us\n", (sessionSeconds - directSeconds) / chunks * 1e6);
  session->close();
  benchEcho();
  return 0;
}
