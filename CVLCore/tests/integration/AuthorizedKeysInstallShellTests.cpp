#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CVLCore/Remote/AuthorizedKeysInstall.h"
#include "CVLCore/tests/integration/ShellCases.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using AuthorizedKeysInstall::Outcome;

const std::string keyLine =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4 it's o'brien's key";
const std::string otherKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA== old";

unsigned mode(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The shell with the script's tools; busybox gets a PATH holding only its own applets.
struct Installer {
  test::Shell shell;
  TemporaryDirectory home{"cvl-install-home"};
  TemporaryDirectory tools{"cvl-install-tools"};

  explicit Installer(test::Shell shell) : shell(std::move(shell)) {
    if (this->shell.name != "busybox") return;
    auto busybox = runCommand({"sh", "-c", "command -v busybox"}).standardOutput;
    busybox.erase(busybox.find_last_not_of('\n') + 1);
    for (const char* applet : {"sh", "mkdir", "chmod", "grep", "tail", "printf", "cat"}) {
      std::filesystem::create_symlink(busybox, tools / applet);
    }
  }

  ChildProcess::Options options() const {
    ChildProcess::Options options;
    options.environment["HOME"] = home.path().string();
    if (shell.name == "busybox") options.environment["PATH"] = tools.path().string();
    return options;
  }

  Outcome run(const std::string& line) {
    auto result = shell.run(AuthorizedKeysInstall::script(), {"corvel-install-key", line}, options());
    return AuthorizedKeysInstall::parseInstallOutput(result.standardOutput + result.standardError,
                                                     result.exitCode);
  }

  std::filesystem::path file() const { return home / ".ssh/authorized_keys"; }
};

TEST(AuthorizedKeysInstallThroughShells, InstallsOnceAndRepairs) {
  for (const auto& shell : test::posixShells()) {
    if (!shell.installed()) {
      ADD_FAILURE() << shell.name << " is not installed";
      continue;
    }
    SCOPED_TRACE(shell.name);
    Installer installer(shell);
    auto line = AuthorizedKeysInstall::validatedKeyLine(keyLine);
    EXPECT_EQ(installer.run(line), Outcome::added());
    EXPECT_EQ(readTextFile(installer.file()), line + "\n");
    EXPECT_EQ(mode(installer.home / ".ssh"), 0700u);
    EXPECT_EQ(mode(installer.file()), 0600u);

    EXPECT_EQ(installer.run(line), Outcome::alreadyPresent());
    EXPECT_EQ(readTextFile(installer.file()), line + "\n");

    // A last line without its line feed is completed first; loose modes are reset.
    writeTextFile(installer.file(), otherKey, std::filesystem::perms::all);
    std::filesystem::permissions(installer.home / ".ssh", std::filesystem::perms::all);
    EXPECT_EQ(installer.run(line), Outcome::added());
    EXPECT_EQ(readTextFile(installer.file()), otherKey + "\n" + line + "\n");
    EXPECT_EQ(mode(installer.home / ".ssh"), 0700u);
    EXPECT_EQ(mode(installer.file()), 0600u);

    // A longer line holding the key is not the key.
    writeTextFile(installer.file(), "command=\"x\" " + line + "\n");
    EXPECT_EQ(installer.run(line), Outcome::added());

    // ~/.ssh that cannot be made fails before any marker.
    std::filesystem::remove_all(installer.home / ".ssh");
    writeTextFile(installer.home / ".ssh", "not a folder");
    auto failed = installer.run(line);
    EXPECT_EQ(failed.outcomeCase, Outcome::Case::failed);
    EXPECT_EQ(failed.exitStatus, 1);
  }
}

TEST(AuthorizedKeysInstallThroughShells, CommandLineThroughEachShell) {
  for (const auto& shell : test::posixShells()) {
    if (!shell.installed()) continue;
    SCOPED_TRACE(shell.name);
    TemporaryDirectory home("cvl-install-home");
    ChildProcess::Options options;
    options.environment["HOME"] = home.path().string();
    auto result = shell.run(AuthorizedKeysInstall::installCommand(keyLine), {}, options);
    EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput(result.standardOutput, result.exitCode),
              Outcome::added())
        << result.standardError;
    EXPECT_EQ(readTextFile(home / ".ssh/authorized_keys"), keyLine + "\n");
  }
}

TEST(AuthorizedKeysInstallThroughShells, InstalledKeyLogsInToSshd) {
  if (auto reason = SshdServer::skipReason()) GTEST_SKIP() << *reason;
  SshdServer server;
  TemporaryDirectory directory("cvl-install-login");
  auto key = directory / "id_ed25519";
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "it's mine", "-f", key.string()})
                .exitCode,
            0);
  auto publicKey = readTextFile(key.string() + ".pub");
  auto knownHosts = directory / "known_hosts";
  server.writeKnownHosts(knownHosts);
  std::vector<std::string> login{"ssh",
                                 "-o",
                                 "BatchMode=yes",
                                 "-o",
                                 "StrictHostKeyChecking=yes",
                                 "-o",
                                 "UserKnownHostsFile=" + knownHosts.string(),
                                 "-o",
                                 "IdentitiesOnly=yes",
                                 "-F",
                                 "/dev/null",
                                 "-i",
                                 key.string(),
                                 "-p",
                                 std::to_string(server.port()),
                                 server.username() + "@" + server.host(),
                                 "echo logged-in"};
  EXPECT_NE(runCommand(login).exitCode, 0);

  auto home = server.homeDirectory().string();
  auto install = runCommand({"runuser", "-u", server.username(), "--", "env", "HOME=" + home, "sh", "-c",
                             AuthorizedKeysInstall::installCommand(publicKey)});
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput(install.standardOutput, install.exitCode),
            Outcome::added())
      << install.standardError;

  auto result = runCommand(login);
  EXPECT_EQ(result.exitCode, 0) << result.standardError << server.log();
  EXPECT_EQ(result.standardOutput, "logged-in\n");
}

}  // namespace
}  // namespace cvl
