// SFTP upload through a jump host to a server with a small window: our client beside
// OpenSSH's sftp -J, through the same sshd (behind a relay adding CVL_BENCH_JUMP_DELAY_MS each
// way, 5) to the same dropbear (24 KiB window), the same file, in the same run. Several runs
// (CVL_BENCH_RUNS, 5), which side goes first alternating, and their medians; connecting is
// left out on both sides. CVL_BENCH_JUMP_MIB sets the file's size (8).
//
// Arguments (optional): "ours" or "sftp" runs one client only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/DropbearServer.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/DelayRelay.h"
#include "bench/LatencyFigures.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

// Our client is held to this cipher through its options, sftp through the config file, so the
// encryption cost is alike on both sides.
constexpr const char* cipher = "aes128-ctr";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps one jump host, one target, one relay and one set of files for all runs, so that each
// timing meets the same peers. ours() and openssh() both return seconds of transfer; rate() turns
// them into MiB/s.
class Bench {
 public:
  // One key pair opens both servers, so its public line goes to each of them.
  explicit Bench(std::uint64_t bytes) : bytes_(bytes) {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath_});
    const std::string publicLine = cvl::runCommand({"cat", keyPath_ + ".pub"}).standardOutput;
    jump_.addAuthorizedKey(publicLine);
    target_.addAuthorizedKey(publicLine);
    // The options go into a file because ssh hands its -F file on to the jump hop, while options
    // given on the command line apply to the target only.
    cvl::writeTextFile(configPath_, opensshClientConfig(keyPath_, cipher));
    // The path passes through a shell here, hence the quoting.
    cvl::runCommand(
        {"sh", "-c",
         "head -c " + std::to_string(bytes) + " /dev/urandom > " + cvl::ShellQuote::quote(source_)});
  }

  // 8 MiB in 2 s: 8388608 / 1048576 / 2 = 4 MiB/s.
  double rate(double seconds) const { return bytes_ / 1048576.0 / seconds; }

  // Both logins and the opening of SFTP come before the clock starts, and the digests are compared
  // after it has stopped, so the figure holds the upload alone.
  double ours() {
    cvl::SSHConnectionOptions options;
    options.algorithms.ciphers = {cipher};
    auto accept = [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; };
    const std::vector<cvl::SSHAuthMethod> auth{
        cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(cvl::readTextFile(keyPath_))))};
    cvl::SSHRoute route;
    // The jump host is entered by the relay's port, so the delay falls on the hop from client to
    // jump host; the target's address is its own.
    route.jumpHosts = {
        cvl::SSHJumpHost{{jump_.host(), relay_.port(), jump_.username()}, auth, options, accept}};
    auto session = cvl::LibSSH2Transport().connectThroughRoute(
        {target_.host(), target_.port(), target_.username()}, auth, options, route, accept);
    auto client = session->openSFTP();
    const auto start = Clock::now();
    const auto result = client->upload(source_, remote_, nullptr);
    const double seconds = secondsSince(start);
    check(result.sha256);
    client->close();
    session->close();
    return seconds;
  }

  // sftp can only be timed as a whole process, so a second run that does nothing but log in and
  // print a path is subtracted: 3.0 s with put and 0.5 s with pwd give 2.5 s. The empty digest
  // tells check() that sftp supplies none of its own.
  double openssh() {
    const double transfer = sftpBatch("put " + source_ + " " + remote_);
    check("");
    return transfer - sftpBatch("pwd");
  }

 private:
  double sftpBatch(const std::string& command) {
    cvl::writeTextFile(batch_, command + "\n");
    const std::string jump = jump_.username() + "@" + jump_.host() + ":" + std::to_string(relay_.port());
    const auto start = Clock::now();
    // -P sets the target's port; the jump host's port is already part of the -J argument.
    const auto result =
        cvl::runCommand({"sftp", "-q", "-F", configPath_, "-b", batch_, "-J", jump, "-P",
                         std::to_string(target_.port()), target_.username() + "@" + target_.host()},
                        {}, {}, commandTimeout());
    const double seconds = secondsSince(start);
    if (result.exitCode != 0) std::printf("  (sftp failed: %s)\n", result.standardError.c_str());
    return seconds;
  }

  // Long enough for the file at 64 KiB/s, far below what either client reaches, so that a large
  // CVL_BENCH_JUMP_MIB is timed rather than cut off.
  std::chrono::milliseconds commandTimeout() const {
    // The default 8 MiB give 8388608 / 65536 + 30 = 158 s; 1 MiB would give 46 s, so the floor of
    // 60 s applies.
    return std::max<std::chrono::milliseconds>(std::chrono::seconds(60),
                                               std::chrono::seconds(bytes_ / 65536 + 30));
  }

  // Both clients must have moved the file whole.
  void check(const std::string& ourDigest) {
    // sha256sum prints 64 hex digits before the file name. The uploaded file can be read by path
    // because dropbear runs on this machine.
    const std::string local = cvl::runCommand({"sha256sum", source_}).standardOutput.substr(0, 64);
    const std::string remote = cvl::runCommand({"sha256sum", remote_}).standardOutput.substr(0, 64);
    if (remote != local || (!ourDigest.empty() && ourDigest != local))
      std::printf("  (digests differ: file %s, remote %s, ours %s)\n", local.c_str(), remote.c_str(),
                  ourDigest.c_str());
  }

  std::uint64_t bytes_;
  cvl::SshdServer jump_;
  cvl::DropbearServer target_;
  // Members are built in the order they are declared: jump_ must stand before relay_, which needs
  // its port, and target_ and directory_ before the paths taken from them.
  DelayRelay relay_{jump_.port(), std::chrono::milliseconds(setting("CVL_BENCH_JUMP_DELAY_MS", 5))};
  cvl::TemporaryDirectory directory_;
  std::string keyPath_ = (directory_ / "id_ed25519").string();
  std::string configPath_ = (directory_ / "ssh_config").string();
  std::string batch_ = (directory_ / "batch").string();
  std::string source_ = (directory_ / "source").string();
  std::string remote_ = target_.homeDirectory().string() + "/file";
};

}  // namespace

