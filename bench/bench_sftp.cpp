// SFTP upload and download: our client beside OpenSSH's sftp in batch mode, against the same
// sshd with the same cipher, in the same run, for each of the ciphers both offer; over
// loopback (1 GiB) and through a relay that adds 20 ms each way (256 MiB). Both sides are timed
// over the same work: from the start of the connection to its close, with the transfer in
// between (sftp: the whole `sftp -b` process); and, as its own row, the same with no transfer
// (sftp with an empty batch), which is what connecting costs each side. Several runs, which
// side goes first alternating, and their medians; "time ours/sftp" is the median of the runs'
// ratios of our time to sftp's (below 1: ours is faster). CVL_BENCH_RUNS sets the runs (3) and
// CVL_BENCH_SFTP_MIB the loopback size; ciphers named on the command line replace the three
// (the server still offers all three). CVL_BENCH_SFTP_LINKS (loopback, relay) and
// CVL_BENCH_SFTP_WAYS (upload, download) narrow what is measured to the one named. Besides the
// rates it prints each run's rate on each side and the CPU seconds per GiB of each client and
// of the server's processes for it.
// libssh2 does its cipher work on the hop's one thread.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPClient.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/DelayRelay.h"
#include "bench/KeyLogin.h"
#include "bench/LatencyFigures.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/ServerProcesses.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> ciphers{"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com",
                                       "aes128-ctr"};

// A run's seconds, the client's CPU seconds and those of the server's processes; for
// OpenSSH's client also those of this process beside it (the relay and the server's watcher),
// which our client's figure includes and which are taken off it.
struct Sample {
  double seconds, cpu, serverCpu, benchCpu = 0;
};

class Bench {
 public:
  Bench() {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath_});
    server_.addAuthorizedKey(cvl::runCommand({"cat", keyPath_ + ".pub"}).standardOutput);
  }

  // The file to move, on the server too (for a download alone), and the port to reach the
  // server at: the server's own or a relay's.
  void prepare(std::uint64_t bytes, std::int64_t port) {
    port_ = port;
    cvl::runCommand({"sh", "-c",
                     "head -c " + std::to_string(bytes) + " /dev/urandom > " +
                         cvl::ShellQuote::quote(source_) + " && cp " + cvl::ShellQuote::quote(source_) + " " +
                         cvl::ShellQuote::quote(remote_) + " && chown " +
                         cvl::ShellQuote::quote(server_.username()) + " " + cvl::ShellQuote::quote(remote_)});
  }

  std::uint16_t serverPort() const { return static_cast<std::uint16_t>(server_.port()); }

  // Seconds from connecting to closing, with the transfer (none: no transfer) in between, and the
  // CPU seconds our process spent on it.
  enum class Work { upload, download, none };
  Sample ours(const std::string& cipher, Work work) {
    watchServer();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    auto session = connectWithKey({server_.host(), port_, server_.username()}, cvl::readTextFile(keyPath_), cipher);
    auto client = session->openSFTP();
    if (work == Work::upload) client->upload(source_, remote_, nullptr);
    if (work == Work::download) client->download(remote_, local_, nullptr);
    client->close();
    session->close();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds(RUSAGE_SELF) - cpuBefore,
            serverCpuSeconds()};
  }

  // The same work by `sftp -b`, its process from start to end.
  Sample openssh(const std::string& cipher, Work work) {
    if (work == Work::upload) return sftpBatch(cipher, "put " + source_ + " " + remote_ + "\n");
    if (work == Work::download) return sftpBatch(cipher, "get " + remote_ + " " + local_ + "\n");
    return sftpBatch(cipher, "");
  }

 private:
  static double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

  // The CPU seconds of the server's sessions from now on, sampled until `serverCpuSeconds`.
  void watchServer() {
    watching_ = true;
    seen_.clear();
    watcher_ = std::thread([this] {
      while (watching_) {
        sampleServer();
        ::usleep(20000);
      }
    });
  }

  double serverCpuSeconds() {
    watching_ = false;
    watcher_.join();
    double ticks = 0;
    for (const auto& entry : seen_) ticks += entry.second;
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // Each descendant's utime and stime (the 14th and 15th fields of its stat) as last seen.
  void sampleServer() {
    forEachDescendant(server_.pid(), [this](pid_t pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto afterName = line.rfind(')');
      if (afterName == std::string::npos) return;
      std::istringstream fields(line.substr(afterName + 2));
      std::string field;
      double ticks = 0;
      for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) ticks += std::stod(field);
      }
      seen_[pid] = ticks;
    });
  }

  Sample sftpBatch(const std::string& cipher, const std::string& command) {
    watchServer();
    const std::string batch = (directory_ / "batch").string();
    cvl::writeTextFile(batch, command);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN), benchBefore = cpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    std::vector<std::string> argv{"sftp", "-q", "-b", batch};
    for (auto& option : opensshClientOptions(keyPath_, cipher)) argv.push_back(std::move(option));
    argv.insert(argv.end(), {"-P", std::to_string(port_), server_.username() + "@" + server_.host()});
    const auto result = cvl::runCommand(argv);
    const Sample sample{std::chrono::duration<double>(Clock::now() - start).count(),
                        cpuSeconds(RUSAGE_CHILDREN) - cpuBefore, serverCpuSeconds(),
                        cpuSeconds(RUSAGE_SELF) - benchBefore};
    if (result.exitCode != 0) std::printf("  (sftp failed: %s)\n", result.standardError.c_str());
    return sample;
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
  std::atomic<bool> watching_ = false;
  std::thread watcher_;
  std::map<pid_t, double> seen_;
};

