/*
 * Saves host, key and identity records through the library fixture and checks what
 * ConnectionPlanner makes of them. The planner gets only a host id and reads everything else from
 * the database and the secret store, so a change to a local record counts only after save. Most
 * tests call plan, which accepts SSH hosts alone; the later ones call target, which also covers
 * telnet, serial, local shell and Mosh hosts. Failures are compared as whole error values,
 * including the name they show to the user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CVLTerminal/LocalShell/LocalShellError.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Connection/HostDraftError.h"

namespace cvl {
namespace {

using testing::LibraryFixture;
using testing::secretText;

class ConnectionPlannerTest : public ::testing::Test, protected LibraryFixture {
 protected:
  // Shares the fixture's stores, so records saved or removed in the middle of a test take effect
  // in the next call.
  ConnectionPlanner planner{database, secrets};

  // Takes a callable so that plan and target can both be checked. Errors of another type pass
  // through and fail the test.
  template <class E>
  E errorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const E& error) {
      return error;
    }
    ADD_FAILURE() << "no error of the expected type";
    throw std::runtime_error("unreachable");
  }
};

// Host and identity name the same key and hold equal passwords stored separately, and the plan
// must list each once. Repeats would only use up login tries. The host's user name is blank, so
// the identity's "deploy" is used.
TEST_F(ConnectionPlannerTest, PlansHostWithIdentityKeysAndPasswordsOnce) {
  const auto key = addKey("shared", "PEM");
  auto identity = addIdentity("ops", "deploy");
  identity.keyID = key.id;
  identity.passwordSecretRef = storeSecret("same");
  save(identity);
  auto host = addHost("web", "web.example", "  ");
  host.identityID = identity.id;
  host.keyID = key.id;
  host.passwordSecretRef = storeSecret("same");
  host.port = 2222;
  save(host);

  const auto plan = planner.plan(host.id);
  EXPECT_EQ(plan.label, "web");
  EXPECT_EQ(plan.endpoint, (SSHEndpoint{"web.example", 2222, "deploy"}));
  ASSERT_EQ(plan.keys.size(), 1u);
  EXPECT_EQ(plan.keys[0].name, "shared");
  EXPECT_EQ(plan.keys[0].pem, secretText("PEM"));
  EXPECT_EQ(plan.storedPasswords, std::vector<SecretBytes>{secretText("same")});
  EXPECT_EQ(plan.options.keepaliveInterval, 30);
  EXPECT_EQ(plan.options.keepaliveMaxMissed, 3);
  EXPECT_EQ(plan.options.shellOutputBufferLimit, 4194304);
  EXPECT_EQ(plan.options.algorithms, SSHAlgorithmPolicy::standard(false));
  EXPECT_FALSE(plan.proxy);
  EXPECT_TRUE(plan.jumpHosts.empty());
}

TEST_F(ConnectionPlannerTest, KeyRecordFieldsAreCarriedOver) {
  // The storage text is matched exactly: "SecureEnclave" with a capital S is not the known
  // "secureEnclave", and the key falls back to software.
  auto key = addKey("card", "HANDLE", "sk-ssh-ed25519@openssh.com AAAA", true, "SecureEnclave");
  key.certificate = "";
  save(key);
  auto host = addHost("h", "h.example");
  host.keyID = key.id;
  save(host);
  const auto planned = planner.plan(host.id).keys.at(0);
  EXPECT_EQ(planned.storage, SSHKeyStorage::software);
  // An empty certificate text counts as no certificate.
  EXPECT_FALSE(planned.certificate);
  EXPECT_TRUE(planned.hasPassphrase);
  EXPECT_EQ(planned.publicKey, "sk-ssh-ed25519@openssh.com AAAA");
}

TEST_F(ConnectionPlannerTest, PlanningErrors) {
  // Spaces alone are no user name, and without an identity there is nothing to fall back on.
  auto noUser = addHost("", " spaced", "  ");
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(noUser.id); }), ConnectFlowError::missingUsername());
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(UUID()); }), ConnectFlowError::hostNotFound());

  // A key whose record was removed is an error, whereas an id this database never held is only
  // listed in keysElsewhere, as a later test shows. The error names the host, and once an identity
  // is set, the identity.
  auto deletedKey = addKey("gone", "PEM");
  remove(deletedKey);
  auto withoutIdentity = addHost("lonely", "a");
  withoutIdentity.keyID = deletedKey.id;
  save(withoutIdentity);
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(withoutIdentity.id); }),
            ConnectFlowError::missingKey("lonely"));
  auto identity = addIdentity("ops", "deploy");
  withoutIdentity.identityID = identity.id;
  save(withoutIdentity);
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(withoutIdentity.id); }),
            ConnectFlowError::missingKey("ops"));

  // Here the key record exists but its secret is empty, so the error can name the key itself.
  auto keyWithoutItem = addKey("empty", "");
  auto host = addHost("h", "a");
  host.keyID = keyWithoutItem.id;
  save(host);
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(host.id); }), ConnectFlowError::missingKey("empty"));

  // plan refuses other kinds of connection and reports the kind as stored.
  auto telnet = addHost("t", "a");
  telnet.connectionKind = "telnet";
  save(telnet);
  EXPECT_EQ(errorOf<ConnectionKindError>([&] { planner.plan(telnet.id); }),
            ConnectionKindError::requiresSSH("t", "telnet"));
}

TEST_F(ConnectionPlannerTest, AKeyOnAnotherComputerIsLeftOutAndTheOtherWaysInStay) {
  // The record of a TPM key never syncs; a device-only secret stays where it was made.
  auto deviceOnly = addKey("laptop", "");
  deviceOnly.thisDeviceOnly = true;
  save(deviceOnly);
  const auto tpm = addKey("tpm", "", "ecdsa-sha2-nistp256 AAAA", false, "secureEnclave");
  const UUID neverHere;
  // An unknown id has no record to take a name from, so its entry has an empty name; the other two
  // carry theirs. In each case the plan is still made, with no keys and with the saved password,
  // so the login can go on another way.
  for (const auto& [keyID, expected] :
       std::vector<std::pair<UUID, KeyElsewhere>>{{neverHere, {neverHere, ""}},
                                                  {deviceOnly.id, {deviceOnly.id, "laptop"}},
                                                  {tpm.id, {tpm.id, "tpm"}}}) {
    auto host = addHost("synced", "synced.example");
    host.keyID = keyID;
    host.passwordSecretRef = storeSecret("saved");
    save(host);
    const auto plan = planner.plan(host.id);
    EXPECT_TRUE(plan.keys.empty()) << expected.name;
    EXPECT_EQ(plan.keysElsewhere, std::vector<KeyElsewhere>{expected});
    EXPECT_EQ(plan.storedPasswords, std::vector<SecretBytes>{secretText("saved")}) << expected.name;
  }
}

// Only the first hop is dialled from this computer, so its proxy becomes the proxy of the whole
// plan. The second hop is reached through the first, and its proxy settings are dropped.
TEST_F(ConnectionPlannerTest, JumpHostRoutes) {
  auto first = addHost("first", "j1");
  first.proxyType = "socks5";
  first.proxyHost = "proxy.example";
  first.proxyPort = 1080;
  // An empty proxy user name becomes an absent one, while the password is still passed on.
  first.proxyUsername = "";
  first.proxyPasswordSecretRef = storeSecret("pw");
  save(first);
  auto second = addHost("second", "j2");
  second.proxyType = "http";
  second.proxyHost = "ignored";
  second.proxyPort = 3128;
  second.allowLegacyAlgorithms = true;
  save(second);
  auto target = addHost("target", "t");
  target.jumpHostIDs = {first.id, second.id};
  save(target);

  const auto plan = planner.plan(target.id);
  ASSERT_EQ(plan.jumpHosts.size(), 2u);
  EXPECT_EQ(plan.jumpHosts[0].label, "first");
  // The legacy setting belongs to each host: allowing it on the second hop leaves the target on
  // the standard policy.
  EXPECT_EQ(plan.jumpHosts[1].options.algorithms, SSHAlgorithmPolicy::standard(true));
  EXPECT_EQ(plan.options.algorithms, SSHAlgorithmPolicy::standard(false));
  EXPECT_EQ(plan.proxy, SSHProxy::socks5("proxy.example", 1080, std::nullopt, secretText("pw")));
  EXPECT_FALSE(plan.jumpHosts[0].proxy);

  auto mosh = addHost("mosh", "m");
  mosh.connectionKind = "mosh";
  save(mosh);
  target.jumpHostIDs = {mosh.id};
  save(target);
  EXPECT_EQ(errorOf<ConnectionKindError>([&] { planner.plan(target.id); }),
            ConnectionKindError::jumpHostNotSSH("mosh"));

  // The host has no label, so the error names it by its address.
  auto anonymous = addHost("", "anon.example", std::nullopt);
  target.jumpHostIDs = {anonymous.id};
  save(target);
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(target.id); }),
            ConnectFlowError::jumpHostMissingUsername("anon.example"));

  // The target still refers to the removed host. Nothing is left to name it by, so the error shows
  // the target.
  remove(anonymous);
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(target.id); }),
            ConnectFlowError::missingJumpHost("target"));
}

// Jump hosts may have jump hosts of their own. The error lists the walk up to the repeated host,
// so A appears at both ends.
TEST_F(ConnectionPlannerTest, JumpHostLoopNamesEveryHostAlongIt) {
  auto a = addHost("A", "a");
  auto b = addHost("B", "b");
  a.jumpHostIDs = {b.id};
  b.jumpHostIDs = {a.id};
  save(a);
  save(b);
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(a.id); }),
            ConnectFlowError::jumpHostCycle({"A", "B", "A"}));
}

TEST_F(ConnectionPlannerTest, NineJumpHostsAreTooMany) {
  std::vector<SSHHost> chain;
  for (int i = 0; i < 10; ++i) chain.push_back(addHost(std::string("h").append(std::to_string(i)), "a"));
  // Links h0 to h1 and so on up to h8 to h9, so h0 is reached through nine jump hosts, one more
  // than allowed.
  for (int i = 0; i < 9; ++i) {
    chain[i].jumpHostIDs = {chain[i + 1].id};
    save(chain[i]);
  }
  EXPECT_EQ(errorOf<ConnectFlowError>([&] { planner.plan(chain[0].id); }),
            ConnectFlowError::tooManyJumpHosts());
  // Cutting the link from h8 to h9 leaves h1 to h8, which is exactly the limit of eight.
  chain[8].jumpHostIDs.clear();
  save(chain[8]);
  EXPECT_EQ(planner.plan(chain[0].id).jumpHosts.size(), 8u);
}

// Of five keys, "own" is left out as the host's own key, "work" because it has a passphrase and
// "blank" because its secret is empty. The rest are sorted with numbers compared by value: key2
// comes before key10, where plain text order would reverse them.
TEST_F(ConnectionPlannerTest, AgentForwardingOffersOtherKeysWithoutPassphraseByName) {
  const auto own = addKey("own", "PEM0");
  addKey("key10", "PEM10");
  addKey("key2", "PEM2");
  addKey("work", "PEMW", "", true);
  addKey("blank", "");
  auto host = addHost("h", "a");
  host.keyID = own.id;
  host.agentForwarding = true;
  save(host);
  const auto plan = planner.plan(host.id);
  EXPECT_TRUE(plan.agentForwarding);
  std::vector<std::string> names;
  for (const auto& key : plan.agentKeys) names.push_back(key.name);
  EXPECT_EQ(names, (std::vector<std::string>{"key2", "key10"}));
}

TEST_F(ConnectionPlannerTest, DirectTargets) {
  auto telnet = addHost("", "  router", std::nullopt);
  telnet.connectionKind = "telnet";
  save(telnet);
  const auto target = planner.target(telnet.id);
  const auto& direct = std::get<ConnectionTarget::Direct>(target.value).plan;
  EXPECT_EQ(target.kind(), HostConnectionKind::telnet);
  EXPECT_EQ(direct.port, 23);
  // The label falls back to the address as stored, while the address used for connecting is
  // trimmed.
  EXPECT_EQ(direct.label, "  router");
  EXPECT_EQ(direct.address, "router");

  auto serial = addHost("line", "/dev/ttyS0", std::nullopt);
  serial.connectionKind = "serial";
  SerialSettings settings;
  // Neither text is a known setting. Both fall back to none instead of failing the plan.
  settings.parity = "mark";
  settings.flowControl = "RTS/CTS";
  serial.serialSettings = settings;
  save(serial);
  const auto line = std::get<ConnectionTarget::Direct>(planner.target(serial.id).value).plan;
  EXPECT_EQ(line.port, 0);
  EXPECT_EQ(line.serial->parity, SerialSettings::Parity::none);
  EXPECT_EQ(line.serial->flowControl, SerialSettings::FlowControl::none);

  serial.address = "   ";
  save(serial);
  EXPECT_EQ(errorOf<ConnectionKindError>([&] { planner.target(serial.id); }),
            ConnectionKindError::missingSerialDevice());

  // The kind must match exactly. Capitals, a leading space and an empty text are all unknown, and
  // the error repeats the text unchanged.
  for (const auto* text : {"SSH", " ssh", ""}) {
    auto odd = addHost("odd", "a");
    odd.connectionKind = text;
    save(odd);
    EXPECT_EQ(errorOf<ConnectionKindError>([&] { planner.target(odd.id); }),
              ConnectionKindError::unknownKind(text));
  }
}

TEST_F(ConnectionPlannerTest, LocalShellMustBeAnExistingExecutableFile) {
  TemporaryDirectory directory;
  const auto script = directory.path() / "plain";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // checked. A file created this way has no execute permission, which is what the test needs.
  std::ofstream(script) << "#!/bin/sh\n";
  auto local = addHost("", "", std::nullopt);
  local.connectionKind = "local";
  local.environment = {{"A", "1"}};
  // A path that is not a full one is the editor's error; a full one that cannot be run says so.
  enum class Outcome { accepted, notAFullPath, notExecutable };
  // An empty path names no shell and is accepted. The directory may well have its execute bits
  // set, so it shows that the path must also be a regular file.
  const std::vector<std::pair<std::string, Outcome>> cases = {
      {"", Outcome::accepted},
      {"/bin/sh", Outcome::accepted},
      {"bin/sh", Outcome::notAFullPath},
      {directory.path().string(), Outcome::notExecutable},
      {script.string(), Outcome::notExecutable},
      {"/no/such/shell", Outcome::notExecutable},
      {"/nonexistent/zsh", Outcome::notExecutable},
  };
  for (const auto& [path, outcome] : cases) {
    local.address = path;
    save(local);
    if (outcome == Outcome::accepted) {
      const auto plan = std::get<ConnectionTarget::Direct>(planner.target(local.id).value).plan;
      // The path is passed on as stored, and the empty one stays empty.
      EXPECT_EQ(plan.address, path);
      EXPECT_EQ(plan.environment, local.environment);
    } else if (outcome == Outcome::notAFullPath) {
      EXPECT_EQ(errorOf<HostDraftError>([&] { planner.target(local.id); }),
                HostDraftError::invalidShellPath())
          << path;
    } else {
      EXPECT_EQ(errorOf<LocalShellError>([&] { planner.target(local.id); }), LocalShellError::notExecutable(path))
          << path;
    }
  }
}

// The path of the server program must survive the way from the saved settings into the options of
// the Mosh plan.
TEST_F(ConnectionPlannerTest, MoshTargetCarriesSettings) {
  auto host = addHost("m", "m.example");
  host.connectionKind = "mosh";
  host.moshSettings = MoshSettings{"/usr/bin/mosh-server", std::nullopt};
  save(host);
  const auto target = planner.target(host.id);
  EXPECT_EQ(target.kind(), HostConnectionKind::mosh);
  EXPECT_EQ(std::get<ConnectionTarget::Mosh>(target.value).plan.options.serverPath, "/usr/bin/mosh-server");
}

}  // namespace
}  // namespace cvl
