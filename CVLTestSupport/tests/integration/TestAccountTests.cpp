#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

bool exists(const std::string& name) { return ::getpwnam(name.c_str()) != nullptr; }

TEST(TestAccount, CreatesAPasswordedAccountAndRemovesItWithItsFiles) {
  if (!isRoot()) GTEST_SKIP() << "creating accounts needs root";
  std::string name;
  std::filesystem::path home;
  std::filesystem::path leftover;
  {
    TestAccount account;
    name = account.name();
    home = account.home();
    EXPECT_TRUE(name.starts_with("cvlt"));
    EXPECT_TRUE(std::filesystem::is_directory(home));
    account.writeFile(".ssh/authorized_keys", "line one\n");
    account.writeFile(".ssh/authorized_keys", "line two\n", true);
    struct stat info;
    ASSERT_EQ(::stat((home / ".ssh").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, account.uid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(readTextFile(home / ".ssh/authorized_keys"), "line one\nline two\n");
    // The password is set: the account is not locked ("P", not "L").
    CommandResult status = runCommand({"passwd", "-S", name});
    EXPECT_EQ(status.standardOutput.substr(0, name.size() + 2), name + " P");
    leftover = "/tmp/cvl-leftover-" + name;
    std::filesystem::create_directory(leftover);
    ASSERT_EQ(::chown(leftover.c_str(), account.uid(), account.gid()), 0);
  }
  EXPECT_FALSE(exists(name));
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST(TestAccount, RemovesOnlyOldTestAccounts) {
  if (!isRoot()) GTEST_SKIP() << "creating accounts needs root";
  struct Case {
    std::string name;
    std::string comment;
    bool removed;
  };
  // Stamps are hexadecimal seconds since 1970: 0x5f000000 is in 2020. The pid keeps concurrent
  // runs apart.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(::getpid()) & 0xffffffu);
  const std::string old = std::string("cvlt5f000000") + suffix;
  const std::vector<Case> cases = {
      {old, "CorvelSSH test account", true},
      {"cvlt5f000001" + std::string(suffix), "someone else", false},
      {old + "x", "CorvelSSH test account", false},
      {"cvlu5f000000" + std::string(suffix), "CorvelSSH test account", false},
  };
  // Whatever happens, no account of this test stays behind.
  struct Cleanup {
    const std::vector<Case>& cases;
    ~Cleanup() {
      for (const Case& test : cases)
        if (exists(test.name)) runCommand({"userdel", test.name});
    }
  } cleanup{cases};
  for (const Case& test : cases)
    ASSERT_EQ(runCommand({"useradd", "-M", "-c", test.comment, test.name}).exitCode, 0) << test.name;
  TestAccount fresh;
  TestAccount::removeStaleAccounts();
  EXPECT_TRUE(exists(fresh.name()));
  for (const Case& test : cases) EXPECT_EQ(exists(test.name), !test.removed) << test.name;
}

}  // namespace
}  // namespace cvl
