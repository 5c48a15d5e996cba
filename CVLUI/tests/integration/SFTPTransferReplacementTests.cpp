#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/SFTP/SFTPError.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLUIModel/SFTP/SFTPTransferQueue.h"

namespace cvl {
namespace {

using namespace cvl::testing;
namespace fs = std::filesystem;
using Queue = SFTPTransferQueue;
using Direction = Queue::Direction;

constexpr std::uint64_t newSize = std::uint64_t(32) << 20;
const std::string oldContent(300000, 'o');

std::string readLocal(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a transfer is made to fail once its first bytes have moved, and how it is mended for the
// retry: the server's SFTP process killed (a new subsystem for the retry), or the disk the new
// file goes to filled up (room made again).
enum class Failure { killedServer, fullDisk };

struct Case {
  const char* name;
  Direction direction;
  Failure failure;
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

// Transfers of a 32 MiB file over a file of the user's own on a small tmpfs, by one attempt of
// the transfer queue at a time, to a real sshd whose SFTP subsystem is a process of its own. The
// server runs on this machine, so the tmpfs is the folder on either side: the local folder of a
// download, the remote folder of an upload.
class SFTPTransferReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    server = std::make_unique<SshdServer>(withConfig({"Subsystem sftp /usr/lib/openssh/sftp-server"}));
    session = transport.connect(endpointOf(*server), passwordOf(*server), acceptAll);
    client = session->openSFTP();
    const passwd* account = ::getpwnam(server->username().c_str());
    ASSERT_NE(account, nullptr);
    uid = account->pw_uid;
    ASSERT_EQ(::chown(disk.path().c_str(), account->pw_uid, account->pw_gid), 0);
    const auto made = runCommand({"sh", "-c",
                                  "head -c " + std::to_string(newSize) + " /dev/urandom > " +
                                      ShellQuote::quote((sources / "new.bin").string())});
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    newDigest = SFTPChecksum::localSHA256(sources / "new.bin");
    ASSERT_EQ(::chown(sources.path().c_str(), account->pw_uid, account->pw_gid), 0);
    ASSERT_EQ(::chown((sources / "new.bin").c_str(), account->pw_uid, account->pw_gid), 0);
  }

  // The user's own file at the target, owned by the account.
  void writeOldFile() {
    std::ofstream(target()) << oldContent;
    ASSERT_EQ(::chown(target().c_str(), uid, static_cast<gid_t>(-1)), 0);
  }

  fs::path target() const { return disk.path() / "mine.bin"; }

  Queue::Item item(Direction direction) const {
    Queue::Item item;
    item.direction = direction;
    item.name = "mine.bin";
    if (direction == Direction::download) {
      item.remotePath = (sources / "new.bin").string();
      item.localURL = target();
      item.totalBytes = newSize;
    } else {
      item.localURL = sources / "new.bin";
      item.remotePath = target().string();
    }
    return item;
  }

  fs::path temporaryOf(const Queue::Item& item) const {
    return item.direction == Direction::download ? Queue::downloadTemporary(item.localURL)
                                                 : fs::path(Queue::uploadTemporary(item.remotePath));
  }

  // The names in the target's folder that a user sees: neither hidden nor the disk's filler.
  std::set<std::string> shownNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.path())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with('.')) names.insert(name);
    }
    return names;
  }
  std::set<std::string> allNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.path())) {
      if (entry.path().filename() != ".filler") names.insert(entry.path().filename().string());
    }
    return names;
  }

  Queue::Completion run(
      const Queue::Item& item, bool dataMovedBefore,
      const Queue::ReportCallback& report = [](const Queue::Report&) {}) {
    return Queue::run(item, dataMovedBefore, *client, session.get(), report, {});
  }

  void killServerProcess() {
    const auto found = runCommand({"pgrep", "-u", std::to_string(uid), "-x", "sftp-server"});
    ASSERT_EQ(found.exitCode, 0) << found.standardError;
    std::istringstream pids(found.standardOutput);
    for (pid_t pid = 0; pids >> pid;) ::kill(pid, SIGKILL);
  }

  FillableFilesystem disk{65536};
  LibSSH2Transport transport;
  std::unique_ptr<SshdServer> server;
  std::shared_ptr<SSHSession> session;
  std::shared_ptr<SFTPClient> client;
  uid_t uid = 0;
  TemporaryDirectory sources;
  std::string newDigest;
};

