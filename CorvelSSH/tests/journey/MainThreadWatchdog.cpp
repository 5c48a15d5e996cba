/*
 * Times the turns of the main thread's event loop and takes that thread's stack when one runs too
 * long. The main thread stores the start of a turn in an atomic and sets it back to zero when the
 * loop waits; a second thread polls that value. Past the limit, the watcher sends the main thread
 * a signal, whose handler writes raw frames into static storage, and the watcher turns them into
 * text. The turn's end then replaces the recorded length with the final one. The mutex guards the
 * list of slow turns and the stop flag.
 */
#include "CorvelSSH/tests/journey/MainThreadWatchdog.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define CVL_WATCHDOG_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVL_WATCHDOG_SANITIZER 1
#endif
#endif
#ifdef CVL_WATCHDOG_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace cvl::testing {
namespace {

// The main thread writes its frames here from the signal handler; the watcher reads them once
// `captured` is set.
constexpr int kMaxFrames = 64;
void* capturedFrames[kMaxFrames];
std::atomic<int> capturedCount{0};
std::atomic<bool> captured{false};

// A function because SIGRTMIN is worked out at run time in glibc and is no constant.
int stackSignal() { return SIGRTMIN + 7; }

void onStackSignal(int) {
  capturedCount.store(::backtrace(capturedFrames, kMaxFrames), std::memory_order_relaxed);
  // The release store publishes the frames and the count; the acquire load in captureMainStack
  // pairs with it.
  captured.store(true, std::memory_order_release);
}

std::string demangled(const std::string& line) {
  // backtrace_symbols: "binary(mangled+0x12) [0x…]"
  const auto open = line.find('(');
  const auto plus = line.find('+', open);
  // "app(_Z3runv+0x12) [0x1]" gives "run()", while "app(+0x12) [0x1]" has no name and is returned
  // whole.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                    &std::free);
  return status == 0 && name ? std::string(name.get()) : mangled;
}

std::string frameText(void* frame, const char* symbol) {
#ifdef CVL_WATCHDOG_SANITIZER
  char buffer[1024];
  // The return address points after the call; one byte back names the calling line.
  __sanitizer_symbolize_pc(static_cast<char*>(frame) - 1, "%F %S", buffer, sizeof buffer);
  if (buffer[0] != '\0' && std::string(buffer).find("<null>") == std::string::npos) return buffer;
#else
  (void)frame;
#endif
  return demangled(symbol);
}

}  // namespace

MainThreadWatchdog::MainThreadWatchdog(std::chrono::milliseconds limit) : limit_(limit) {
  // The first backtrace loads the unwinder; it must not do so inside the handler.
  void* warm[4];
  ::backtrace(warm, 4);
  struct sigaction action = {};
  action.sa_handler = onStackSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(stackSignal(), &action, nullptr);

  auto* dispatcher = QAbstractEventDispatcher::instance();
  connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { endTurn(); }, Qt::DirectConnection);
  connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { startTurn(); }, Qt::DirectConnection);
  QCoreApplication::instance()->installEventFilter(this);
  // The constructor already runs inside a turn, for which no awake signal will come.
  startTurn();
  // Set before the thread starts, since the watcher signals this id.
  mainThread_ = ::pthread_self();
  watcher_ = std::thread([this] { watch(); });
}

MainThreadWatchdog::~MainThreadWatchdog() {
  QCoreApplication::instance()->removeEventFilter(this);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A stack capture in progress is waited for, which can take about a second; the members the
  // watcher uses must outlive it.
  watcher_.join();
}

std::int64_t MainThreadWatchdog::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool MainThreadWatchdog::eventFilter(QObject*, QEvent*) {
  // An event delivered while the loop counted as waiting starts a turn (sources that wake the
  // loop without its awake signal).
  if (turnStart_.load(std::memory_order_relaxed) == 0) startTurn();
  return false;
}

void MainThreadWatchdog::startTurn() {
  if (excused_.load() > 0) return;
  std::int64_t expected = 0;
  // Starts a turn only from zero, so waking again inside a running turn keeps the first start and
  // number.
  if (turnStart_.compare_exchange_strong(expected, now())) turn_.fetch_add(1);
}

void MainThreadWatchdog::endTurn() {
  const auto start = turnStart_.exchange(0);
  if (start == 0) return;
  const auto length = std::chrono::milliseconds((now() - start) / 1'000'000);
  if (length <= limit_) return;
  std::lock_guard lock(mutex_);
  // Say the watcher recorded 260 ms and the turn ends after 900: its entry becomes 900. The number
  // check keeps a later turn from changing an older entry, and the list may have been taken
  // meanwhile.
  if (lastSlowTurn_ == turn_.load() && !slowTurns_.empty()) slowTurns_.back().duration = length;
}

MainThreadWatchdog::Excused::Excused(MainThreadWatchdog& watchdog) : watchdog_(watchdog) {
  // Raised before the turn is ended, so nothing can start a new one in between.
  watchdog_.excused_.fetch_add(1);
  watchdog_.endTurn();
}

MainThreadWatchdog::Excused::~Excused() {
  // fetch_sub gives the previous value: with two nested, 2 then 1, so only the last one to go
  // starts a turn.
  if (watchdog_.excused_.fetch_sub(1) == 1) watchdog_.startTurn();
}

void MainThreadWatchdog::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(20));
    if (stopping_) break;
    const auto start = turnStart_.load();
    const auto turn = turn_.load();
    // Turns count from 1, so the initial reportedTurn_ of 0 matches none; afterwards it keeps a
    // turn from being recorded twice.
    if (start == 0 || excused_.load() > 0 || turn == reportedTurn_) continue;
    const auto length = std::chrono::milliseconds((now() - start) / 1'000'000);
    if (length <= limit_) continue;
    reportedTurn_ = turn;
    // Released for the capture, or the main thread could block on the mutex in endTurn while its
    // stack is awaited.
    lock.unlock();
    auto stack = captureMainStack();
    lock.lock();
    // The turn may have ended while the stack was taken; what it ran is still the cause.
    slowTurns_.push_back({length, std::move(stack)});
    lastSlowTurn_ = turn;
  }
}

std::string MainThreadWatchdog::captureMainStack() {
  captured.store(false);
  if (::pthread_kill(mainThread_, stackSignal()) != 0) return "(the main thread's stack could not be taken)";
  for (int attempt = 0; attempt < 200 && !captured.load(std::memory_order_acquire); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!captured.load(std::memory_order_acquire)) return "(the main thread did not answer for its stack)";
  const int count = capturedCount.load(std::memory_order_relaxed);
  // backtrace_symbols allocates one block for all strings, so a single free releases them.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(capturedFrames, count), &std::free);
  std::ostringstream text;
  // The first two frames are the handler and the signal trampoline.
  for (int index = 2; index < count; ++index)
    text << "  #" << index - 2 << ' ' << frameText(capturedFrames[index], symbols ? symbols.get()[index] : "?") << '\n';
  return text.str();
}

std::vector<MainThreadWatchdog::SlowTurn> MainThreadWatchdog::takeSlowTurns() {
  std::lock_guard lock(mutex_);
  return std::exchange(slowTurns_, {});
}

std::string MainThreadWatchdog::describe(const std::vector<SlowTurn>& turns, std::chrono::milliseconds limit) {
  std::ostringstream text;
  for (const auto& turn : turns) {
    text << "a turn of the main thread's event loop took " << turn.duration.count() << " ms (limit " << limit.count()
         << " ms); once past the limit the main thread was in:\n"
         << turn.stack;
  }
  return text.str();
}

}  // namespace cvl::testing