// Whether the environment variable `name` is unset or names `choice`.
bool chosen(const char* name, const char* choice) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' || std::string(value) == choice;
}

// Each run, for one cipher and one kind of work.
struct Timings {
  std::vector<Sample> ours, openssh;
};

double medianOfSamples(const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> values;
  for (const auto& sample : samples) values.push_back(sample.*field);
  return medianOf(values);
}

// The median of the runs' ratios of our time to sftp's, and the list of them.
std::pair<double, std::string> timeRatios(const Timings& timings) {
  std::vector<double> ratios;
  std::string list;
  for (std::size_t i = 0; i < timings.ours.size() && i < timings.openssh.size(); ++i) {
    ratios.push_back(timings.ours[i].seconds / timings.openssh[i].seconds);
    char text[16];
    std::snprintf(text, sizeof text, " %.2f", ratios.back());
    list += text;
  }
  return {medianOf(ratios), list};
}

void measure(Bench& bench, const std::vector<std::string>& ciphers, const std::string& link,
             std::uint64_t bytes, std::int64_t port, int runs) {
  using Work = Bench::Work;
  bench.prepare(bytes, port);
  std::printf("%s, %llu MiB each way, %d runs (medians); each side timed from connecting to closing\n", link.c_str(),
              static_cast<unsigned long long>(bytes / 1048576), runs);
  const auto rate = [bytes](double seconds) { return bytes / 1048576.0 / seconds; };
  const double gib = bytes / 1073741824.0;
  std::vector<Work> works{Work::none};
  if (chosen("CVL_BENCH_SFTP_WAYS", "upload")) works.push_back(Work::upload);
  if (chosen("CVL_BENCH_SFTP_WAYS", "download")) works.push_back(Work::download);
  for (const auto& cipher : ciphers) {
    std::map<Work, Timings> timings;
    for (int run = 0; run < runs; ++run) {
      for (int side = 0; side < 2; ++side) {
        for (const Work work : works) {
          if ((side + run) % 2 == 0) {
            timings[work].ours.push_back(bench.ours(cipher, work));
          } else {
            timings[work].openssh.push_back(bench.openssh(cipher, work));
          }
        }
      }
    }
    std::printf("%s\n", cipher.c_str());
    const Timings& connect = timings[Work::none];
    const auto [connectRatio, connectList] = timeRatios(connect);
    std::printf("  connect alone: ours %.0f ms, sftp -b %.0f ms, time ours/sftp %.2f (runs:%s)\n",
                medianOfSamples(connect.ours, &Sample::seconds) * 1000,
                medianOfSamples(connect.openssh, &Sample::seconds) * 1000, connectRatio, connectList.c_str());
    for (const auto& [work, name] : {std::pair{Work::upload, "upload:  "}, std::pair{Work::download, "download:"}}) {
      if (!timings.contains(work)) continue;
      const Timings& transfer = timings[work];
      const double ours = medianOfSamples(transfer.ours, &Sample::seconds);
      const double openssh = medianOfSamples(transfer.openssh, &Sample::seconds);
      const auto [ratio, list] = timeRatios(transfer);
      std::printf("  %s ours %.1f MiB/s, sftp -b %.1f MiB/s, time ours/sftp %.2f (runs:%s)", name, rate(ours),
                  rate(openssh), ratio, list.c_str());
      std::printf("; CPU s/GiB: client ours %.2f, sftp %.2f; server for ours %.2f, for sftp %.2f\n",
                  (medianOfSamples(transfer.ours, &Sample::cpu) -
                   medianOfSamples(transfer.openssh, &Sample::benchCpu)) /
                      gib,
                  medianOfSamples(transfer.openssh, &Sample::cpu) / gib,
                  medianOfSamples(transfer.ours, &Sample::serverCpu) / gib,
                  medianOfSamples(transfer.openssh, &Sample::serverCpu) / gib);
      for (const auto& [side, samples] :
           {std::pair{"ours", &transfer.ours}, std::pair{"sftp", &transfer.openssh}}) {
        std::printf("    %s MiB/s, runs:", side);
        for (const auto& sample : *samples) std::printf(" %.0f", rate(sample.seconds));
        std::printf("\n");
      }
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
  const std::vector<std::string> named = argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : ciphers;
  const int runs = static_cast<int>(setting("CVL_BENCH_RUNS", 3));
  if (chosen("CVL_BENCH_SFTP_LINKS", "loopback"))
    measure(bench, named, "loopback", setting("CVL_BENCH_SFTP_MIB", 1024) * 1048576, bench.serverPort(),
            runs);
  if (chosen("CVL_BENCH_SFTP_LINKS", "relay")) {
    DelayRelay relay(bench.serverPort(), std::chrono::milliseconds(20));
    measure(bench, named, "through a relay adding 20 ms each way", 256 * 1048576, relay.port(), runs);
  }
  return 0;
}
