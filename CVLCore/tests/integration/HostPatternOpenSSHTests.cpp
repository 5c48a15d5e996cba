/*
 * Checks HostPattern::matches against the installed ssh by crossing a table of pattern lists with
 * a table of host names. For each pair a config file is written, ssh resolves the host through it,
 * and the user it reports tells whether the list matched. No expected results are written down, so
 * a new list or host needs no more than a table entry.
 */
#include <gtest/gtest.h>

#include "CVLCore/Trust/HostPattern.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// OpenSSH's own list matching ("Match host" in a client config, read back with ssh -G) as the
// oracle for globs, case and negation on the bare host name.
bool openSSHMatches(const TemporaryDirectory& directory, const std::string& list, const std::string& host) {
  // For the list "b*d" and the host "build", ssh takes the first User that applies and prints
  // "user matched"; for "builds" the Host * block supplies "user other".
  auto config =
      directory.writeFile("config", "Match host \"" + list + "\"\n  User matched\nHost *\n  User other\n");
  auto result = runCommand({"ssh", "-G", "-F", config.string(), host});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  if (result.standardOutput.find("\nuser matched\n") != std::string::npos) return true;
  // Output with neither user means that ssh did not use the config, which must not pass for a
  // plain mismatch.
  EXPECT_NE(result.standardOutput.find("\nuser other\n"), std::string::npos) << result.standardOutput;
  return false;
}

TEST(HostPatternOpenSSH, AgreesWithSshConfigMatching) {
  if (runCommand({"sh", "-c", "command -v ssh"}).exitCode != 0)
    GTEST_SKIP() << missingPackage("openssh-client", "ssh is missing");
  TemporaryDirectory directory("cvl-patterns");
  const std::vector<std::string> lists{
      "*.example.com",
      "*.EXAMPLE.com",
      "build",
      "build?",
      "b*d",
      "*,!bad.example.com",
      "!bad.example.com,*",
      "a*b*c",
      "?",
      "*",
      "!build,b*",
      "b*,!b*d",
      "*.example.com,build",
      "x,y,z",
      "[build]:2222",
      "10.0.0.*",
      "10.0.*.1,!10.0.9.1",
  };
  const std::vector<std::string> hosts{
      "www.example.com",
      "WWW.Example.COM",
      "example.com",
      "build",
      "builds",
      "buildxy",
      "bad.example.com",
      "abc",
      "aXbYc",
      "x",
      "b",
      "10.0.0.7",
      "10.0.9.1",
      "10.0.3.1",
  };
  for (const auto& list : lists) {
    for (const auto& host : hosts) {
      EXPECT_EQ(HostPattern::matches(list, host, 22), openSSHMatches(directory, list, host))
          << list << " / " << host;
    }
  }
}

}  // namespace
}  // namespace cvl
