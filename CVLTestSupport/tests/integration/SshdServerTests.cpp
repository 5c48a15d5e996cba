/*
 * Drives the real OpenSSH tools against SshdServer instances and judges the outcome by exit codes,
 * output and the server's log. The usual path is to start a server, build an SshClient from it,
 * generate a key, install its public half with addAuthorizedKey, and log in through withKey or
 * withPassword, which both get their command line from arguments(). The server has to be
 * constructed first, because the client keeps a reference to it and writes its host keys to a
 * known_hosts file on construction. The jump host and sftp tests assemble their own command lines,
 * and the last tests stop, tear down and crash the server.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

// OpenSSH's client against one server, trusting only that server's per-run host keys.
class SshClient {
 public:
  // directory_ has a default initializer, so the folder already exists when the body writes into
  // it. The file is written once, here; a test that wants other trust must overwrite it before
  // logging in.
  explicit SshClient(const SshdServer& server) : server_(server) {
    server.writeKnownHosts(directory_ / "known_hosts");
  }

  const TemporaryDirectory& directory() const { return directory_; }

  // A new key pair in the client's folder; returns the private key's path.
  std::string generateKey(const std::string& name, const std::string& type = "ed25519") const {
    std::string path = (directory_ / name).string();
    // The empty -N gives a key without a passphrase, so nothing prompts later. Use a new name for
    // each key in one client, since ssh-keygen asks before it overwrites a file.
    CommandResult keygen = runCommand({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name, "-f", path});
    // ASSERT_EQ needs a function returning void, so a failure here is recorded and the path is
    // returned anyway.
    EXPECT_EQ(keygen.exitCode, 0) << keygen.standardError;
    return path;
  }

  // What every client run shares: no user configuration, only this server's keys trusted.
  std::vector<std::string> commonOptions() const {
    // Naming a file with -F also makes ssh ignore the system-wide configuration. Strict checking
    // turns an unknown host key into a failure instead of a question, and UpdateHostKeys=no stops
    // ssh from adding keys to known_hosts by itself.
    return {"-F", "/dev/null",
            "-o", "UserKnownHostsFile=" + (directory_ / "known_hosts").string(),
            "-o", "GlobalKnownHostsFile=/dev/null",
            "-o", "StrictHostKeyChecking=yes",
            "-o", "UpdateHostKeys=no",
            "-o", "ConnectTimeout=20"};
  }

  std::string destination() const { return server_.username() + "@" + server_.host(); }

  // ssh keeps the first value it sees for an option, and the common options go first, so callers
  // can add to them but not override them: ConnectTimeout=5 in options would still leave 20. The
  // remote command is a single argument that no local shell touches, so $USER in it is expanded on
  // the server.
  std::vector<std::string> arguments(const std::vector<std::string>& options,
                                     const std::string& remoteCommand) const {
    std::vector<std::string> argv = {"ssh", "-p", std::to_string(server_.port())};
    for (const auto& list : {commonOptions(), options}) argv.insert(argv.end(), list.begin(), list.end());
    argv.push_back(destination());
    argv.push_back(remoteCommand);
    return argv;
  }

  // BatchMode makes ssh fail rather than prompt. IdentitiesOnly and IdentityAgent=none keep keys
  // from a running agent out of the login, so the result depends on keyPath alone.
  std::vector<std::string> keyOptions(const std::string& keyPath) const {
    return {"-o", "BatchMode=yes",
            "-o", "IdentitiesOnly=yes",
            "-o", "IdentityAgent=none",
            "-o", "PreferredAuthentications=publickey",
            "-i", keyPath};
  }

  // Earlier options win, so extraOptions can override keyOptions.
  CommandResult withKey(const std::string& keyPath, const std::string& remoteCommand,
                        const std::vector<std::string>& extraOptions = {}) const {
    // The agent forwarding test relies on this order: its IdentityAgent=<socket> lands ahead of
    // the IdentityAgent=none from keyOptions and so takes effect.
    std::vector<std::string> options = extraOptions;
    for (const std::string& option : keyOptions(keyPath)) options.push_back(option);
    return runCommand(arguments(options, remoteCommand), {}, {}, std::chrono::seconds(60));
  }

  // Password or keyboard-interactive login, the answer given by an askpass helper.
  CommandResult withPassword(const std::string& method, const std::string& password,
                             const std::string& remoteCommand) const {
    // The helper prints the answer from its environment instead of having it written into the
    // script, so the password needs no shell quoting, and the %s format leaves backslashes and
    // percent signs in it alone. owner_all includes the execute bit that ssh needs to run it.
    std::filesystem::path askpass = directory_.writeFile(
        "askpass", "#!/bin/sh\nprintf '%s\\n' \"$CVL_TEST_ANSWER\"\n", std::filesystem::perms::owner_all);
    ChildProcess::Options options;
    // With "force", ssh asks the helper even when a terminal is available; otherwise a run from a
    // shell could stop and wait for typing.
    options.environment = {{"SSH_ASKPASS", askpass.string()},
                           {"SSH_ASKPASS_REQUIRE", "force"},
                           {"CVL_TEST_ANSWER", password},
                           {"SSH_AUTH_SOCK", std::nullopt}};
    // Batch mode would suppress the password question, so it is off here. The helper would give
    // the same answer each time, so one prompt is enough for a wrong password to end in a refusal.
    return runCommand(arguments({"-o", "BatchMode=no", "-o", "PubkeyAuthentication=no", "-o",
                                 "PreferredAuthentications=" + method, "-o", "NumberOfPasswordPrompts=1"},
                                remoteCommand),
                      {}, options, std::chrono::seconds(60));
  }

 private:
  // Not owned: the server must outlive the client. Tests declare the server first, so it is
  // destroyed last.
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
  // The remote shell fills in $USER, so the expected output also proves that the login reached the
  // server's own account.
  CommandResult result = client.withKey(key, "echo hello from $USER");
  EXPECT_EQ(result.exitCode, 0) << result.standardError << server.log();
  EXPECT_EQ(result.standardOutput, "hello from " + server.username() + "\n");
}

TEST(SshdServer, UnknownKeyIsRefused) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  CommandResult result = client.withKey(client.generateKey("id_other"), "echo hello");
  // ssh exits with 255 for its own errors and otherwise passes on the remote command's status. The
  // message checked next tells a refused key from a failed connection.
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.standardError.find("Permission denied"), std::string::npos) << result.standardError;
}

TEST(SshdServer, PasswordAndKeyboardInteractiveLogins) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  for (const std::string method : {"password", "keyboard-interactive"}) {
    // The remote shell has to do the arithmetic, so "42" shows that the command really ran and was
    // not just echoed back.
    CommandResult good = client.withPassword(method, server.password(), "echo $((6 * 7))");
    EXPECT_EQ(good.exitCode, 0) << method << ": " << good.standardError << server.log();
    EXPECT_EQ(good.standardOutput, "42\n") << method;
    // Adding a character guarantees a password that differs from the right one, whatever the
    // server chose.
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
    // ssh-keyscan writes a host on a non-default port as [host]:port, followed by key type and
    // key. The exact comparison means hostPublicKey must return type and key with no comment and
    // no trailing newline.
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
  // Logging in to both while both are running shows that neither start disturbed the other's
  // account or keys. Each round builds its own client, which trusts just that server.
  for (SshdServer* server : {&first, &second}) {
    SshClient client(*server);
    CommandResult result = client.withPassword("password", server->password(), "echo $USER");
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, server->username() + "\n");
  }
}

// The route is client, servers[0], servers[1], servers[2]. SshClient knows the keys of one server
// only, so this test builds its own folder, key and configuration.
TEST(SshdServer, ThreeInstancesFormAJumpHostRoute) {
  SKIP_WITHOUT_SSHD();
  SshdServer servers[3];
  TemporaryDirectory client;
  const std::string key = (client / "id_ed25519").string();
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}).exitCode, 0);
  // ssh checks the host key at every hop, so the entries of all three servers go into one file.
  std::string knownHosts;
  for (SshdServer& server : servers) {
    server.addAuthorizedKey(readTextFile(key + ".pub"));
    knownHosts += server.knownHostsText();
  }
  client.writeFile("known_hosts", knownHosts);
  // Command-line options reach only the last hop; the jump hosts read the file.
  const std::filesystem::path config = client.writeFile(
      "config", "Host *\n  UserKnownHostsFile " + (client / "known_hosts").string() +
                    "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n  UpdateHostKeys no\n"
                    "  BatchMode yes\n  IdentitiesOnly yes\n  IdentityAgent none\n  IdentityFile " +
                    key + "\n  PreferredAuthentications publickey\n  ConnectTimeout 20\n");
  // Formats a jump host as user@host:port, the form -J takes in its comma-separated list. The
  // final destination gets its port through -p instead.
  auto hop = [](const SshdServer& server) {
    return server.username() + "@" + server.host() + ":" + std::to_string(server.port());
  };
  CommandResult result = runCommand(
      {"ssh", "-F", config.string(), "-J", hop(servers[0]) + "," + hop(servers[1]), "-p",
       std::to_string(servers[2].port()), servers[2].username() + "@" + servers[2].host(), "echo $USER"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, servers[2].username() + "\n");
  // The output proves only that the last server was reached; the logs show that each one, jump
  // hosts included, accepted the key for its own account.
  for (const SshdServer& server : servers)
    EXPECT_NE(server.log().find("Accepted publickey for " + server.username()), std::string::npos);
}

TEST(SshdServer, CertificateLoginThroughTrustedUserCA) {
  SKIP_WITHOUT_SSHD();
  TemporaryDirectory keys;
  const std::string ca = (keys / "ca").string();
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", ca}).exitCode, 0);
  SshdServer::Options options;
  options.trustedUserCAKeys = {readTextFile(ca + ".pub")};
  SshdServer server(options);
  SshClient client(server);
  std::string key = client.generateKey("id_cert");
  // The key is never added to the authorized keys, so this refusal shows that the later success
  // comes from the certificate. It must run before signing, because ssh also picks up a -cert.pub
  // file lying next to an identity by itself.
  CommandResult unsigned_ = client.withKey(key, "echo in");
  EXPECT_EQ(unsigned_.exitCode, 255);
  // ssh-keygen puts the certificate beside the public key: id_cert.pub gives id_cert-cert.pub. The
  // principal after -n has to match the account name, or sshd refuses the login.
  CommandResult sign =
      runCommand({"ssh-keygen", "-q", "-s", ca, "-I", "test", "-n", server.username(), key + ".pub"});
  ASSERT_EQ(sign.exitCode, 0) << sign.standardError;
  CommandResult result = client.withKey(key, "echo in", {"-o", "CertificateFile=" + key + "-cert.pub"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError << server.log();
  EXPECT_EQ(result.standardOutput, "in\n");
}

TEST(SshdServer, HostCertificatesSignedByTheGivenAuthority) {
  SKIP_WITHOUT_SSHD();
  TemporaryDirectory keys;
  const std::filesystem::path ca = keys / "host_ca";
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", ca.string()}).exitCode, 0);
  struct Case {
    std::vector<std::string> principals;
    std::string validity;
    bool trusted;
  };
  // The first case names the address the client connects to and is accepted. The second is issued
  // for another host, and the third has the right name but a validity period that ended in 2020,
  // so ssh must reject both.
  for (const Case& test : {Case{{"127.0.0.1"}, "", true}, Case{{"elsewhere.example"}, "", false},
                           Case{{"127.0.0.1"}, "20200101:20200102", false}}) {
    SshdServer::Options options;
    options.hostCertificate = SshdServer::HostCertificate{ca, test.principals, test.validity};
    SshdServer server(options);
    EXPECT_TRUE(server.hostCertificate("ssh-ed25519").starts_with("ssh-ed25519-cert-v01@openssh.com "));
    // The constructor has just listed the server's own host keys. They must be overwritten before
    // the login below, since ssh can fall back to a known plain key and the rejected cases could
    // then connect.
    SshClient client(server);
    std::string key = client.generateKey("id_ed25519");
    server.addAuthorizedKey(readTextFile(key + ".pub"));
    // Only the authority is known, not the host's own keys.
    client.directory().writeFile("known_hosts", "@cert-authority [" + server.host() +
                                                    "]:" + std::to_string(server.port()) + " " +
                                                    readTextFile(ca.string() + ".pub"));
    CommandResult result = client.withKey(key, "echo trusted");
    // ssh checks the host before it authenticates or runs anything, so a rejected certificate
    // gives 255 and no output, even though the user key is authorized.
    EXPECT_EQ(result.exitCode, test.trusted ? 0 : 255) << test.principals[0] << " " << test.validity << "\n"
                                                       << result.standardError;
    EXPECT_EQ(result.standardOutput, test.trusted ? "trusted\n" : "");
    if (!test.trusted) {
      EXPECT_NE(result.standardError.find("Host key verification failed"), std::string::npos);
    }
  }
}

TEST(SshdServer, ConfigLinesReplaceDefaultsAndAddMatchBlocks) {
  SKIP_WITHOUT_SSHD();
  SshdServer::Options options;
  // A Match block runs until the next Match or the end of the configuration, so global settings
  // such as Ciphers have to stand before it in this list.
  options.configLines = {"Ciphers aes256-ctr", "PasswordAuthentication no", "Match all",
                         "  ForceCommand echo forced"};
  SshdServer server(options);
  SshClient client(server);
  std::string key = client.generateKey("id_ed25519");
  server.addAuthorizedKey(readTextFile(key + ".pub"));
  CommandResult allowed = client.withKey(key, "echo asked", {"-o", "Ciphers=aes256-ctr"});
  EXPECT_EQ(allowed.exitCode, 0) << allowed.standardError;
  // "forced" instead of "asked" shows that the Match block is active and replaces the command the
  // client sent.
  EXPECT_EQ(allowed.standardOutput, "forced\n");
  // The server offers only aes256-ctr and the client only aes128-ctr, so negotiation fails before
  // any key is tried.
  CommandResult refused = client.withKey(key, "echo asked", {"-o", "Ciphers=aes128-ctr"});
  EXPECT_EQ(refused.exitCode, 255);
  EXPECT_NE(refused.standardError.find("no matching cipher"), std::string::npos) << refused.standardError;
  // The password is the right one and the cipher is left to ssh's defaults, so the refusal comes
  // from PasswordAuthentication no.
  CommandResult password = client.withPassword("password", server.password(), "echo asked");
  EXPECT_EQ(password.exitCode, 255);
}

TEST(SshdServer, ForwardsTcpAndTheAgent) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  std::string key = client.generateKey("id_ed25519");
  server.addAuthorizedKey(readTextFile(key + ".pub"));

  // direct-tcpip: stdio bridged to the server's own listening port.
  CommandResult tunnel = client.withKey(key, "", {"-W", server.host() + ":" + std::to_string(server.port())});
  // The outer ssh consumes the banner of its own connection, so the one seen here belongs to a
  // second connection made through the tunnel.
  EXPECT_NE(tunnel.standardOutput.find("SSH-2.0-OpenSSH"), std::string::npos) << tunnel.standardError;

  const std::string agentSocket = (client.directory() / "agent.sock").string();
  ChildProcess::Options quiet;
  quiet.stdoutMode = ChildProcess::Stream::null;
  // -D keeps ssh-agent in the foreground, so this child is the agent itself and not a parent that
  // forks and exits.
  ChildProcess agent({"ssh-agent", "-D", "-a", agentSocket}, quiet);
  ChildProcess::Options withAgent;
  withAgent.environment = {{"SSH_AUTH_SOCK", agentSocket}};
  CommandResult add;
  // The agent creates its socket some time after it starts, and ssh-add fails until then. The
  // waits add up to at most 500 * 10 ms = 5 s, plus the time of the ssh-add runs; add keeps the
  // last result for the assertion.
  for (int attempt = 0; attempt < 500; ++attempt) {
    add = runCommand({"ssh-add", key}, {}, withAgent);
    if (add.exitCode == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(add.exitCode, 0) << add.standardError;
  // ssh-add runs on the server and can list the key only by reaching the local agent through the
  // forwarded socket.
  CommandResult listed =
      client.withKey(key, "ssh-add -L", {"-o", "ForwardAgent=yes", "-o", "IdentityAgent=" + agentSocket});
  EXPECT_EQ(listed.exitCode, 0) << listed.standardError;
  // The first 60 characters are "ssh-ed25519 " (12) and 48 characters of base64, or 36 bytes: 19
  // of type and length fields and 17 of the key itself. That identifies the key without comparing
  // the comment or the line end.
  EXPECT_NE(listed.standardOutput.find(readTextFile(key + ".pub").substr(0, 60)), std::string::npos)
      << listed.standardOutput;
}

TEST(SshdServer, ServesSftp) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  SshClient client(server);
  std::string key = client.generateKey("id_ed25519");
  server.addAuthorizedKey(readTextFile(key + ".pub"));
  std::filesystem::path local = client.directory().writeFile("upload.txt", "over sftp\n");
  // sftp takes the port as -P where ssh uses -p, so arguments() can't be reused. "-b -" reads
  // commands from standard input and makes a failed transfer end in a non-zero exit code.
  std::vector<std::string> argv = {"sftp", "-P", std::to_string(server.port()), "-b", "-"};
  for (const auto& list : {client.commonOptions(), client.keyOptions(key)})
    argv.insert(argv.end(), list.begin(), list.end());
  argv.push_back(client.destination());
  CommandResult sftp = runCommand(argv, "put " + local.string() + " copied.txt\nls\n");
  EXPECT_EQ(sftp.exitCode, 0) << sftp.standardError << server.log();
  EXPECT_NE(sftp.standardOutput.find("copied.txt"), std::string::npos);
  // Read directly from the account's home folder, where a relative remote path ends up, so the
  // check doesn't depend on sftp's own report.
  EXPECT_EQ(readTextFile(server.homeDirectory() / "copied.txt"), "over sftp\n");
}

TEST(SshdServer, StoppedServerLeavesNewConnectionsWithoutBanner) {
  SKIP_WITHOUT_SSHD();
  SshdServer server;
  // kill() treats zero and negative pids as process groups, so a bad pid must end the test before
  // the first signal.
  ASSERT_GT(server.pid(), 0);
  ::kill(server.pid(), SIGSTOP);
  // The kernel still completes TCP connections to a listening socket while its process is stopped,
  // so the connection opens but no banner arrives within 300 ms.
  EXPECT_EQ(loopbackBanner(server.port(), std::chrono::milliseconds(300)), std::nullopt);
  ::kill(server.pid(), SIGCONT);
  std::optional<std::string> banner = loopbackBanner(server.port(), std::chrono::seconds(30));
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->starts_with("SSH-2.0-"));
  // Teardown copes with a stopped server.
  ::kill(server.pid(), SIGSTOP);
}

TEST(SshdServer, TeardownEndsSessionsAndRemovesTheAccount) {
  SKIP_WITHOUT_SSHD();
  std::string username;
  uid_t uid;
  std::filesystem::path home;
  // Declared outside the block so that the ssh client outlives the server, and its exit can be
  // observed after teardown.
  std::unique_ptr<ChildProcess> session;
  {
    SshdServer server;
    SshClient client(server);
    std::string key = client.generateKey("id_ed25519");
    server.addAuthorizedKey(readTextFile(key + ".pub"));
    username = server.username();
    uid = server.uid();
    home = server.homeDirectory();
    ChildProcess::Options quiet;
    quiet.stdoutMode = ChildProcess::Stream::pipe;
    quiet.stderrMode = ChildProcess::Stream::null;
    std::vector<std::string> options = client.keyOptions(key);
    // exec replaces the shell with a sleep of 300 s, far longer than the 60 s wait below, so the
    // session can't end in time by itself.
    session =
        std::make_unique<ChildProcess>(client.arguments(options, "echo started; exec sleep 300"), quiet);
    char first = 0;
    // Blocks until the remote command has written something. Without it, the server could be torn
    // down before the login finished, and no live session would be tested.
    ASSERT_EQ(::read(session->stdoutFd(), &first, 1), 1);
    EXPECT_EQ(first, 's');
  }
  EXPECT_EQ(session->wait(std::chrono::seconds(60)), 255);
  EXPECT_EQ(::getpwnam(username.c_str()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(home));
  // Killed processes may stay zombies until their new parent reaps them.
  std::istringstream states(runCommand({"ps", "-o", "stat=", "-u", std::to_string(uid)}).standardOutput);
  // Looked up by numeric uid because the account name is gone by now. "stat=" prints no header,
  // and only the first letter counts, as ps may append flags, as in "Zs". No processes at all
  // means no lines, which also passes.
  for (std::string state; std::getline(states, state);) EXPECT_EQ(state.substr(0, 1), "Z");
}

TEST(SshdServer, CrashedTestProcessTakesSshdWithIt) {
  SKIP_WITHOUT_SSHD();
  TemporaryDirectory shared;
  const std::filesystem::path note = shared / "server";
  // The statement runs in a child process, so nothing it assigns reaches this one; the note file
  // carries the values across. abort() runs no destructors, so the server's normal teardown is
  // skipped.
  EXPECT_DEATH(
      {
        SshdServer server;
        writeTextFile(
            note, std::to_string(server.pid()) + " " + server.username() + " " + server.directory().string());
        std::abort();
      },
      "");
  std::istringstream written(readTextFile(note));
  pid_t pid = 0;
  std::string username;
  std::string directory;
  // Extraction splits on whitespace, so it relies on neither the name nor the path containing any.
  // If the note is empty, pid is 0 and the next assertion stops the test.
  written >> pid >> username >> directory;
  ASSERT_GT(pid, 0);
  bool gone = false;
  // Polls for about 10 s (1000 * 10 ms) plus the time spent listing. A zombie counts as gone,
  // since it has ended and only waits to be reaped.
  for (int i = 0; i < 1000 && !gone; ++i) {
    std::vector<ProcessInfo> processes = listProcesses();
    auto found =
        std::find_if(processes.begin(), processes.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
    gone = found == processes.end() || found->state == 'Z';
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  // A crash leaves the account to the hourly clean-up of a later run, and the folder in /tmp;
  // this test removes its own.
  ASSERT_TRUE(username.starts_with("cvlt"));
  // Both checks guard the deletions below, which act on text read from a file: an empty or
  // unrelated path lacks this marker and ends the test before remove_all.
  ASSERT_NE(directory.find("cvl-sshd-"), std::string::npos);
  std::filesystem::remove_all(directory);
  // -r deletes the home folder too, and -f goes ahead even if the account still counts as in use.
  CommandResult removed = runCommand({"userdel", "-f", "-r", username});
  EXPECT_EQ(removed.exitCode, 0) << removed.standardError;
}

}  // namespace
}  // namespace cvl
