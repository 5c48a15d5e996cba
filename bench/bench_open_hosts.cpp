// Opening 50 saved hosts at once against one sshd: the time until every shell has printed
// its first byte, beside 50 parallel `ssh -tt` runs, and the main thread's longest event
// delivery while the model connects.
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/QtMainExecutor.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/Connection/ConnectPrompter.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "bench/OpenSSHClientOptions.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int hostCount = 50;
constexpr const char* cipher = "aes128-ctr";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times every outermost event delivery of the main thread.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  static inline double longest = 0;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    QElapsedTimer timer;
    timer.start();
    const bool handled = QApplication::notify(receiver, event);
    longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    --depth_;
    return handled;
  }

 private:
  int depth_ = 0;
};

struct OurRun {
  double allFirstBytes = 0;
  double longestTurn = 0;
  double openingCall = 0;
  int connected = 0;
};

OurRun ours(cvl::SshdServer& server, const std::string& privateKey, const std::string& publicLine) {
  cvl::testing::LibraryFixture library;
  const auto key = library.addKey("bench", privateKey, publicLine);
  std::vector<cvl::UUID> hosts;
  for (int i = 0; i < hostCount; ++i) {
    auto host = library.addHost("host " + std::to_string(i), server.host(), server.username(), server.port());
    host.keyID = key.id;
    hosts.push_back(library.save(host).id);
  }
  cvl::AppModel model(library.database, library.secrets, std::make_shared<cvl::LibSSH2Transport>(), nullptr);
  // Trust the test server's key for every host that asks.
  QObject::connect(&model, &cvl::AppModel::promptsChanged, &model, [&model] {
    for (const auto& prompt : std::vector(model.prompts())) {
      if (std::holds_alternative<cvl::HostKeyPrompt>(prompt.request)) {
        model.answerPrompt(prompt, cvl::HostKeyUserChoice::trust);
        return;
      }
    }
  }, Qt::QueuedConnection);

  OurRun run;
  const auto start = Clock::now();
  std::vector<std::shared_ptr<cvl::TerminalSession>> sessions;
  QElapsedTimer opening;
  opening.start();
  for (const auto& id : hosts) sessions.push_back(model.openHost(id));
  run.openingCall = opening.nsecsElapsed() / 1e6;
  // The deliveries that follow the opening call are measured, not the call itself.
  TimedApplication::longest = 0;
  std::vector<bool> printed(sessions.size(), false);
  const auto deadline = start + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    int done = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      if (!printed[i] && !sessions[i]->recentOutputText().empty()) printed[i] = true;
      if (printed[i] || sessions[i]->state().kind == cvl::TerminalSession::State::Case::ended) ++done;
    }
    if (done == hostCount) break;
  }
  run.allFirstBytes = millisecondsSince(start);
  run.connected = static_cast<int>(std::count(printed.begin(), printed.end(), true));
  run.longestTurn = TimedApplication::longest;
  for (const auto& session : sessions) model.closeSession(session);
  QCoreApplication::processEvents();
  return run;
}

double openssh(cvl::SshdServer& server, const std::string& keyPath, int& printed) {
  std::vector<std::unique_ptr<cvl::ChildProcess>> clients;
  cvl::ChildProcess::Options options;
  options.stdinMode = cvl::ChildProcess::Stream::pipe;
  options.stdoutMode = cvl::ChildProcess::Stream::pipe;
  const auto start = Clock::now();
  for (int i = 0; i < hostCount; ++i) {
    std::vector<std::string> argv{"ssh", "-tt"};
    for (const auto& option : opensshClientOptions(keyPath, cipher)) argv.push_back(option);
    for (const auto& option : {std::string("-p"), std::to_string(server.port()),
                               server.username() + "@" + server.host()})
      argv.push_back(option);
    clients.push_back(std::make_unique<cvl::ChildProcess>(argv, options));
  }
  std::vector<pollfd> fds;
  for (const auto& client : clients) fds.push_back({client->stdoutFd(), POLLIN, 0});
  printed = 0;
  while (printed < hostCount && millisecondsSince(start) < 120000) {
    if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (auto& entry : fds) {
      if (entry.fd < 0 || !(entry.revents & (POLLIN | POLLHUP))) continue;
      char byte[4096];
      if (::read(entry.fd, byte, sizeof byte) > 0) ++printed;
      entry.fd = -1;
    }
  }
  const double elapsed = millisecondsSince(start);
  for (auto& client : clients) client->terminate();
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  cvl::QtMainExecutor::install();

  cvl::TemporaryDirectory directory;
  const std::string keyPath = (directory / "id_ed25519").string();
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
  const std::string privateKey = cvl::runCommand({"cat", keyPath}).standardOutput;
  const std::string publicLine = cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput;
  cvl::SshdServer server;
  server.addAuthorizedKey(publicLine);

  std::printf("%d hosts opened at once, cipher %s, until every shell printed its first byte\n", hostCount, cipher);
  for (int round = 1; round <= 3; ++round) {
    const OurRun our = ours(server, privateKey, publicLine);
    int theirPrinted = 0;
    const double their = openssh(server, keyPath, theirPrinted);
    std::printf("round %d: ours %.0f ms (%d shells), ssh -tt %.0f ms (%d shells), rate %.2f of OpenSSH's; "
                "opening call %.0f ms, longest event delivery after it %.1f ms\n",
                round, our.allFirstBytes, our.connected, their, theirPrinted, their / our.allFirstBytes,
                our.openingCall, our.longestTurn);
  }
  return 0;
}
