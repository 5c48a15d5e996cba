#include <gtest/gtest.h>

#include "CVLCore/Remote/AuthorizedKeysInstall.h"

namespace cvl {
namespace {

using AuthorizedKeysInstall::Outcome;

const std::string keyLine = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4";

bool accepted(std::string_view line) {
  try {
    AuthorizedKeysInstall::validatedKeyLine(line);
    return true;
  } catch (const AuthorizedKeysInstall::Error& error) {
    EXPECT_STREQ(error.what(), "The public key is not valid.");
    return false;
  }
}

TEST(AuthorizedKeysInstall, KeyLineCheck) {
  EXPECT_EQ(AuthorizedKeysInstall::validatedKeyLine("\n  " + keyLine + "  it's mine \r\n"),
            keyLine + "  it's mine");
  struct Test {
    std::string line;
    bool expected;
  };
  for (const auto& test : std::vector<Test>{
           {keyLine, true},
           {"ecdsa-sha2-nistp256 AAAA", true},
           {"sk-ssh-ed25519@openssh.com AAAA", true},
           {"sk-ecdsa-sha2-nistp256@openssh.com AAAA", true},
           {"", false},
           {"   \n", false},
           {"ssh-ed25519", false},
           {"ssh-ed25519\t" + keyLine.substr(12), false},
           {"ssh-ed25519 not*base64", false},
           {"ssh-ed25519 ====", false},
           {"ssh-\u00e9d25519 AAAA", false},
           {"ssh-ed25519; AAAA", false},
           {"rsa AAAA", false},
           {keyLine + " a\x1b[31m", false},
           {keyLine + " \u0085x", false},
           {"ssh-ed25519 AAAA " + std::string(16384, 'c'), false},
       }) {
    EXPECT_EQ(accepted(test.line), test.expected) << test.line.substr(0, 60);
  }
}

TEST(AuthorizedKeysInstall, Command) {
  auto command = AuthorizedKeysInstall::installCommand(" " + keyLine + " it's\n");
  auto prefix = "sh -c '" + std::string("umask 077; d=\"$HOME/.ssh\"; ");
  EXPECT_EQ(command.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(command.ends_with("' corvel-install-key '" + keyLine + " it'\\''s'"));
  EXPECT_NE(command.find("printf '\\''%s\\n'\\'' \"$1\""), std::string::npos);
  EXPECT_THROW(AuthorizedKeysInstall::installCommand("nope"), AuthorizedKeysInstall::Error);
  EXPECT_EQ(AuthorizedKeysInstall::script().find("echo CVL-KEY-ADDED"),
            AuthorizedKeysInstall::script().size() - 18);
}

TEST(AuthorizedKeysInstall, Outcomes) {
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput("CVL-KEY-ADDED  \n", 0), Outcome::added());
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput("note\r\n\tCVL-KEY-PRESENT\r\n", 0),
            Outcome::alreadyPresent());
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput("CVL-KEY-PRESENT\nCVL-KEY-ADDED", 0), Outcome::added());
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput("CVL-KEY-ADDED\n", 1),
            Outcome::failed(1, "CVL-KEY-ADDED\n"));
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput("done: CVL-KEY-ADDED", 0),
            Outcome::failed(0, "done: CVL-KEY-ADDED"));
  auto longOutput = std::string(3999, 'x') + "\u00e9\u00e9";
  EXPECT_EQ(AuthorizedKeysInstall::parseInstallOutput(longOutput, 2).output,
            std::string(3999, 'x') + "\u00e9");
}

}  // namespace
}  // namespace cvl