class SFTPTransferFailurePartWayTest : public SFTPTransferReplacementTest,
                                       public ::testing::WithParamInterface<Case> {};

// The transfer fails part way: the old file stays whole under its name, the bytes that came
// wait in a hidden file beside it, and the retry goes on from them to the new file.
TEST_P(SFTPTransferFailurePartWayTest, LeavesTheOldFileWholeAndTheRetryResumesToTheNewOne) {
  const Case& test = GetParam();
  writeOldFile();
  const auto transfer = item(test.direction);
  bool failed = false;
  auto failOnce = [&](const Queue::Report& report) {
    if (failed || !report.progress || report.progress->bytesTransferred == 0) return;
    failed = true;
    if (test.failure == Failure::killedServer) {
      killServerProcess();
    } else {
      disk.fill();
    }
  };
  EXPECT_THROW(run(transfer, false, failOnce), SFTPError);
  ASSERT_TRUE(failed);
  EXPECT_EQ(readLocal(target()), oldContent);
  EXPECT_EQ(shownNames(), std::set<std::string>{"mine.bin"});
  std::error_code error;
  const auto held = fs::file_size(temporaryOf(transfer), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, newSize);

  if (test.failure == Failure::killedServer) {
    client = session->openSFTP();
  } else {
    disk.empty();
  }
  const auto completion = run(transfer, true);
  EXPECT_EQ(completion.result.startOffset, held);
  EXPECT_EQ(completion.checksum, newDigest);
  EXPECT_EQ(completion.verified, true);
  EXPECT_EQ(SFTPChecksum::localSHA256(target()), newDigest);
  EXPECT_EQ(allNames(), std::set<std::string>{"mine.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, SFTPTransferFailurePartWayTest,
    ::testing::Values(Case{"DownloadWithTheServerKilled", Direction::download, Failure::killedServer},
                      Case{"DownloadOnAFullDisk", Direction::download, Failure::fullDisk},
                      Case{"UploadWithTheServerKilled", Direction::upload, Failure::killedServer},
                      Case{"UploadOnAFullDisk", Direction::upload, Failure::fullDisk}),
    [](const auto& info) { return std::string(info.param.name); });

struct FullAtStartCase {
  const char* name;
  Direction direction;
  bool oldFile;
  friend void PrintTo(const FullAtStartCase& c, std::ostream* out) { *out << c.name; }
};

class SFTPTransferOnAFullDiskTest : public SFTPTransferReplacementTest,
                                    public ::testing::WithParamInterface<FullAtStartCase> {};

// Not a byte fits: the folder is left as it was, with no empty file under the name or beside it,
// and once there is room a new attempt brings the new file.
TEST_P(SFTPTransferOnAFullDiskTest, LeavesTheFolderAsItWas) {
  const auto& test = GetParam();
  if (test.oldFile) writeOldFile();
  const auto before = allNames();
  disk.fill();
  const auto transfer = item(test.direction);
  EXPECT_THROW(run(transfer, false), SFTPError);
  EXPECT_EQ(allNames(), before);
  if (test.oldFile) {
    EXPECT_EQ(readLocal(target()), oldContent);
  }

  disk.empty();
  const auto completion = run(transfer, false);
  EXPECT_EQ(completion.result.startOffset, 0u);
  EXPECT_EQ(completion.checksum, newDigest);
  EXPECT_EQ(SFTPChecksum::localSHA256(target()), newDigest);
  EXPECT_EQ(allNames(), std::set<std::string>{"mine.bin"});
}

INSTANTIATE_TEST_SUITE_P(Transfers, SFTPTransferOnAFullDiskTest,
                         ::testing::Values(FullAtStartCase{"DownloadOverAFile", Direction::download, true},
                                           FullAtStartCase{"DownloadToANewName", Direction::download, false},
                                           FullAtStartCase{"UploadOverAFile", Direction::upload, true},
                                           FullAtStartCase{"UploadToANewName", Direction::upload, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvl
