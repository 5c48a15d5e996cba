// SFTP upload and download of 1 GiB over loopback: our client beside OpenSSH's sftp in
// batch mode, against the same sshd with the same cipher, in the same run, for each of
// the ciphers both offer. libssh2 does its cipher work on the hop's one thread.
#include <chrono>
#include <cstdio>
#include <string>

#include "CVLCore/Remote/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/OpenSSHClientOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t fileBytes = 1073741824;
constexpr const char* ciphers[] = {"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com", "aes128-ctr"};

double rate(double seconds) { return fileBytes / 1048576.0 / seconds; }

class Bench {
 public:
  Bench() {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath_});
    server_.addAuthorizedKey(cvl::runCommand({"cat", keyPath_ + ".pub"}).standardOutput);
    cvl::runCommand(
        {"sh", "-c",
         "head -c " + std::to_string(fileBytes) + " /dev/urandom > " + cvl::ShellQuote::quote(source_)});
  }

  double ours(const std::string& cipher, bool upload) {
    cvl::SSHConnectionOptions options;
    options.algorithms.ciphers = {cipher};
    auto session = cvl::LibSSH2Transport().connectWithOptions(
        {server_.host(), server_.port(), server_.username()},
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
    argv.insert(argv.end(), {"-P", std::to_string(server_.port()), server_.username() + "@" + server_.host()});
    const auto result = cvl::runCommand(argv);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exitCode != 0) std::printf("  (sftp failed: %s)\n", result.standardError.c_str());
    return seconds;
  }

  cvl::SshdServer server_{[] {
    cvl::SshdServer::Options options;
    std::string list;
    for (const char* cipher : ciphers) {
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
};

}  // namespace

int main() {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  Bench bench;
  std::printf("%llu MiB each way\n", static_cast<unsigned long long>(fileBytes / 1048576));
  for (const char* cipher : ciphers) {
    const double oursUp = bench.ours(cipher, true);
    const double opensshUp = bench.openssh(cipher, true);
    const double oursDown = bench.ours(cipher, false);
    const double opensshDown = bench.openssh(cipher, false);
    std::printf("%s\n", cipher);
    std::printf("  upload:   ours %.1f MiB/s, sftp -b %.1f MiB/s, ratio ours/sftp %.2f\n", rate(oursUp),
                rate(opensshUp), opensshUp / oursUp);
    std::printf("  download: ours %.1f MiB/s, sftp -b %.1f MiB/s, ratio ours/sftp %.2f\n", rate(oursDown),
                rate(opensshDown), opensshDown / oursDown);
  }
  return 0;
}
