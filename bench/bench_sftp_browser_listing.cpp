// Listing a folder of 50,000 files into the SFTP browser's file list: time to the first rows
// and to the full sorted list, and the longest stall of the event loop meanwhile, beside
// OpenSSH's sftp in batch mode running "ls -l" on the same folder of the same sshd; over
// loopback and through a relay that adds 20 ms each way. Several runs, which side goes first
// alternating, and their medians. CVL_BENCH_RUNS sets the runs (3). An argument gives another
// number of files (a smaller one for instruction counts under callgrind).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "CVLUIModel/SFTP/SFTPBrowserModel.h"
#include "bench/DelayRelay.h"
#include "bench/KeyLogin.h"
#include "bench/LatencyFigures.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

int fileCount = 50000;
constexpr const char* cipher = "aes128-gcm@openssh.com";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Bench {
 public:
  Bench() {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath_});
    server_.addAuthorizedKey(cvl::runCommand({"cat", keyPath_ + ".pub"}).standardOutput);
    auto session = connect();
    session->execute("mkdir -p " + cvl::ShellQuote::quote(folder_) + " && cd " +
                     cvl::ShellQuote::quote(folder_) + " && seq -f 'file-%g.txt' 1 " +
                     std::to_string(fileCount) + " | xargs touch");
    session->close();
  }

  std::uint16_t serverPort() const { return static_cast<std::uint16_t>(server_.port()); }

  // The port to reach the server at: the server's own or a relay's.
  void usePort(std::int64_t port) { port_ = port; }

  std::shared_ptr<cvl::SSHSession> connect() {
    return connectWithKey({server_.host(), port_, server_.username()}, cvl::readTextFile(keyPath_), cipher);
  }

  struct Ours {
    double firstRows = 0;
    double sorted = 0;
    double longestStall = 0;
  };

  Ours ours() {
    std::shared_ptr<cvl::SSHSession> session;
    cvl::SFTPBrowserModel browser(cvl::UUID(), cvl::UUID(), "bench", [&](std::stop_token) {
      session = connect();
      return cvl::SFTPConnection{session->openSFTP(), session};
    });
    browser.connect();
    while (!browser.isConnected() || browser.isLoading())
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    cvl::SFTPFileListView list(browser, {});
    list.resize(900, 600);
    list.show();
    Ours result;
    // A timer that should fire every 10 ms: its longest gap is the longest the window froze.
    QElapsedTimer gap;
    gap.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      result.longestStall = std::max(result.longestStall, gap.nsecsElapsed() / 1e9);
      gap.restart();
    });
    ticker.start(10);
    const auto start = Clock::now();
    bool loaded = false;
    browser.load(folder_, [&](bool) { loaded = true; });
    // The home folder's rows are on screen first; the new folder's replace them.
    while (browser.path() != folder_ || list.tableModel()->rowCount() == 0) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    result.firstRows = secondsSince(start);
    while (!loaded || list.tableModel()->rowCount() < fileCount)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    result.sorted = secondsSince(start);
    browser.close();
    // The relay carries one connection at a time: this one ends before the next run's.
    session->close();
    return result;
  }

  // Connecting is left out by timing the batch against an empty one.
  double openssh() { return sftpBatch("ls -l " + folder_) - sftpBatch("pwd"); }

 private:
  double sftpBatch(const std::string& command) {
    const std::string batch = (directory_ / "batch").string();
    cvl::writeTextFile(batch, command + "\n");
    const auto start = Clock::now();
    std::vector<std::string> argv{"sftp", "-q", "-b", batch};
    for (auto& option : opensshClientOptions(keyPath_, cipher)) argv.push_back(std::move(option));
    argv.insert(argv.end(), {"-P", std::to_string(port_), server_.username() + "@" + server_.host()});
    const auto result = cvl::runCommand(argv, {}, {}, std::chrono::minutes(5));
    const double seconds = secondsSince(start);
    if (result.exitCode != 0) std::printf("  (sftp failed: %s)\n", result.standardError.c_str());
    return seconds;
  }

  cvl::SshdServer server_{[] {
    cvl::SshdServer::Options options;
    options.configLines = {std::string("Ciphers ") + cipher};
    return options;
  }()};
  cvl::TemporaryDirectory directory_;
  std::string keyPath_ = (directory_ / "id_ed25519").string();
  std::string folder_ = server_.homeDirectory().string() + "/many";
  std::int64_t port_ = server_.port();
};

void measure(Bench& bench, const std::string& link, std::int64_t port, int runs) {
  bench.usePort(port);
  std::vector<double> firstRows, sorted, stalls, openssh;
  for (int run = 0; run < runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      if ((side + run) % 2 == 0) {
        const auto ours = bench.ours();
        firstRows.push_back(ours.firstRows);
        sorted.push_back(ours.sorted);
        stalls.push_back(ours.longestStall);
      } else {
        openssh.push_back(bench.openssh());
      }
    }
  }
  std::printf("listing %d files, %s, %d runs (medians)\n", fileCount, link.c_str(), runs);
  std::printf("  ours: first rows %.3f s, full sorted list %.3f s, longest event-loop stall %.3f s\n",
              medianOf(firstRows), medianOf(sorted), medianOf(stalls));
  std::printf("  sftp -b ls -l: %.3f s, ratio ours/sftp %.2f (runs:", medianOf(openssh),
              medianOf(openssh) / medianOf(sorted));
  for (std::size_t i = 0; i < sorted.size(); ++i) std::printf(" %.2f", openssh[i] / sorted[i]);
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  if (argc > 1) fileCount = std::max(1, std::atoi(argv[1]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  Bench bench;
  const int runs = static_cast<int>(setting("CVL_BENCH_RUNS", 3));
  measure(bench, "loopback", bench.serverPort(), runs);
  DelayRelay relay(bench.serverPort(), std::chrono::milliseconds(20));
  measure(bench, "through a relay adding 20 ms each way", relay.port(), runs);
  cvl::QtMainExecutor::closeAll();
  return 0;
}
