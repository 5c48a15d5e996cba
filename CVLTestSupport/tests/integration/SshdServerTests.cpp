#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <string>
#include <vector>

#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// OpenSSH's client against one server, trusting only that server's per-run host keys.
class SshClient {
 public:
  explicit SshClient(const SshdServer& server) : server_(server) {
    server.writeKnownHosts(directory_ / "known_hosts");
  }

  const TemporaryDirectory& directory() const { return directory_; }

  // A new key pair in the client's folder; returns the private key's path.
  std::string generateKey(const std::string& name, const std::string& type = "ed25519") const {
    std::string path = (directory_ / name).string();
    CommandResult keygen = runCommand({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name, "-f", path});
    EXPECT_EQ(keygen.exitCode, 0) << keygen.standardError;
    return path;
  }

  std::vector<std::string> arguments(const std::vector<std::string>& options,
                                     const std::string& remoteCommand) const {
    std::vector<std::string> argv = {"ssh",
                                     "-F",
                                     "/dev/null",
                                     "-o",
                                     "UserKnownHostsFile=" + (directory_ / "known_hosts").string(),
                                     "-o",
                                     "GlobalKnownHostsFile=/dev/null",
                                     "-o",
                                     "StrictHostKeyChecking=yes",
                                     "-o",
                                     "UpdateHostKeys=no",
                                     "-o",
                                     "ConnectTimeout=20",
                                     "-p",
                                     std::to_string(server_.port())};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(server_.username() + "@" + server_.host());
    argv.push_back(remoteCommand);
    return argv;
  }

  CommandResult withKey(const std::string& keyPath, const std::string& remoteCommand) const {
    return runCommand(
        arguments({"-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o", "IdentityAgent=none", "-o",
                   "PreferredAuthentications=publickey", "-i", keyPath},
                  remoteCommand),
        {}, {}, std::chrono::seconds(60));
  }

  // Password or keyboard-interactive login, the answer given by an askpass helper.
  CommandResult withPassword(const std::string& method, const std::string& password,
                             const std::string& remoteCommand) const {
    std::filesystem::path askpass = directory_.writeFile(
        "askpass", "#!/bin/sh\nprintf '%s\\n' \"$CVL_TEST_ANSWER\"\n", std::filesystem::perms::owner_all);
    ChildProcess::Options options;
    options.environment = {{"SSH_ASKPASS", askpass.string()},
                           {"SSH_ASKPASS_REQUIRE", "force"},
                           {"CVL_TEST_ANSWER", password},
                           {"SSH_AUTH_SOCK", std::nullopt}};
    return runCommand(arguments({"-o", "BatchMode=no", "-o", "PubkeyAuthentication=no", "-o",
                                 "PreferredAuthentications=" + method, "-o", "NumberOfPasswordPrompts=1"},
                                remoteCommand),
                      {}, options, std::chrono::seconds(60));
  }

 private:
  const SshdServer& server_;
  TemporaryDirectory directory_{"cvl-ssh-client"};
};

#define SKIP_WITHOUT_SSHD()                                              \
  do {                                                                   \
    if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason; \
  } while (false)

TEST(SshdServer, PublicKeyLoginRunsCommand) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  std::string key = client.generateKey("id_ed25519");
  server.addAuthorizedKey(readTextFile(key + ".pub"));
  CommandResult result = client.withKey(key, "echo hello from $USER");
  EXPECT_EQ(result.exitCode, 0) << result.standardError << server.log();
  EXPECT_EQ(result.standardOutput, "hello from " + server.username() + "\n");
}

TEST(SshdServer, UnknownKeyIsRefused) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  CommandResult result = client.withKey(client.generateKey("id_other"), "echo hello");
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.standardError.find("Permission denied"), std::string::npos) << result.standardError;
}

TEST(SshdServer, PasswordAndKeyboardInteractiveLogins) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  for (const std::string method : {"password", "keyboard-interactive"}) {
    CommandResult good = client.withPassword(method, server.password(), "echo $((6 * 7))");
    EXPECT_EQ(good.exitCode, 0) << method << ": " << good.standardError << server.log();
    EXPECT_EQ(good.standardOutput, "42\n") << method;
    CommandResult bad = client.withPassword(method, server.password() + "x", "echo 42");
    EXPECT_EQ(bad.exitCode, 255) << method;
    EXPECT_EQ(bad.standardOutput, "") << method;
  }
}

TEST(SshdServer, HostKeysMatchKeyscan) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  for (const std::string& type : SshdServer::hostKeyTypes()) {
    CommandResult scan = runCommand(
        {"ssh-keyscan", "-T", "20", "-t", type, "-p", std::to_string(server.port()), server.host()});
    ASSERT_EQ(scan.exitCode, 0) << scan.standardError;
    EXPECT_EQ(scan.standardOutput, "[" + server.host() + "]:" + std::to_string(server.port()) + " " +
                                       server.hostPublicKey(type) + "\n");
  }
}

TEST(SshdServer, InstancesRunSideBySide) {
  SKIP_WITHOUT_SSHD();
  SshdServer first;
  SshdServer second;
  EXPECT_NE(first.port(), second.port());
  EXPECT_NE(first.username(), second.username());
  EXPECT_NE(first.password(), second.password());
  EXPECT_NE(first.hostPublicKey("ssh-ed25519"), second.hostPublicKey("ssh-ed25519"));
  for (SshdServer* server : {&first, &second}) {
    SshClient client(*server);
    CommandResult result = client.withPassword("password", server->password(), "echo $USER");
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, server->username() + "\n");
  }
}

}  // namespace
}  // namespace cvl
