// Listing a folder of 50,000 files into the SFTP browser's file list: time to the first rows
// and to the full sorted list, and the longest stall of the event loop meanwhile, beside
// OpenSSH's sftp in batch mode running "ls -l" on the same folder of the same sshd. An
// argument gives another number of files (a smaller one for instruction counts under callgrind).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "CVLCore/Remote/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/View/QtMainExecutor.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/SFTP/SFTPBrowserModel.h"
#include "CVLUI/SFTP/SFTPFileListView.h"
#include "bench/OpenSSHClientOptions.h"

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

  std::shared_ptr<cvl::SSHSession> connect() {
    cvl::SSHConnectionOptions options;
    options.algorithms.ciphers = {cipher};
    return cvl::LibSSH2Transport().connectWithOptions(
        {server_.host(), server_.port(), server_.username()},
        {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(cvl::readTextFile(keyPath_))))},
        options, [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; });
  }

  struct Ours {
    double firstRows = 0;
    double sorted = 0;
    double longestStall = 0;
  };

  Ours ours() {
    cvl::SFTPBrowserModel browser(cvl::UUID(), cvl::UUID(), "bench", [this](std::stop_token) {
      auto session = connect();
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
    argv.insert(argv.end(),
                {"-P", std::to_string(server_.port()), server_.username() + "@" + server_.host()});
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
};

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
  const auto ours = bench.ours();
  const double openssh = bench.openssh();
  std::printf("listing %d files\n", fileCount);
  std::printf("  ours: first rows %.3f s, full sorted list %.3f s, longest event-loop stall %.3f s\n",
              ours.firstRows, ours.sorted, ours.longestStall);
  std::printf("  sftp -b ls -l: %.3f s, ratio ours/sftp %.2f\n", openssh, openssh / ours.sorted);
  cvl::QtMainExecutor::closeAll();
  return 0;
}
