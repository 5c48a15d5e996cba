// SFTP upload through a relay that adds 20 ms each way (CVL_BENCH_RELAY_DELAY_MS): our client
// beside OpenSSH's sftp in batch mode, to the same sshd, the same file (CVL_BENCH_RELAY_MIB,
// 256 MiB) and the same cipher, in the same run; 10 runs (CVL_BENCH_RUNS), which side goes
// first alternating, and their medians. Connecting is left out on both sides. Upload through
// such a link is bound by the server's channel window: sshd grants 2 MiB, so that no client
// moves more than 2 MiB a round trip; the bound is printed beside the rates.
//
// For sftp, a run of a small file with its debug output counts the WRITE requests it keeps in
// flight and their size. Ciphers named on the command line replace the two default ones.
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/DelayRelay.h"
#include "bench/KeyLogin.h"
#include "bench/LatencyFigures.h"
#include "bench/LoadAverage.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> defaultCiphers{"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com"};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Bench {
 public:
  explicit Bench(const std::vector<std::string>& ciphers) : server_(serverOptions(ciphers)) {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath_});
    server_.addAuthorizedKey(cvl::runCommand({"cat", keyPath_ + ".pub"}).standardOutput);
  }

  std::uint16_t serverPort() const { return static_cast<std::uint16_t>(server_.port()); }

  void prepare(std::uint64_t bytes, std::int64_t port) {
    port_ = port;
    cvl::runCommand(
        {"sh", "-c",
         "head -c " + std::to_string(bytes) + " /dev/urandom > " + cvl::ShellQuote::quote(source_)});
  }

  double ours(const std::string& cipher) {
    auto session =
        connectWithKey({server_.host(), port_, server_.username()}, cvl::readTextFile(keyPath_), cipher);
    auto client = session->openSFTP();
    const auto start = Clock::now();
    const auto result = client->upload(source_, remote_, nullptr);
    const double seconds = secondsSince(start);
    if (result.sha256 != sourceDigest()) std::printf("  (our upload's digest differs)\n");
    client->close();
    session->close();
    return seconds;
  }

  double openssh(const std::string& cipher) {
    const double transfer = sftpBatch(cipher, "put " + source_ + " " + remote_, false).seconds;
    return transfer - sftpBatch(cipher, "pwd", false).seconds;
  }

  // The most WRITE requests sftp had unacknowledged at once, and the sizes it sent.
  std::pair<std::size_t, std::set<std::size_t>> opensshRequests(const std::string& cipher) {
    const std::string log = sftpBatch(cipher, "put " + source_ + " " + remote_, true).log;
    static const std::regex sent(R"(Sent message SSH2_FXP_WRITE I:(\d+) O:\d+ S:(\d+))");
    static const std::regex acknowledged(R"(In write loop, ack for (\d+))");
    std::set<std::string> open;
    std::set<std::size_t> sizes;
    std::size_t most = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_search(line, match, sent)) {
        open.insert(match[1]);
        sizes.insert(std::stoul(match[2]));
        most = std::max(most, open.size());
      } else if (std::regex_search(line, match, acknowledged)) {
        open.erase(match[1]);
      }
    }
    return {most, sizes};
  }

 private:
  struct BatchResult {
    double seconds;
    std::string log;
  };

  static cvl::SshdServer::Options serverOptions(const std::vector<std::string>& ciphers) {
    cvl::SshdServer::Options options;
    std::string list;
    for (const auto& cipher : ciphers) list += (list.empty() ? "" : ",") + cipher;
    options.configLines = {"Ciphers " + list};
    return options;
  }

  std::string sourceDigest() {
    if (digest_.empty()) digest_ = cvl::runCommand({"sha256sum", source_}).standardOutput.substr(0, 64);
    return digest_;
  }

  BatchResult sftpBatch(const std::string& cipher, const std::string& command, bool debug) {
    const std::string batch = (directory_ / "batch").string();
    cvl::writeTextFile(batch, command + "\n");
    std::vector<std::string> argv{"sftp", "-q", "-b", batch};
    for (auto& option : opensshClientOptions(keyPath_, cipher)) argv.push_back(std::move(option));
    if (debug) argv.push_back("-vvv");
    argv.insert(argv.end(), {"-P", std::to_string(port_), server_.username() + "@" + server_.host()});
    const auto start = Clock::now();
    const auto result = cvl::runCommand(argv);
    const double seconds = secondsSince(start);
    if (result.exitCode != 0) std::printf("  (sftp failed: %s)\n", result.standardError.c_str());
    return {seconds, result.standardError};
  }

  cvl::SshdServer server_;
  cvl::TemporaryDirectory directory_;
  std::string keyPath_ = (directory_ / "id_ed25519").string();
  std::string source_ = (directory_ / "source").string();
  std::string remote_ = server_.homeDirectory().string() + "/file";
  std::string digest_;
  std::int64_t port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  const std::vector<std::string> ciphers =
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : defaultCiphers;
  const std::uint64_t bytes = setting("CVL_BENCH_RELAY_MIB", 256) * 1048576;
  const int runs = static_cast<int>(setting("CVL_BENCH_RUNS", 10));
  const auto delay = std::chrono::milliseconds(setting("CVL_BENCH_RELAY_DELAY_MS", 20));
  Bench bench(ciphers);
  DelayRelay relay(bench.serverPort(), delay);
  std::printf(
      "upload through a relay adding %lld ms each way, %llu MiB, %d runs (medians); sshd's 2 MiB window "
      "allows at most %.1f MiB/s\n",
      static_cast<long long>(delay.count()), static_cast<unsigned long long>(bytes / 1048576), runs,
      2.0 / (2 * delay.count() / 1000.0));
  bench.prepare(16 * 1048576, relay.port());
  for (const auto& cipher : ciphers) {
    const auto [most, sizes] = bench.opensshRequests(cipher);
    std::printf("%s: sftp keeps up to %zu WRITE requests in flight, of", cipher.c_str(), most);
    for (const std::size_t size : sizes) std::printf(" %zu", size);
    std::printf(" bytes\n");
  }
  bench.prepare(bytes, relay.port());
  const auto rate = [bytes](double seconds) { return bytes / 1048576.0 / seconds; };
  for (const auto& cipher : ciphers) {
    std::vector<double> ours, openssh;
    for (int run = 0; run < runs; ++run) {
      if (run % 2 == 0) {
        ours.push_back(bench.ours(cipher));
        openssh.push_back(bench.openssh(cipher));
      } else {
        openssh.push_back(bench.openssh(cipher));
        ours.push_back(bench.ours(cipher));
      }
    }
    std::printf("%s: ours %.1f MiB/s, sftp -b %.1f MiB/s, ratio ours/sftp %.2f (runs:", cipher.c_str(),
                rate(medianOf(ours)), rate(medianOf(openssh)), medianOf(openssh) / medianOf(ours));
    for (std::size_t i = 0; i < ours.size(); ++i) std::printf(" %.2f", openssh[i] / ours[i]);
    std::printf("; load average %.1f)\n", loadAverage());
  }
  return 0;
}
