/*
 * Runs secret-tool inside SecretServiceSession objects to check that a stored secret can be read
 * back, that two sessions alive at once share nothing, and that the process's
 * DBUS_SESSION_BUS_ADDRESS is back to its earlier value after both are destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CVLTestSupport/Peers/SecretServiceSession.h"

namespace cvl {
namespace {

// GTEST_SKIP returns from the function it expands in, so this has to be a macro used directly in
// the test body, ahead of the first session.
#define SKIP_WITHOUT_KEYRING()                                                     \
  do {                                                                             \
    if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason; \
  } while (false)

TEST(SecretServiceSession, StoresAndLooksUpWithSecretTool) {
  SKIP_WITHOUT_KEYRING();
  SecretServiceSession session;
  CommandResult store = session.run(
      {"secret-tool", "store", "--label=CorvelSSH test", "service", "com.corvelssh.test", "account", "alpha"},
      "s3cret value");
  ASSERT_EQ(store.exitCode, 0) << store.standardError << session.log();
  CommandResult lookup =
      session.run({"secret-tool", "lookup", "service", "com.corvelssh.test", "account", "alpha"});
  EXPECT_EQ(lookup.exitCode, 0) << lookup.standardError;
  EXPECT_EQ(lookup.standardOutput, "s3cret value");
  CommandResult missing =
      session.run({"secret-tool", "lookup", "service", "com.corvelssh.test", "account", "beta"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(missing.standardOutput, "");
}

TEST(SecretServiceSession, SessionsAreSeparateAndRestoreTheBusAddress) {
  SKIP_WITHOUT_KEYRING();
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied into a string because the pointer from getenv may stop being valid once the environment
  // changes.
  const std::string original = before != nullptr ? before : "";
  {
    SecretServiceSession first;
    SecretServiceSession second;
    // The session constructed last owns the variable, so it names second although first is still
    // running.
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), second.busAddress());
    EXPECT_NE(first.busAddress(), second.busAddress());
    ASSERT_EQ(
        first.run({"secret-tool", "store", "--label=x", "service", "s", "account", "a"}, "one").exitCode, 0);
    EXPECT_EQ(second.run({"secret-tool", "lookup", "service", "s", "account", "a"}).standardOutput, "");
  }
  const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An unset variable and an empty one count as equal here.
  EXPECT_EQ(after != nullptr ? after : "", original);
}

}  // namespace
}  // namespace cvl