int main(int argc, char** argv) {
  bool runOurs = true;
  bool runTheirs = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "ours") == 0) runTheirs = false;
    if (std::strcmp(argv[i], "sftp") == 0) runOurs = false;
  }
  // A missing server counts as a skip, with exit status 0, and is found out before Bench starts
  // either one.
  for (auto reason : {cvl::SshdServer::skipReason(), cvl::DropbearServer::skipReason()}) {
    if (reason) {
      std::printf("skipped: %s\n", reason->c_str());
      return 0;
    }
  }
  const std::uint64_t bytes = setting("CVL_BENCH_JUMP_MIB", 8) * 1048576;
  const int runs = static_cast<int>(setting("CVL_BENCH_RUNS", 5));
  Bench bench(bytes);
  std::printf(
      "upload through an sshd jump host (relay adding %llu ms each way) to dropbear, %s, %llu MiB, "
      "%d runs (medians)\n",
      static_cast<unsigned long long>(setting("CVL_BENCH_JUMP_DELAY_MS", 5)), cipher,
      static_cast<unsigned long long>(bytes / 1048576), runs);
  std::vector<double> our, their;
  for (int run = 0; run < runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      // Run 0 takes ours and then sftp, run 1 has side + run = 1 first and so takes sftp before
      // ours.
      if ((side + run) % 2 == 0) {
        if (runOurs) our.push_back(bench.ours());
      } else if (runTheirs) {
        their.push_back(bench.openssh());
      }
    }
  }
  if (runOurs) std::printf("  ours    %.2f MiB/s\n", bench.rate(medianOf(our)));
  if (runTheirs) std::printf("  sftp -J %.2f MiB/s\n", bench.rate(medianOf(their)));
  if (runOurs && runTheirs) {
    // These are seconds, so theirs over ours is the ratio of the rates: 2 s against 1 s prints
    // 2.00, ours being twice as fast.
    std::printf("  ratio ours/sftp %.2f (runs:", medianOf(their) / medianOf(our));
    // With both sides on, each run adds one time to each vector, so index i pairs two uploads of
    // the same run.
    for (std::size_t i = 0; i < our.size(); ++i) std::printf(" %.2f", their[i] / our[i]);
    std::printf(")\n");
  }
  return 0;
}
