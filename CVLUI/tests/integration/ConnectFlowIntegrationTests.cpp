/*
 * Drives the whole connect path against local sshd servers: a host record is saved in the
 * fixture's database, ConnectionPlanner turns its ID into a plan, and ConnectFlow opens that plan
 * over the real transport while a ScriptedPrompter stands in for the user. The tests queue answers
 * on the prompter before opening and afterwards read the questions it recorded, so the number and
 * order of questions are part of what is checked. Database, secrets and prompter last for one
 * test, and a host key trusted in one open is therefore already known in the next. Two derived
 * fixtures add a server whose key is trusted beforehand and a route over two jump hosts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLCore/Trust/HostKeyAuthorityStore.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/integration/ProxyPeers.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Peers/SwtpmServer.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A library on disk-free storage, the real transport and a scripted user.
class ConnectFlowIntegrationTest : public ::testing::Test, protected LibraryFixture {
 protected:
  void SetUp() override { CVL_REQUIRE_SSHD(); }

  // Each call adds a new host record, even for a server that already has one, and records for the
  // same server share its endpoint and so its known host key. With withPassword false nothing is
  // stored, and the login must come from a key or from the prompter's answers.
  SSHHost hostFor(const SshdServer& server, const std::string& label, bool withPassword = true) {
    auto host = addHost(label, server.host(), server.username(), server.port());
    if (withPassword) host.passwordSecretRef = storeSecret(server.password());
    return save(host);
  }

  // The plan is built from the database on each call, so a change to a host counts only after
  // save(); the argument supplies nothing but the ID.
  ConnectFlow::Opened open(const SSHHost& host) {
    return flow().open(ConnectionPlanner(database, secrets).plan(host.id), prompter);
  }

  ConnectFlow flow() {
    // A new transport for each flow means that two opens in one test have only the database, the
    // secrets and the prompter in common.
    return ConnectFlow(std::make_shared<LibSSH2Transport>(), database, secrets, SecurityKeyClient{});
  }

  // Returns a copy of the error that opening the host throws. An exception of another type is not
  // caught here and fails the test through GoogleTest.
  template <class E>
  E errorOf(const SSHHost& host) {
    try {
      open(host).session->close();
    } catch (const E& error) {
      return error;
    }
    // Reached when the open succeeded. There is no E to return then, so the failure is recorded
    // and a throw leaves the test.
    ADD_FAILURE() << "no error of the expected type";
    throw std::runtime_error("unreachable");
  }

  std::string run(const ConnectFlow::Opened& opened, const std::string& command) {
    const auto result = opened.session->execute(command);
    return stringFromBytes(result.output);
  }

  // Gets the fingerprint from ssh-keygen, so that the expected value does not come from the code
  // under test.
  static std::string keygenFingerprint(const std::string& publicLine) {
    TemporaryDirectory directory;
    const auto path = directory.writeFile("key.pub", publicLine + "\n", std::filesystem::perms(0600));
    const auto output = runCommand({"ssh-keygen", "-lf", path.string()}).standardOutput;
    // Takes the text between the first and second space. For "256 SHA256:abc me (ED25519)" the
    // spaces are at 3 and 14, so 10 characters from position 4 give "SHA256:abc".
    return output.substr(output.find(' ') + 1, output.find(' ', output.find(' ') + 1) - output.find(' ') - 1);
  }

  // Shared by all opens of a test: recorded questions add up across connections unless the test
  // clears them.
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  TemporaryDirectory keys;
};

TEST_F(ConnectFlowIntegrationTest, UnknownKeyIsTrustedOnceThenMatched) {
  SshdServer server;
  const auto host = hostFor(server, "web");
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
  const auto first = open(host);
  EXPECT_EQ(first.hostKeyOutcome, ConnectHostKeyVerifier::Outcome::trustedNow());
  first.session->close();
  ASSERT_EQ(prompter->hostKeys.size(), 1u);
  const auto& prompt = prompter->hostKeys[0];
  EXPECT_TRUE(std::holds_alternative<HostKeyPrompt::Unknown>(prompt.kind));
  EXPECT_EQ(prompt.endpointText(), "127.0.0.1:" + std::to_string(server.port()));
  // The prompt's own algorithm picks which server key to compare with, so the test holds whichever
  // key type the connection settled on.
  EXPECT_EQ(prompt.fingerprint, keygenFingerprint(server.hostPublicKey(prompt.algorithm)));
  EXPECT_EQ(database.knownHostsForEndpoint("127.0.0.1", server.port()).size(), 1u);

  // No further answer is queued: the key stored by the first open has to be enough. The count of
  // one question below confirms that nobody was asked again.
  const auto second = open(host);
  EXPECT_EQ(second.hostKeyOutcome, ConnectHostKeyVerifier::Outcome::matched());
  EXPECT_EQ(run(second, "echo ok"), "ok\n");
  second.session->close();
  EXPECT_EQ(prompter->hostKeys.size(), 1u);
}

TEST_F(ConnectFlowIntegrationTest, ChangedKeyIsReplacedOnlyOnRequest) {
  SshdServer server;
  const auto host = hostFor(server, "web");
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
  open(host).session->close();
  // The server's key changes: the stored one becomes another key.
  auto stored = database.knownHostsForEndpoint("127.0.0.1", server.port()).at(0);
  const auto other = generateKey(keys, "other", {"-t", "ed25519"});
  stored.algorithm = "ssh-ed25519";
  // "ssh-ed25519 " is 12 characters long, so the base64 text starts at position 12 and runs to the
  // next space. In "ssh-ed25519 AAAA me" that space is at 16, which gives 4 characters, "AAAA".
  stored.keyBase64 = other.publicLine.substr(12, other.publicLine.find(' ', 12) - 12);
  // Saving under the same ID overwrites the entry instead of adding one, which is why the question
  // below lists exactly one previous key.
  database.saveRecord(stored, Date::clock::now());

  // The answer that accepts an unknown key does not accept a changed one: here it counts as a
  // refusal, and replacing takes the separate answer used further down.
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
  EXPECT_EQ(errorOf<ConnectError>(host),
            ConnectError::hostKey(ConnectHostKeyVerifier::Outcome::userRejectedChanged()));
  // The prompter still holds the question from the first open, so the changed-key question is the
  // last entry, not the first.
  const auto& changed = std::get<HostKeyPrompt::Changed>(prompter->hostKeys.back().kind);
  ASSERT_EQ(changed.previous.size(), 1u);
  EXPECT_EQ(changed.previous[0].id, stored.id);

  prompter->hostKeyAnswers = {HostKeyUserChoice::replace};
  EXPECT_EQ(open(host).hostKeyOutcome, ConnectHostKeyVerifier::Outcome::replaced());
  // The replaced entry stays in the database with deletedAt set, while the lookup by endpoint
  // returns just the new key.
  EXPECT_TRUE(database.fetchRecord<KnownHost>(stored.id, true)->deletedAt);
  EXPECT_EQ(database.knownHostsForEndpoint("127.0.0.1", server.port()).size(), 1u);
}

// The transport offers no certificate host-key algorithms, so the server's certificates are
// handed to the verifier as a server would present them.
TEST_F(ConnectFlowIntegrationTest, HostCertificatesFromATrustedAuthority) {
  // Both servers get certificates signed by this one authority, so the validity period is the only
  // option in which they differ.
  const auto authority = generateKey(keys, "host-ca", {"-t", "ed25519"});
  SshdServer::Options options;
  options.hostCertificate.emplace();
  options.hostCertificate->authorityKey = keys / "host-ca";
  SshdServer certified(options);
  // Set after the first server has been built from the same options, so only the second gets a
  // certificate whose period is long past.
  options.hostCertificate->validity = "20200101:20200102";
  SshdServer expired(options);
  const auto ca = addHostAuthority(
      database,
      HostKeyAuthority::parse(authority.publicLine, HostKeyAuthority::Marker::certAuthority, "127.0.0.1"),
      Date::clock::now());
  // Cuts the line "type base64 comment" at its first two spaces and decodes the middle part. For
  // "type AAAA host" the spaces are at 4 and 9, so the name is "type" and the data is the 4
  // characters from position 5.
  const auto presented = [](const SshdServer& server) {
    const auto line = server.hostCertificate("ssh-ed25519");
    const auto space = line.find(' ');
    const auto end = line.find(' ', space + 1);
    return HostKey{line.substr(0, space), base64Decode(line.substr(space + 1, end - space - 1)).value()};
  };
  const ConnectHostKeyVerifier verifier(database);
  EXPECT_EQ(verifier.verify(presented(certified), "127.0.0.1", certified.port(), *prompter),
            ConnectHostKeyVerifier::Outcome::certificateTrusted(ca.fingerprint));
  // Trust came from the authority alone: the user was not asked, and no known-host entry was
  // written for the endpoint.
  EXPECT_TRUE(prompter->hostKeys.empty());
  EXPECT_TRUE(database.knownHostsForEndpoint("127.0.0.1", certified.port()).empty());

  // An expired certificate leaves its plain key to the ordinary question.
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
  EXPECT_EQ(verifier.verify(presented(expired), "127.0.0.1", expired.port(), *prompter),
            ConnectHostKeyVerifier::Outcome::trustedNow());
  ASSERT_EQ(prompter->hostKeys.size(), 1u);
  // The question and the stored entry carry the plain key type, not the certificate's, so a later
  // connection that presents the bare key can match it.
  EXPECT_EQ(prompter->hostKeys[0].algorithm, "ssh-ed25519");
  const auto known = database.knownHostsForEndpoint("127.0.0.1", expired.port());
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].algorithm + " " + known[0].keyBase64, expired.hostPublicKey("ssh-ed25519"));
}

TEST_F(ConnectFlowIntegrationTest, RevokedKeyIsRefusedEvenWhenKnown) {
  SshdServer server;
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
  open(hostFor(server, "web")).session->close();
  const auto known = database.knownHostsForEndpoint("127.0.0.1", server.port()).at(0);
  // The revoked entry is built from the very key that the first connection stored, so the same key
  // is now both known and revoked for this address.
  addHostAuthority(database,
                   HostKeyAuthority::parse(known.algorithm + " " + known.keyBase64,
                                           HostKeyAuthority::Marker::revoked, "127.0.0.1"),
                   Date::clock::now());
  // The second host record has the same endpoint, where the key would otherwise match. The
  // revocation wins over the known entry.
  const auto refused = errorOf<ConnectError>(hostFor(server, "revoked"));
  ASSERT_TRUE(refused.outcome());
  EXPECT_EQ(refused.outcome()->outcomeCase, ConnectHostKeyVerifier::Outcome::Case::revoked);
  EXPECT_EQ(refused.outcome()->text, known.fingerprint);
  // Still the one question from the first connection: a revoked key is refused without giving the
  // user a choice.
  EXPECT_EQ(prompter->hostKeys.size(), 1u);
}

// Adds a step that settles the host key first, so that the login tests see only questions about
// passwords, passphrases and keyboard-interactive prompts.
class AuthenticationTest : public ConnectFlowIntegrationTest {
 protected:
  // Logs in once through a separate record with a stored password. The key is remembered by
  // endpoint, so other records for this server match it without a question. Clearing the recorded
  // question lets later counts start from zero.
  void trust(const SshdServer& server) {
    auto host = hostFor(server, "trust");
    prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
    open(host).session->close();
    prompter->hostKeys.clear();
  }
};

TEST_F(AuthenticationTest, PassphraseAskedBeforeConnectingAndAgainWhenWrong) {
  const auto key = generateKey(keys, "locked", {"-t", "ed25519"}, "right");
  SshdServer::Options options;
  options.authorizedKeys = {key.publicLine};
  SshdServer server(options);
  trust(server);
  // The record has no stored password, so the locked key is its way in and the queued answers go
  // to the passphrase questions.
  auto host = hostFor(server, "web", false);
  host.keyID = addKey("locked", key.privateKey, key.publicLine, true).id;
  save(host);
  prompter->answerPassword("wrong");
  prompter->answerPassword("right");
  const auto opened = open(host);
  opened.session->close();
  ASSERT_EQ(prompter->passwords.size(), 2u);
  EXPECT_FALSE(prompter->passwords[0].isRetry);
  EXPECT_TRUE(prompter->passwords[1].isRetry);
  EXPECT_EQ(prompter->passwords[1].purpose,
            PasswordRequest::Purpose{PasswordRequest::KeyPassphrase{"locked"}});
  // The flow hands back the passphrase that opened the key, filed under the key's ID; the wrong
  // first answer is not what it keeps.
  EXPECT_EQ(opened.passphrases.at(host.keyID.value()), secretText("right"));

  prompter->passwords.clear();
  // Four wrong answers use up four questions, and the login then ends with the passphrase error.
  // An unanswered fifth question would end as cancelled instead, so this also pins the limit.
  for (int i = 0; i < 4; ++i) prompter->answerPassword("wrong");
  EXPECT_EQ(errorOf<SSHError>(host), SSHError::keyPassphraseIncorrect());
  EXPECT_EQ(prompter->passwords.size(), 4u);
}

TEST_F(AuthenticationTest, CertificateWithWrongPrincipalIsReportedWithThePasswordQuestion) {
  const auto userCA = generateKey(keys, "user-ca", {"-t", "ed25519"});
  const auto key = generateKey(keys, "certified", {"-t", "ed25519"});
  // Signs certified.pub for another user name and writes certified-cert.pub beside it. sshd
  // accepts a certificate for a login only when the user name is among its principals, so this one
  // is valid but refused.
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-s", (keys / "user-ca").string(), "-I", "test", "-n",
                        "somebody-else", (keys / "certified.pub").string()})
                .exitCode,
            0);
  const auto certificate = runCommand({"cat", (keys / "certified-cert.pub").string()}).standardOutput;
  // Without keyboard-interactive the next way in after the refused key is the password question,
  // which is the request this test inspects.
  auto options = withConfig({"KbdInteractiveAuthentication no"});
  options.trustedUserCAKeys = {userCA.publicLine};
  SshdServer server(options);
  trust(server);
  auto record = addKey("certified", key.privateKey, key.publicLine);
  record.certificate = certificate;
  save(record);
  auto host = hostFor(server, "web", false);
  host.keyID = record.id;
  save(host);
  // No password answer is queued, so the question is recorded and left unanswered, and the flow
  // reports that as cancelled.
  EXPECT_EQ(errorOf<ConnectFlowError>(host), ConnectFlowError::cancelled());
  ASSERT_EQ(prompter->passwords.size(), 1u);
  const auto& request = prompter->passwords[0];
  EXPECT_FALSE(request.isRetry);
  EXPECT_EQ(request.refusedKeyNames, std::vector<std::string>{"certified"});
  ASSERT_EQ(request.refusedCertificates.size(), 1u);
  EXPECT_EQ(request.refusedCertificates[0].problem.problemCase,
            UserCertificateProblem::Case::principalMismatch);

  // With the right principal the certificate alone logs in: the bare key is not authorised.
  ASSERT_EQ(runCommand({"ssh-keygen", "-q", "-s", (keys / "user-ca").string(), "-I", "test", "-n",
                        server.username(), (keys / "certified.pub").string()})
                .exitCode,
            0);
  record.certificate = runCommand({"cat", (keys / "certified-cert.pub").string()}).standardOutput;
  save(record);
  open(host).session->close();
  // The count is unchanged from the refused attempt: the second login asked nothing.
  EXPECT_EQ(prompter->passwords.size(), 1u);
}

TEST_F(AuthenticationTest, ThreeWrongPasswordsEndTheLogin) {
  SshdServer server(withConfig({"KbdInteractiveAuthentication no"}));
  trust(server);
  auto host = hostFor(server, "web", false);
  // One answer more than the login may use. Three questions with a fourth answer still waiting
  // show that the attempt limit ended the login, not a lack of answers.
  for (int i = 0; i < 4; ++i) prompter->answerPassword("wrong" + std::to_string(i));
  EXPECT_EQ(errorOf<SSHError>(host), SSHError::authenticationFailed());
  ASSERT_EQ(prompter->passwords.size(), 3u);
  EXPECT_FALSE(prompter->passwords[0].isRetry);
  EXPECT_TRUE(prompter->passwords[1].isRetry);

  // The host's key is on another computer: the same refusals end with the sentence that says so.
  prompter->passwords.clear();
  // This test adds no key to the library, so the ID on the host points to a key that has no record
  // here.
  host.keyID = UUID();
  save(host);
  for (int i = 0; i < 4; ++i) prompter->answerPassword("wrong" + std::to_string(i));
  EXPECT_EQ(errorOf<ConnectFlowError>(host), ConnectFlowError::keyOnAnotherComputer("", "web"));
  EXPECT_EQ(prompter->passwords.size(), 3u) << "the other ways in were tried";
  // The password question says already why the key is not offered.
  EXPECT_EQ(prompter->passwords[0].keysElsewhere, (std::vector<KeyElsewhere>{{*host.keyID, ""}}));
}

TEST_F(AuthenticationTest, KeyboardInteractiveAnswersPasswordFromStoredPassword) {
  // With password authentication off, PAM asks for the password through a keyboard-interactive
  // prompt. The flow has to answer that prompt from the stored secret, and the two empty lists
  // below show that the user saw neither kind of question.
  SshdServer server(
      withConfig({"PasswordAuthentication no", "KbdInteractiveAuthentication yes", "UsePAM yes"}));
  trust(server);
  const auto opened = open(hostFor(server, "web"));
  EXPECT_EQ(run(opened, "echo in"), "in\n");
  opened.session->close();
  EXPECT_TRUE(prompter->keyboardInteractives.empty());
  EXPECT_TRUE(prompter->passwords.empty());
}

TEST_F(AuthenticationTest, TypedPasswordIsSavedInTheSecretService) {
  if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason;
  // The session is started before the store is created and stays in scope until the lookup has
  // read the secret back.
  SecretServiceSession keyring;
  SshdServer server(withConfig({"KbdInteractiveAuthentication no"}));
  auto store = std::make_shared<KeychainSecretStore>(KeychainSecretStore::defaultService());
  trust(server);
  auto host = hostFor(server, "web", false);
  // The second argument asks for the password to be saved; the host has no stored one at this
  // point.
  prompter->answerPassword(server.password(), true);
  ConnectFlow(std::make_shared<LibSSH2Transport>(), database, store, SecurityKeyClient{})
      .open(ConnectionPlanner(database, store).plan(host.id), prompter)
      .session->close();
  // Saving shows in two places: the host record gains a reference, and a separate tool finds the
  // password in the keyring under that reference as the account.
  const auto saved = database.fetchRecord<SSHHost>(host.id);
  ASSERT_TRUE(saved->passwordSecretRef);
  const auto lookup = keyring.run({"secret-tool", "lookup", "account", *saved->passwordSecretRef});
  EXPECT_EQ(lookup.standardOutput, server.password());
}

// Only "own" is authorised on the server and set on the host; "extra" is just in the library.
// Seeing both in the remote agent's list shows that forwarding offers the library's keys and not
// merely the one used to log in.
TEST_F(AuthenticationTest, ConnectedShellForwardsTheAgentKeys) {
  SshdServer server;
  trust(server);
  const auto own = generateKey(keys, "own", {"-t", "ed25519"});
  const auto extra = generateKey(keys, "extra", {"-t", "ed25519"});
  server.addAuthorizedKey(own.publicLine);
  auto host = hostFor(server, "web", false);
  host.keyID = addKey("own", own.privateKey, own.publicLine).id;
  host.agentForwarding = true;
  save(host);
  addKey("extra", extra.privateKey, extra.publicLine);
  // The terminal is requested with a size of 0 by 0. The shell must still get a usable one, which
  // the "1 1" from stty size checks below.
  auto connected = flow().connect(ConnectionPlanner(database, secrets).plan(host.id), 0, 0, prompter);
  EXPECT_EQ(connected.hostKeyOutcome, ConnectHostKeyVerifier::Outcome::matched());
  // The terminal echoes the typed line, which contains EN''D. The shell joins the quoted parts, so
  // END appears only in the command's output and readUntil does not stop at the echo.
  connected.shell->write(bytesFromString("ssh-add -l; stty size; echo EN''D\n"));
  const auto output = readUntil(*connected.shell, "END");
  EXPECT_NE(output.find(" own "), std::string::npos) << output;
  EXPECT_NE(output.find(" extra "), std::string::npos) << output;
  EXPECT_NE(output.find("1 1"), std::string::npos) << output;
  connected.shell->close();
  connected.session->close();
}

TEST_F(ConnectFlowIntegrationTest, EachHopOfARouteAsksItsPasswordOncePerConnection) {
  // The jump host signs in by keyboard-interactive, the target by password alone; nothing saved.
  SshdServer jump;
  SshdServer::Options passwordOnly;
  passwordOnly.configLines = {"KbdInteractiveAuthentication no"};
  SshdServer target(passwordOnly);
  const auto jumpHost = hostFor(jump, "jump", false);
  auto targetHost = hostFor(target, "target", false);
  targetHost.jumpHostIDs = {jumpHost.id};
  save(targetHost);
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust, HostKeyUserChoice::trust};
  // One entry answers one whole request and holds one secret for each prompt in it, here a single
  // password.
  prompter->keyboardInteractiveAnswers.push_back(std::vector<SecretBytes>{secretText(jump.password())});
  prompter->answerPassword(target.password());

  const auto opened = open(targetHost);
  EXPECT_EQ(run(opened, "echo in"), "in\n");
  opened.session->close();
  EXPECT_EQ(prompter->hostKeys.size(), 2u);
  ASSERT_EQ(prompter->keyboardInteractives.size(), 1u);
  EXPECT_EQ(prompter->keyboardInteractives[0].hostLabel, "jump");
  ASSERT_EQ(prompter->passwords.size(), 1u);
  EXPECT_EQ(prompter->passwords[0].hostLabel, "target");

  // Answers are kept for one connection only: the next one asks again.
  prompter->keyboardInteractiveAnswers.push_back(std::vector<SecretBytes>{secretText(jump.password())});
  prompter->answerPassword(target.password());
  open(targetHost).session->close();
  // The lists were not cleared, so two means one more question for each hop on the second
  // connection.
  EXPECT_EQ(prompter->keyboardInteractives.size(), 2u);
  EXPECT_EQ(prompter->passwords.size(), 2u);
}

// Sets up a route from the first jump host over the second to the target. All three have stored
// passwords, so the only questions are about host keys.
class RouteTest : public ConnectFlowIntegrationTest {
 protected:
  void SetUp() override {
    ConnectFlowIntegrationTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it is checked here before
    // servers are started.
    if (IsSkipped()) return;
    first = std::make_unique<SshdServer>();
    second = std::make_unique<SshdServer>();
    target = std::make_unique<SshdServer>();
    firstHost = hostFor(*first, "first");
    secondHost = hostFor(*second, "second");
    targetHost = hostFor(*target, "target");
    targetHost.jumpHostIDs = {firstHost.id, secondHost.id};
    save(targetHost);
    // One answer for each hop, since none of the three servers is known yet.
    for (int i = 0; i < 3; ++i) prompter->hostKeyAnswers.push_back(HostKeyUserChoice::trust);
  }

  std::unique_ptr<SshdServer> first, second, target;
  SSHHost firstHost, secondHost, targetHost;
};

TEST_F(RouteTest, TwoJumpHosts) {
  const auto opened = open(targetHost);
  // SSH_CONNECTION holds client address, client port, server address and server port. The fourth
  // field is thus the port of the sshd that ran the command, which proves it was the target and
  // not a jump host.
  EXPECT_EQ(run(opened, "echo $SSH_CONNECTION | cut -d' ' -f4"), std::to_string(target->port()) + "\n");
  opened.session->close();
  ASSERT_EQ(prompter->hostKeys.size(), 3u);
  EXPECT_EQ(prompter->hostKeys[0].port, first->port());
  EXPECT_EQ(prompter->hostKeys[2].port, target->port());
  // A jump host's key question says which host it is on the way to.
  EXPECT_EQ(prompter->hostKeys[0].via, (HostKeyPrompt::Via{"first", "target"}));
  EXPECT_EQ(prompter->hostKeys[1].via, (HostKeyPrompt::Via{"second", "target"}));
  EXPECT_EQ(prompter->hostKeys[2].via, std::nullopt);
}

TEST_F(RouteTest, ClosedFirstPortNamesTheFirstJumpHost) {
  // The server is stopped after its record was saved, so the plan is still complete and the
  // failure comes from connecting. The error keeps the failing hop's label around the underlying
  // SSH error.
  first->stop();
  const auto error = errorOf<ConnectError>(targetHost);
  EXPECT_EQ(error.errorCase(), ConnectError::Case::jumpHost);
  EXPECT_EQ(error.label(), "first");
  EXPECT_EQ(error.sshError()->errorCase(), SSHError::Case::connectionFailed);
}

TEST_F(RouteTest, ProxyOfTheHostOrOfTheFirstJumpHost) {
  TinyproxyServer tinyproxy({});
  targetHost.jumpHostIDs = {};
  targetHost.proxyType = "http";
  targetHost.proxyHost = "127.0.0.1";
  targetHost.proxyPort = tinyproxy.port();
  save(targetHost);
  auto direct = open(targetHost);
  EXPECT_EQ(run(direct, "echo through"), "through\n");
  direct.session->close();

  MicrosocksServer microsocks;
  // Clearing the type is enough to turn the target's proxy off, although its host and port stay
  // set. The plan must then take the proxy of the first jump host, the one that is reached
  // directly.
  targetHost.proxyType.reset();
  targetHost.jumpHostIDs = {firstHost.id};
  save(targetHost);
  firstHost.proxyType = "socks5";
  firstHost.proxyHost = "127.0.0.1";
  firstHost.proxyPort = microsocks.port();
  save(firstHost);
  const auto plan = ConnectionPlanner(database, secrets).plan(targetHost.id);
  ASSERT_TRUE(plan.proxy);
  EXPECT_EQ(plan.proxy->kind, SSHProxy::Kind::socks5);
  auto jumped = flow().open(plan, prompter);
  EXPECT_EQ(run(jumped, "echo jumped"), "jumped\n");
  jumped.session->close();
}

// A TPM key made in a software TPM that then stops. A host with only that key says why at once,
// before any password is asked, and names the TPM in use; a host that also has its password
// logs in with it and says that the key could not be used.
TEST_F(ConnectFlowIntegrationTest, AStoppedTPMIsSaidAtOnceOrBesideTheLogin) {
  if (auto reason = SwtpmServer::skipReason()) GTEST_SKIP() << *reason;
  auto tpm = std::make_unique<SwtpmServer>();
  SwtpmServer::Selected selected(*tpm);
  // Copied now because the server object is gone by the time the expected sentence is built.
  const std::string tcti = tpm->tcti();
  // The first part is what the library stores in place of a private key, the second is the public
  // blob that becomes the server's authorized_keys line.
  const auto [data, blob] = SecureEnclaveSigner::generateKey(false);
  const auto publicLine = SSHPublicKey::authorizedKeysLine(blob, "desk");
  SshdServer::Options options;
  options.authorizedKeys = {publicLine};
  SshdServer server(options);
  const auto key = addKey("Desk TPM", base64Encode(data.view()), publicLine, false, "secureEnclave");
  auto keyOnly = hostFor(server, "key only", false);
  keyOnly.keyID = key.id;
  keyOnly = save(keyOnly);
  auto withPassword = hostFor(server, "with password");
  withPassword.keyID = key.id;
  withPassword = save(withPassword);

  // One answer covers both hosts, as they share the server's endpoint.
  prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
  auto opened = open(keyOnly);
  // With the TPM running the key does log in, so the failure after the reset is due to the stopped
  // TPM and not to the key or the server.
  EXPECT_TRUE(opened.unusableKeys.empty());
  opened.session->close();

  tpm.reset();
  const auto error = errorOf<HardwareKeyError>(keyOnly);
  EXPECT_EQ(error.errorCase(), HardwareKeyError::Case::unavailable);
  EXPECT_TRUE(prompter->passwords.empty());
  EXPECT_TRUE(prompter->keyboardInteractives.empty());
  const std::string sentence =
      "The TPM that CVL_TPM_TCTI names (" + tcti +
      ") does not answer. Start it, or unset CVL_TPM_TCTI to use this computer's own TPM.";
  EXPECT_EQ(ErrorText::message(error), sentence);

  // The same error that ended the other login is now only listed beside a working session, under
  // the key's name, because the stored password still gets in.
  opened = open(withPassword);
  EXPECT_EQ(run(opened, "echo in"), "in\n");
  ASSERT_EQ(opened.unusableKeys.size(), 1u);
  EXPECT_EQ(opened.unusableKeys[0].name, "Desk TPM");
  EXPECT_EQ(ErrorText::message(opened.unusableKeys[0].error), sentence);
  opened.session->close();
}

}  // namespace
}  // namespace cvl
