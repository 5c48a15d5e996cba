/*
 * Checks the connection half of a host draft: how an address is judged by connection kind, how
 * kind settings reach a stored host, and how passwords move between the database and a secret
 * store. The first two tests work on plain objects. The password and delete tests share a fixture
 * whose database holds a host with a reference, while the secret itself sits in the store under
 * that reference. They therefore compare both sides after each step, including after a save that
 * fails.
 */
#include <gtest/gtest.h>

#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Connection/HostDraftConnection.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Connection/MoshSettingsError.h"

namespace cvl {
namespace {

using testing::LibraryFixture;
using testing::secretText;

TEST(HostDraftConnectionTest, ValidatedAddressByKind) {
  struct Case {
    std::string kind;
    std::string address;
    std::optional<std::string> stored;
    std::optional<HostDraftError::Case> error;
  };
  using E = HostDraftError::Case;
  // Exactly one of stored and error is set in a row. An unknown kind such as fax still needs an
  // address, while local accepts an empty one and keeps it as an empty string. The serial path
  // with ".." is refused although it resolves to the accepted one. The long shell path has 5 +
  // 1020 = 1025 characters.
  const std::vector<Case> cases = {
      {"ssh", " web.example\n", "web.example", std::nullopt},
      {"ssh", "my host", std::nullopt, E::invalidAddress},
      {"ssh", std::string(256, 'a'), std::nullopt, E::invalidAddress},
      {"ssh", std::string(255, 'a'), std::string(255, 'a'), std::nullopt},
      {"fax", "", std::nullopt, E::missingAddress},
      {"serial", "/dev/../dev/cu.usbserial", std::nullopt, E::invalidSerialDevice},
      {"serial", "/dev/cu.usbserial", "/dev/cu.usbserial", std::nullopt},
      {"serial", "/tmp/tty", std::nullopt, E::invalidSerialDevice},
      {"serial", "  ", std::nullopt, E::missingAddress},
      {"local", "", "", std::nullopt},
      {"local", "bin/zsh", std::nullopt, E::invalidShellPath},
      {"local", "/bin/" + std::string(1020, 'z'), std::nullopt, E::invalidShellPath},
      {"local", "/bin/zsh", "/bin/zsh", std::nullopt},
  };
  for (const auto& c : cases) {
    HostDraftConnection draft;
    draft.connectionKind = c.kind;
    draft.address = c.address;
    // When validatedAddress throws, both checks in the try block are skipped and the catch
    // compares the case. When it returns although the row expects an error, EXPECT_FALSE reports
    // it.
    try {
      EXPECT_EQ(draft.validatedAddress(), c.stored) << c.kind << " " << c.address;
      EXPECT_FALSE(c.error) << c.address;
    } catch (const HostDraftError& error) {
      EXPECT_EQ(error.errorCase(), c.error) << c.kind << " " << c.address;
    }
  }
  // Validity and label follow the current kind, so the same empty draft turns from valid to
  // invalid when local becomes ssh.
  HostDraftConnection local;
  local.connectionKind = "local";
  EXPECT_TRUE(local.isValid());
  EXPECT_EQ(local.defaultLabel(""), "Local Terminal");
  local.connectionKind = "ssh";
  EXPECT_FALSE(local.isValid());
}

TEST(HostDraftConnectionTest, KindSettingsFollowTheKind) {
  SSHHost record;
  // The record starts with settings of two kinds, so that switching to telnet has something to
  // clear.
  record.moshSettings = MoshSettings{"/usr/bin/mosh-server", std::nullopt};
  record.serialSettings = SerialSettings{};
  HostDraftConnection draft;
  draft.connectionKind = "telnet";
  draft.applyConnectionSettings(record);
  EXPECT_EQ(record.connectionKind, "telnet");
  EXPECT_FALSE(record.moshSettings);
  EXPECT_FALSE(record.serialSettings);

  draft.connectionKind = "serial";
  draft.serialSettings.dataBits = 9;
  EXPECT_THROW(draft.applyConnectionSettings(record), HostDraftError);

  draft.connectionKind = "mosh";
  // Padding is trimmed from the path, and a blank second field is stored as no value.
  draft.moshSettings = {" /opt/mosh-server\t", "  "};
  draft.applyConnectionSettings(record);
  EXPECT_EQ(record.moshSettings, (MoshSettings{"/opt/mosh-server", std::nullopt}));
  // The range runs backwards, 61000 down to 60000. The failure is a MoshSettingsError, which a
  // handler for HostDraftError would be the wrong place to expect.
  draft.moshSettings = {"/opt/mosh-server", "61000:60000"};
  EXPECT_THROW(draft.applyConnectionSettings(record), MoshSettingsError);
}

class HostSecretsTest : public ::testing::Test, protected LibraryFixture {
 protected:
  // Fails every save of a host record, to check what a failed save leaves behind.
  void breakHostSaves() {
    // Both triggers are needed because a save may reach the table as an insert or as an update.
    // ABORT makes the statement fail, which surfaces as an exception.
    database.writer().write([](Database& db) {
      db.execute(
          "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON host BEGIN SELECT RAISE(ABORT, 'refused'); END");
      db.execute(
          "CREATE TRIGGER refuseInsert BEFORE INSERT ON host BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
  }
};

TEST_F(HostSecretsTest, ReplacingAPasswordWritesANewItemBeforeDeletingTheOld) {
  auto host = addHost("web", "web.example");
  auto saved = HostDraftConnection::savePassword(database, *secrets, secretText("first"), host.id);
  // Copied out because saved is overwritten by the next call, and the old reference is needed to
  // show that its item is gone.
  const auto firstReference = saved.passwordSecretRef.value();
  saved = HostDraftConnection::savePassword(database, *secrets, secretText("second"), host.id);
  EXPECT_NE(saved.passwordSecretRef, firstReference);
  EXPECT_FALSE(secrets->read(firstReference));
  EXPECT_EQ(HostDraftConnection::storedPassword(*secrets, saved), secretText("second"));
  EXPECT_EQ(secrets->entry(*saved.passwordSecretRef)->options, SecretOptions::standard());

  // The triggers go in only now, since the two saves above must succeed. Afterwards one item is
  // left and the host still refers to the second password, so the third leaves nothing behind.
  breakHostSaves();
  EXPECT_ANY_THROW(HostDraftConnection::savePassword(database, *secrets, secretText("third"), host.id));
  EXPECT_EQ(secrets->count(), 1u);
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->passwordSecretRef, saved.passwordSecretRef);
}

TEST_F(HostSecretsTest, EmptyPasswordRemovesAndMissingHostWritesNothing) {
  auto host = addHost("web", "web.example");
  HostDraftConnection::saveProxyPassword(database, *secrets, secretText("proxy"), host.id);
  const auto saved = HostDraftConnection::saveProxyPassword(database, *secrets, secretText(""), host.id);
  EXPECT_FALSE(saved.proxyPasswordSecretRef);
  EXPECT_EQ(secrets->count(), 0u);
  try {
    // A new UUID matches no stored host. ADD_FAILURE catches the case where the call returns
    // normally, and the count below shows that "x" was not left in the store.
    HostDraftConnection::savePassword(database, *secrets, secretText("x"), UUID());
    ADD_FAILURE();
  } catch (const ConnectFlowError& error) {
    EXPECT_EQ(error, ConnectFlowError::hostNotFound());
  }
  EXPECT_EQ(secrets->count(), 0u);
}

TEST_F(HostSecretsTest, DeletingAHostDeletesItsForwardsAndSecrets) {
  auto host = addHost("web", "web.example");
  host.passwordSecretRef = storeSecret("a");
  host.proxyPasswordSecretRef = storeSecret("b");
  save(host);
  // Two rules, so that deleting just the first one found would be noticed.
  for (int i = 0; i < 2; ++i) {
    PortForwardRule rule;
    rule.hostID = host.id;
    database.saveRecord(rule, Date::clock::now());
  }
  HostDraftConnection::deleteHost(database, *secrets, host);
  EXPECT_FALSE(database.fetchRecord<SSHHost>(host.id));
  EXPECT_TRUE(database.portForwardRules(host.id).empty());
  EXPECT_EQ(secrets->count(), 0u);
}

}  // namespace
}  // namespace cvl
