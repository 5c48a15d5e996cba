#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "CVLSSH/SFTP/LibSSH2SFTPClient.h"
#include "CVLSSH/SFTP/SFTPChecksum.h"
#include "CVLSSH/tests/SFTPErrorPrinting.h"
#include "CVLSSH/tests/SSHErrorCapture.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// The scripted server, copied where the test account can run it.
class ScriptCopy {
 public:
  ScriptCopy() {
    const char* source = std::getenv("CVL_SOURCE_DIR");
    const std::filesystem::path script =
        std::filesystem::path(source ? source : ".") / "CVLSSH/tests/integration/scripted-sftp-server";
    std::filesystem::copy_file(script, path());
    ::chmod(folder_.path().c_str(), 0755);
    ::chmod(path().c_str(), 0755);
  }
  std::filesystem::path path() const { return folder_ / "scripted-sftp-server"; }

 private:
  TemporaryDirectory folder_;
};

void writeFile(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + i / 4096));
}

struct Fault {
  const char* mode;
  enum Operation { list, upload, download } operation;
  // The error the operation ends with, the listed folder written as <folder>.
  std::string error;
  // Whether the same client still serves, or the subsystem had to end (or is hung) and the
  // next listing comes from a new client on the same connection.
  bool sameClientServes;
};

std::ostream& operator<<(std::ostream& out, const Fault& fault) { return out << fault.mode; }

const std::string timedOut = "SSHError.channelFailed: operation timed out";
const std::string hugeReply =
    "SSHError.channelFailed: SFTP <folder>: the server sent a reply larger than 4 MiB";

class SFTPFailingServerTest : public ::testing::TestWithParam<Fault> {
 protected:
  static constexpr std::size_t folderFiles = 250;

  void SetUp() override {
    CVL_REQUIRE_SSHD();
    server_ = std::make_unique<SshdServer>(
        withConfig({"Subsystem sftp " + script_.path().string() + " " + GetParam().mode}));
    LibSSH2Transport transport;
    transport.operationTimeout = 10;
    session_ = transport.connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
    home_ = server_->homeDirectory();
    std::filesystem::create_directory(home_ / "folder");
    ::chmod((home_ / "folder").c_str(), 0755);
    for (std::size_t i = 0; i < folderFiles; ++i) {
      const auto name = "file-" + std::to_string(i);
      writeFile(home_ / "folder" / name, i);
      expected_.insert(name);
    }
    writeFile(home_ / "remote", 4 << 20);
    ::chmod((home_ / "remote").c_str(), 0644);
    writeFile(local_ / "upload", 8 << 20);
  }

  void run(SFTPClient& client, Fault::Operation operation) {
    switch (operation) {
      case Fault::list:
        client.list((home_ / "folder").string());
        break;
      case Fault::upload:
        client.upload(local_ / "upload", (home_ / "uploaded").string(), nullptr);
        break;
      case Fault::download:
        client.download((home_ / "remote").string(), local_ / "downloaded", nullptr);
        break;
    }
  }

  std::string errorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      std::string text = error.what();
      const std::string folder = (home_ / "folder").string();
      if (const auto at = text.find(folder); at != std::string::npos)
        text.replace(at, folder.size(), "<folder>");
      return text;
    }
    return "no error";
  }

  void expectWholeListing(SFTPClient& client) {
    std::set<std::string> names;
    for (const auto& entry : client.list((home_ / "folder").string())) names.insert(entry.name);
    EXPECT_EQ(names, expected_);
  }

  ScriptCopy script_;
  std::unique_ptr<SshdServer> server_;
  std::shared_ptr<SSHSession> session_;
  std::filesystem::path home_;
  TemporaryDirectory local_;
  std::set<std::string> expected_;
};

// The faulty operation fails with its own error, never by waiting out the deadline of a
// later one; the next listing on the connection answers at once, from the same client or,
// where the subsystem had to end, from a new one. Whatever the operation left in flight is
// freed (the leak checker watches at exit).
TEST_P(SFTPFailingServerTest, FailsAtOnceAndTheNextListingAnswers) {
  const Fault& fault = GetParam();
  auto client = session_->openSFTP();
  EXPECT_EQ(errorOf([&] { run(*client, fault.operation); }), fault.error);
  if (fault.sameClientServes) {
    expectWholeListing(*client);
  } else {
    if (fault.error != timedOut) {
      EXPECT_EQ(sftpErrorOf([&] { client->list((home_ / "folder").string()); }), SFTPError::closed());
    }
    client->close();
    auto next = session_->openSFTP();
    expectWholeListing(*next);
  }
  client->close();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SFTPFailingServerTest,
    ::testing::Values(Fault{"fail-write", Fault::upload, "SFTPError.failure 4: write", true},
                      Fault{"crash-listing", Fault::list, "SFTPError.closed", false},
                      Fault{"crash-upload", Fault::upload, "SFTPError.closed", false},
                      Fault{"crash-download", Fault::download, "SFTPError.closed", false},
                      Fault{"hang-listing", Fault::list, timedOut, false},
                      Fault{"drip-listing", Fault::list, timedOut, false},
                      Fault{"long-data", Fault::download, "SFTPError.failure 0: read", true},
                      Fault{"huge-names", Fault::list, hugeReply, false},
                      Fault{"huge-names-max", Fault::list, hugeReply, false}),
    [](const auto& info) {
      std::string name = info.param.mode;
      std::erase(name, '-');
      return name;
    });

