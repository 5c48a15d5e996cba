// SFTP upload and download: our client beside OpenSSH's sftp in batch mode, against the same
// sshd with the same cipher, in the same run, for each of the ciphers both offer; over
// loopback (1 GiB) and through a relay that adds 20 ms each way (256 MiB). Several runs, which
// side goes first alternating, and their medians. CVL_BENCH_RUNS sets the runs (3) and
// CVL_BENCH_SFTP_MIB the loopback size; ciphers named on the command line replace the three
// (the server still offers all three). libssh2 does its cipher work on the hop's one thread.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/DelayRelay.h"
#include "bench/LatencyFigures.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> ciphers{"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com",
                                       "aes128-ctr"};

class Bench {
 public:
  Bench() {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath_});
    server_.addAuthorizedKey(cvl::runCommand({"cat", keyPath_ + ".pub"}).standardOutput);
  }

  // The file to move, and the port to reach the server at: the server's own or a relay's.
  void prepare(std::uint64_t bytes, std::int64_t port) {
    port_ = port;
    cvl::runCommand(
        {"sh", "-c",
         "head -c " + std::to_string(bytes) + " /dev/urandom > " + cvl::ShellQuote::quote(source_)});
  }

  std::uint16_t serverPort() const { return static_cast<std::uint16_t>(server_.port()); }

  double ours(const std::string& cipher, bool upload) {
    cvl::SSHConnectionOptions options;
    options.algorithms.ciphers = {cipher};
    auto session = cvl::LibSSH2Transport().connectWithOptions(
        {server_.host(), port_, server_.username()},
        {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(cvl::readTextFile(keyPath_))))},
        options, [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; });
    auto client = session->openSFTP();
    const auto start = Clock::now();
    if (upload) {
      client->upload(source_, remote_, nullptr);
    } else {
      client->download(remote_, local_, nullptr);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client->close();
    session->close();
    return seconds;
  }

  // Connecting is left out by timing the batch's transfer against an empty batch.
  double openssh(const std::string& cipher, bool upload) {
    const double transfer =
        sftpBatch(cipher, upload ? "put " + source_ + " " + remote_ : "get " + remote_ + " " + local_);
    return transfer - sftpBatch(cipher, "pwd");
  }

 private:
  double sftpBatch(const std::string& cipher, const std::string& command) {
    const std::string batch = (directory_ / "batch").string();
    cvl::writeTextFile(batch, command + "\n");
    const auto start = Clock::now();
    std::vector<std::string> argv{"sftp", "-q", "-b", batch};
    for (auto& option : opensshClientOptions(keyPath_, cipher)) argv.push_back(std::move(option));
    argv.insert(argv.end(), {"-P", std::to_string(port_), server_.username() + "@" + server_.host()});
    const auto result = cvl::runCommand(argv);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exitCode != 0) std::printf("  (sftp failed: %s)\n", result.standardError.c_str());
    return seconds;
  }

  cvl::SshdServer server_{[] {
    cvl::SshdServer::Options options;
    std::string list;
    for (const auto& cipher : ciphers) {
      if (!list.empty()) list += ',';
      list += cipher;
    }
    options.configLines = {"Ciphers " + list};
    return options;
  }()};
  cvl::TemporaryDirectory directory_;
  std::string keyPath_ = (directory_ / "id_ed25519").string();
  std::string source_ = (directory_ / "source").string();
  std::string local_ = (directory_ / "downloaded").string();
  std::string remote_ = server_.homeDirectory().string() + "/file";
  std::int64_t port_ = 0;
};

// Seconds of each run, for one cipher and one direction.
struct Timings {
  std::vector<double> ours, openssh;
};

void measure(Bench& bench, const std::vector<std::string>& chosen, const std::string& link,
             std::uint64_t bytes, std::int64_t port, int runs) {
  bench.prepare(bytes, port);
  std::printf("%s, %llu MiB each way, %d runs (medians)\n", link.c_str(),
              static_cast<unsigned long long>(bytes / 1048576), runs);
  const auto rate = [bytes](double seconds) { return bytes / 1048576.0 / seconds; };
  for (const auto& cipher : chosen) {
    Timings up, down;
    for (int run = 0; run < runs; ++run) {
      for (int side = 0; side < 2; ++side) {
        if ((side + run) % 2 == 0) {
          up.ours.push_back(bench.ours(cipher, true));
          down.ours.push_back(bench.ours(cipher, false));
        } else {
          up.openssh.push_back(bench.openssh(cipher, true));
          down.openssh.push_back(bench.openssh(cipher, false));
        }
      }
    }
    std::printf("%s\n", cipher.c_str());
    for (const auto& [name, timings] : {std::pair{"upload:  ", &up}, std::pair{"download:", &down}}) {
      const double ours = medianOf(timings->ours), openssh = medianOf(timings->openssh);
      std::printf("  %s ours %.1f MiB/s, sftp -b %.1f MiB/s, ratio ours/sftp %.2f (runs:", name, rate(ours),
                  rate(openssh), openssh / ours);
      for (std::size_t i = 0; i < timings->ours.size(); ++i)
        std::printf(" %.2f", timings->openssh[i] / timings->ours[i]);
      std::printf(")\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  Bench bench;
  const std::vector<std::string> chosen =
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : ciphers;
  const int runs = static_cast<int>(setting("CVL_BENCH_RUNS", 3));
  measure(bench, chosen, "loopback", setting("CVL_BENCH_SFTP_MIB", 1024) * 1048576, bench.serverPort(), runs);
  DelayRelay relay(bench.serverPort(), std::chrono::milliseconds(20));
  measure(bench, chosen, "through a relay adding 20 ms each way", 256 * 1048576, relay.port(), runs);
  return 0;
}
