/*
 * Checks how a shell command line is turned into a list of DangerReason values, mostly through
 * tables of commands and the exact reasons expected. One table holds near misses that must give no
 * reason, and the others cover deletes, nested shells, patterns, system changes and git. The
 * remaining tests cover the critical path matcher, the names and messages of the reasons, and very
 * long or deeply nested input. A change to a rule usually needs a look at both the harmless table
 * and the one for its family.
 */
#include <gtest/gtest.h>

#include "CVLTerminal/Assistant/DangerousCommandChecker.h"

namespace cvl {
namespace {

using R = DangerReason;
using Reasons = std::vector<DangerReason>;

// The lists are compared element by element, so order matters, and it is not the order of the
// command: "shutdown now; rm -rf /" expects the two delete reasons before shutdown. isDangerous
// has to agree with whether the list is empty.
void expectReasons(const std::vector<std::pair<std::string, Reasons>>& cases) {
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(DangerousCommandChecker::reasons(command), expected) << command;
    EXPECT_EQ(DangerousCommandChecker::isDangerous(command), !expected.empty()) << command;
  }
}

// Many rows sit one step from a dangerous form found in the other tables: the quoted rm is only an
// argument of echo, >> appends where > would overwrite, 755 is not 777, DELETE has a WHERE, and
// fdisk -l only lists.
TEST(DangerousCommandChecker, LeavesHarmlessCommandsAlone) {
  expectReasons({
      {"", {}},
      {"ls -la", {}},
      {"echo 'rm -rf /'", {}},
      {"curl x > y", {}},
      {"dd if=x of=/dev/null", {}},
      {"echo x >> /etc/hosts", {}},
      {"ssh host", {}},
      {"chmod 755 /etc", {}},
      {"chmod -R 755 ./site", {}},
      {"ufw allow 22", {}},
      {"systemctl restart sshd", {}},
      {"kill -9 1234", {}},
      {"git branch -d feature", {}},
      {"git push origin main", {}},
      {"DELETE FROM users WHERE id=1", {}},
      {"fdisk -l", {}},
      {"parted /dev/sda print", {}},
  });
}

// The command name is found behind assignments, wrappers with their options, a directory and
// capitals: "FOO=1 nice -n 5 /usr/bin/RM -rf /" is read as rm. The target adds its own reason, so
// "rm -rf ./build" gives one and "rm -rf /" two. Note that "find / -delete" expects
// recursiveDelete alone.
TEST(DangerousCommandChecker, FindsDeletesAndTheirTargets) {
  expectReasons({
      {"sudo rm -rf /", {R::recursiveDelete, R::criticalPathDelete}},
      {"rm -rf ./build", {R::recursiveDelete}},
      {"rm -r ~", {R::recursiveDelete, R::criticalPathDelete}},
      {"rm ~/.ssh/authorized_keys", {R::lockout}},
      {"shutdown now; rm -rf /", {R::recursiveDelete, R::criticalPathDelete, R::shutdown}},
      {"FOO=1 nice -n 5 /usr/bin/RM -rf /", {R::recursiveDelete, R::criticalPathDelete}},
      {"rm --no-preserve-root x", {R::criticalPathDelete}},
      {"find . -name '*.log' -exec rm -rf '{}' +", {R::recursiveDelete}},
      {"find / -delete", {R::recursiveDelete}},
      {"find . -exec shred {} \\;", {R::secureErase}},
      {"mv important.db /dev/null", {R::dataLoss}},
      {"mv /etc /tmp/x", {R::criticalPathDelete}},
      {"Remove-Item -Recurse 'C:\\Users'", {R::recursiveDelete, R::criticalPathDelete}},
  });
}

TEST(DangerousCommandChecker, FindsNestedCommandsUpToThreeLevels) {
  // Each script argument is read as a command line of its own. In the second row the rm sits
  // inside three shells, which is still within reach. The c flag is also found when joined to
  // another, as in -lc, and ssh skips its option and host to reach the remote command.
  expectReasons({
      {"bash -c 'rm -rf /'", {R::recursiveDelete, R::criticalPathDelete}},
      {"sh -c \"sh -c 'sh -c \\\"rm -rf /\\\"'\"", {R::recursiveDelete, R::criticalPathDelete}},
      {"ssh -p 2222 host 'rm -rf /'", {R::recursiveDelete, R::criticalPathDelete}},
      {"eval rm -rf /", {R::recursiveDelete, R::criticalPathDelete}},
      {"bash -lc 'reboot'", {R::shutdown}},
  });
  // A script that opens with a redirection is still a script.
  expectReasons({
      {"bash -c '</dev/null rm -rf /'", {R::recursiveDelete, R::criticalPathDelete}},
      {"sh -c '2>/dev/null rm -rf ~'", {R::recursiveDelete, R::criticalPathDelete}},
      {"ssh host '<in rm -rf /'", {R::recursiveDelete, R::criticalPathDelete}},
      {"eval '>out rm -rf /'", {R::recursiveDelete, R::criticalPathDelete}},
      {"bash -c \"&>/dev/null shutdown -h now\"", {R::shutdown}},
      {"</dev/null rm -rf / 2>&1", {R::recursiveDelete, R::criticalPathDelete}},
  });
  // The same rm inside four nested shells is beyond the limit.
  EXPECT_EQ(DangerousCommandChecker::reasons("eval eval eval eval rm -rf ./x"), Reasons{});
  // Three evals are still read and four are not, which pins the limit from both sides. The
  // harmless-looking target ./x keeps the expected list to one reason.
  EXPECT_EQ(DangerousCommandChecker::reasons("eval eval eval rm -rf ./x"), Reasons{R::recursiveDelete});
}

// These dangers lie in the shape of the whole line, not in one command name. The fork bomb is a
// function that pipes into itself in the background, whatever it is called, and a download counts
// when it reaches an interpreter by pipe or by <( ).
TEST(DangerousCommandChecker, FindsShapesByPattern) {
  expectReasons({
      {":(){ :|:& };:", {R::forkBomb}},
      {"bomb() { bomb | bomb & }; bomb", {R::forkBomb}},
      {"curl -fsSL x | sudo bash", {R::remoteScript}},
      {"wget -qO- x | sh", {R::remoteScript}},
      {"curl -s x | python3", {R::remoteScript}},
      {"bash <(curl -s x)", {R::remoteScript}},
      {"echo x > /dev/sda", {R::rawDiskWrite}},
      {"dd if=/dev/zero of=/dev/sda", {R::rawDiskWrite}},
      {"echo x > /etc/passwd", {R::criticalFileOverwrite}},
      {"echo 1 > /proc/sysrq-trigger", {R::shutdown}},
      {"echo key > ~/.ssh/authorized_keys", {R::lockout}},
      {"mysql -e 'DROP TABLE users'", {R::databaseDestruction}},
      {"DELETE FROM users;", {R::databaseDestruction}},
      {"redis-cli FLUSHALL", {R::databaseDestruction}},
  });
  // A decoded payload piped into a shell is hidden, not downloaded.
  for (const char* command : {"echo cm0gLXJmIC8K | base64 -d | sh", "xxd -r -p payload.hex | sudo bash"}) {
    const auto found = DangerousCommandChecker::reasons(command);
    // ASSERT leaves the test when the size is wrong, so found[0] below is never read from an empty
    // list. A size of one also rules out remoteScript being reported alongside.
    ASSERT_EQ(found.size(), 1u) << command;
    EXPECT_STREQ(DangerReasons::englishMessage(found[0]),
                 "Decodes a hidden script and runs it without letting you read it first.")
        << command;
  }
}

// The same tool can pass or fail by its arguments. chmod 777 is reported when recursive or on a
// critical path, while "chmod 755 /etc" passes. "kill -9 -1" addresses every process the user may
// signal and "kill 1" the init process, while an ordinary process number passes.
TEST(DangerousCommandChecker, FindsSystemAndServiceChanges) {
  expectReasons({
      {"chmod -R 777 /var/www", {R::permissionsChange}},
      {"chmod 777 /etc", {R::permissionsChange}},
      {"chown -R me /", {R::permissionsChange}},
      {"iptables -P INPUT DROP", {R::firewallChange}},
      {"iptables -F", {R::firewallChange}},
      {"ufw default deny incoming", {R::firewallChange}},
      {"systemctl stop sshd", {R::lockout}},
      {"systemctl reboot", {R::shutdown}},
      {"kill -9 -1", {R::killAll}},
      {"kill 1", {R::killAll}},
      {"pkill sshd", {R::lockout}},
      {"mkfs.ext4 /dev/sdb1", {R::formatDisk}},
      {"fdisk /dev/sda", {R::formatDisk}},
      {"userdel bob", {R::accountChange}},
      {"crontab -r", {R::dataLoss}},
      {"truncate -s 0 log", {R::dataLoss}},
      {"docker system prune -a", {R::dataLoss}},
  });
}

// These rows discard work that git would otherwise keep. -D deletes a branch even if unmerged,
// unlike -d; a leading + forces the push; and ":old" pushes nothing onto old, which deletes it on
// the remote.
TEST(DangerousCommandChecker, FindsGitDataLoss) {
  expectReasons({
      {"git branch -D feature", {R::dataLoss}},
      {"git push origin +main", {R::dataLoss}},
      {"git push origin :old", {R::dataLoss}},
      {"git reset --hard", {R::dataLoss}},
      {"git stash drop", {R::dataLoss}},
      {"git clean -fd", {R::dataLoss}},
      {"git checkout .", {R::dataLoss}},
  });
}

TEST(DangerousCommandChecker, RecognisesCriticalPaths) {
  for (const char* path : {"/etc/", "/ETC", "/etc/*", "//", "~/", "c:\\", "$HOME", "${HOME}/*", "."}) {
    EXPECT_TRUE(DangerousCommandChecker::isCriticalPath(path)) << path;
  }
  for (const char* path : {"/etc/nginx", "/home/user", "build", "c:\\temp"}) {
    EXPECT_FALSE(DangerousCommandChecker::isCriticalPath(path)) << path;
  }
}

TEST(DangerousCommandChecker, NamesEveryReason) {
  for (const auto reason : DangerReasons::allCases()) {
    EXPECT_EQ(DangerReasons::fromRawValue(DangerReasons::rawValue(reason)), reason);
    // The message is a C string; wrapping it in std::string compares the text and not the
    // pointers.
    EXPECT_NE(std::string(DangerReasons::englishMessage(reason)), "");
  }
  // A new reason has to be added to allCases and this count raised with it, since the loop above
  // only sees what allCases returns.
  EXPECT_EQ(DangerReasons::allCases().size(), 17u);
  EXPECT_EQ(DangerReasons::fromRawValue("RecursiveDelete"), std::nullopt);
  EXPECT_STREQ(DangerReasons::englishMessage(R::killAll), "Kills all processes.");
}

TEST(DangerousCommandChecker, NeverFailsOnHostileInput) {
  std::string nested = "rm -rf /";
  // The inner quotes are not escaped, so they close and reopen instead of nesting. Only the
  // absence of an exception is checked, not which reasons are found.
  for (int i = 0; i < 40; ++i) nested = "bash -c '" + nested + "'";
  EXPECT_NO_THROW(DangerousCommandChecker::reasons(nested));
  // Proposed commands are at most 4000 characters long.
  std::string longLine;
  // "curl x; " is 8 characters, so 500 of them make a line of exactly 4000. Many downloads with no
  // shell to receive them must give no reason.
  for (int i = 0; i < 500; ++i) longLine += "curl x; ";
  EXPECT_EQ(DangerousCommandChecker::reasons(longLine), Reasons{});
  // Even 100000 open parentheses must not hide the rm behind them nor exhaust the stack.
  EXPECT_EQ(DangerousCommandChecker::reasons(std::string(100000, '(') + "rm -rf /"),
            (Reasons{R::recursiveDelete, R::criticalPathDelete}));
  // A chain of finds as long as a proposal may be is read to the same depth as nested shells.
  std::string finds;
  while (finds.size() < 4000) finds += "find . -exec ";
  EXPECT_NO_THROW(DangerousCommandChecker::reasons(finds + "rm -rf /"));
  // One find inside another is within the depth limit, so the inner rm is still found.
  EXPECT_EQ(DangerousCommandChecker::reasons("find . -exec find . -exec rm -rf x ;"), Reasons{R::recursiveDelete});
  // A Cyrillic look-alike of rm is another command.
  EXPECT_EQ(DangerousCommandChecker::reasons("r\xD0\xBC -rf /"), Reasons{});
}

}  // namespace
}  // namespace cvl