// An entry with an empty name is skipped; the listing goes on to its end.
TEST(SFTPScriptedServer, EmptyNameIsSkipped) {
  CVL_REQUIRE_SSHD();
  ScriptCopy script;
  SshdServer server(withConfig({"Subsystem sftp " + script.path().string() + " empty-name"}));
  auto session = LibSSH2Transport().connect(endpointOf(server), passwordOf(server), acceptAll);
  const auto folder = server.homeDirectory() / "folder";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  std::set<std::string> expected;
  for (int i = 0; i < 250; ++i) {
    writeFile(folder / ("file-" + std::to_string(i)), 1);
    expected.insert("file-" + std::to_string(i));
  }
  auto client = session->openSFTP();
  std::set<std::string> names;
  for (const auto& entry : client->list(folder.string())) names.insert(entry.name);
  EXPECT_EQ(names, expected);
}

// A server that answers the first WRITEs only once more data came than the channel window
// holds: the client sends on as the window opens while it waits for their statuses.
TEST(SFTPScriptedServer, UploadGoesOnWhileStatusesAreHeldBack) {
  CVL_REQUIRE_SSHD();
  ScriptCopy script;
  SshdServer server(withConfig({"Subsystem sftp " + script.path().string() + " held-statuses"}));
  LibSSH2Transport transport;
  transport.operationTimeout = 10;
  auto session = transport.connect(endpointOf(server), passwordOf(server), acceptAll);
  TemporaryDirectory local;
  writeFile(local / "upload", 8 << 20);
  const auto remote = server.homeDirectory() / "uploaded";
  auto client = session->openSFTP();
  const auto result = client->upload(local / "upload", remote.string(), nullptr);
  EXPECT_EQ(result.bytesTransferred, 8u << 20);
  EXPECT_EQ(result.sha256, SFTPChecksum::localSHA256(local / "upload"));
  EXPECT_EQ(readTextFile(remote), readTextFile(local / "upload"));
  client->close();
}

// Uploads make their WRITE requests, and downloads their READ requests, as large as the server
// says it takes through limits@openssh.com, and no larger; a server that says nothing gets
// 30,000 bytes a request.
struct StatedLength {
  const char* name;
  std::string argument;
  std::size_t largestRequest;
};

std::ostream& operator<<(std::ostream& out, const StatedLength& stated) { return out << stated.name; }

class SFTPRequestLengthTest : public ::testing::TestWithParam<StatedLength> {};

TEST_P(SFTPRequestLengthTest, TransferRequestsFollowTheStatedLengths) {
  CVL_REQUIRE_SSHD();
  ScriptCopy script;
  SshdServer server(
      withConfig({"Subsystem sftp " + script.path().string() + " normal" + GetParam().argument}));
  auto session = LibSSH2Transport().connect(endpointOf(server), passwordOf(server), acceptAll);
  TemporaryDirectory local;
  writeFile(local / "upload", 2 << 20);
  const auto remote = server.homeDirectory() / "uploaded";
  auto client = session->openSFTP();
  const auto result = client->upload(local / "upload", remote.string(), nullptr);
  EXPECT_EQ(result.sha256, SFTPChecksum::localSHA256(local / "upload"));
  EXPECT_EQ(readTextFile(remote), readTextFile(local / "upload"));
  EXPECT_EQ(readTextFile(server.homeDirectory() / ".scripted-sftp-largest-write"),
            std::to_string(GetParam().largestRequest));
  const auto downloaded = client->download(remote.string(), local / "downloaded", nullptr);
  EXPECT_EQ(downloaded.sha256, result.sha256);
  EXPECT_EQ(readTextFile(local / "downloaded"), readTextFile(local / "upload"));
  EXPECT_EQ(readTextFile(server.homeDirectory() / ".scripted-sftp-largest-read"),
            std::to_string(GetParam().largestRequest));
  client->close();
}

INSTANTIATE_TEST_SUITE_P(Servers, SFTPRequestLengthTest,
                         ::testing::Values(StatedLength{"unstated", "", 30000},
                                           StatedLength{"smaller", " 20000", 20000},
                                           StatedLength{"larger", " 65536", 65536},
                                           StatedLength{"beyondOurs", " 1048576", 261120}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvl
