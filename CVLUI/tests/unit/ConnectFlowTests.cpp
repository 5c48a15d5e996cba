#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "CVLBase/Concurrency/Task.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"

namespace cvl {
namespace {

using testing::LibraryFixture;
using testing::ScriptedPrompter;
using testing::secretText;

// Copies the secrets into plain strings, so a whole answer list compares in one step with the
// literals of the case table.
std::vector<std::string> texts(const std::vector<SecretBytes>& values) {
  std::vector<std::string> result;
  for (const auto& value : values) result.emplace_back(value.text());
  return result;
}

TEST(KeyboardInteractiveResponderTest, AnswersPasswordPromptsAndAsksForTheRest) {
  // One row of the table. An absent reply queues nothing, so a question that is asked anyway ends
  // as dismissed. An empty asked list means the prompter must not be called at all.
  struct Case {
    std::vector<std::string> prompts;
    std::optional<std::string> password;
    std::optional<std::vector<std::string>> reply;
    std::vector<std::string> asked;
    std::vector<std::string> answers;
    bool cancelled;
  };
  // With "Verification code:" and "Password:", only the first prompt reaches the user; "123" goes
  // back to position 0 and the known password fills position 1. "New Password:" is asked although
  // it contains the word, since the known password is not the new one. Too short a reply is padded
  // with empty answers ("1", ""), and surplus ones are dropped. A dismissal blanks every answer,
  // even the one the password could have filled, and sets the flag.
  const std::vector<Case> cases = {
      {{"Password:"}, "pw", std::nullopt, {}, {"pw"}, false},
      {{"PASSWORD for root"}, "pw", std::nullopt, {}, {"pw"}, false},
      {{"Enter your password please"}, "pw", std::nullopt, {}, {"pw"}, false},
      {{"New Password:"}, "pw", std::vector<std::string>{"n"}, {"New Password:"}, {"n"}, false},
      {{"Verification code:", "Password:"},
       "pw",
       std::vector<std::string>{"123"},
       {"Verification code:"},
       {"123", "pw"},
       false},
      {{"Password:"},
       std::nullopt,
       std::vector<std::string>{"typed", "extra"},
       {"Password:"},
       {"typed"},
       false},
      {{"a", "b"}, std::nullopt, std::vector<std::string>{"1"}, {"a", "b"}, {"1", ""}, false},
      {{}, "pw", std::nullopt, {}, {}, false},
      {{"Code:", "Password:"}, "pw", std::nullopt, {"Code:"}, {"", ""}, true},
  };
  for (const auto& c : cases) {
    ScriptedPrompter prompter;
    if (c.reply) {
      std::vector<SecretBytes> reply;
      for (const auto& text : *c.reply) reply.push_back(secretText(text));
      prompter.keyboardInteractiveAnswers.push_back(reply);
    }
    CancelFlag flag;
    std::optional<SecretBytes> password;
    if (c.password) password = secretText(*c.password);
    const auto answers =
        ConnectFlow::answerKeyboardInteractive(c.prompts, password, "web", "root", prompter, flag, {});
    EXPECT_EQ(texts(answers), c.answers);
    if (c.asked.empty()) {
      EXPECT_TRUE(prompter.keyboardInteractives.empty());
    } else {
      // All open prompts travel in a single request, and it holds only the prompts the password
      // did not answer. The ASSERT guards the index on the next line.
      ASSERT_EQ(prompter.keyboardInteractives.size(), 1u);
      EXPECT_EQ(prompter.keyboardInteractives[0], (KeyboardInteractiveRequest{"web", "root", c.asked}));
    }
    EXPECT_EQ(flag.value(), c.cancelled);
  }
}

// The session grant is tied to the CancelFlag passed in. Call one uses up allowOnce, call two
// allowForSession, and call three is answered without a question, so two requests are recorded. A
// different flag has no grant: the same key and server are asked about again, which takes the
// queued deny.
TEST(ConnectFlowAgentTest, AllowForSessionAsksOnce) {
  ScriptedPrompter prompter;
  prompter.agentUseAnswers = {AgentUseChoice::allowOnce, AgentUseChoice::allowForSession,
                              AgentUseChoice::deny};
  CancelFlag allowed;
  EXPECT_TRUE(ConnectFlow::confirmAgentUse("k", "server", allowed, "web", prompter));
  EXPECT_TRUE(ConnectFlow::confirmAgentUse("k", "server", allowed, "web", prompter));
  EXPECT_TRUE(ConnectFlow::confirmAgentUse("k", "server", allowed, "web", prompter));
  EXPECT_EQ(prompter.agentUses.size(), 2u);
  EXPECT_EQ(prompter.agentUses[0], (AgentUseRequest{"web", "k", "server"}));
  CancelFlag other;
  EXPECT_FALSE(ConnectFlow::confirmAgentUse("k", "server", other, "web", prompter));
}

// A transport that answers each attempt from a script and records the routes it was given.
class ScriptedTransport final : public SSHTransport {
 public:
  // Copies of what the flow passed in, so a test can inspect them after the attempt has ended.
  struct Attempt {
    SSHEndpoint endpoint;
    std::vector<SSHAuthMethod> auth;
    SSHRoute route;
  };
  // Must be set before any test that reaches the network step. It returns a session for a login
  // that worked and throws for one that failed, and it may call the attempt's verifiers and
  // responders as a server would trigger them.
  std::function<std::shared_ptr<SSHSession>(Attempt&, const HostKeyVerifier&)> script;
  std::vector<Attempt> attempts;

  // The flow is expected to use connectThroughRoute even without jump hosts. A call here surfaces
  // as a logic_error, which no test expects.
  std::shared_ptr<SSHSession> connect(const SSHEndpoint&, const std::vector<SSHAuthMethod>&,
                                      const HostKeyVerifier&, std::stop_token) override {
    throw std::logic_error("unused");
  }
  std::shared_ptr<SSHSession> connectThroughRoute(const SSHEndpoint& endpoint,
                                                  const std::vector<SSHAuthMethod>& auth,
                                                  const SSHConnectionOptions&, const SSHRoute& route,
                                                  const HostKeyVerifier& verify, std::stop_token) override {
    // The attempt is recorded before the script runs, so failed attempts count too and a script
    // that reads attempts.size() sees 1 on its first call. The reference it gets is into the
    // vector and holds only until the next attempt is added.
    attempts.push_back({endpoint, auth, route});
    return script(attempts.back(), verify);
  }
};

// The least a successful login needs: a non-null session. Its shell is null, so it suits open; the
// connect test brings its own session type.
class FakeSession final : public SSHSession {
 public:
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
    return nullptr;
  }
  SSHCommandResult execute(const std::string&) override { return {}; }
  void close() override { closed = true; }
  bool closed = false;
};

class ConnectFlowScriptTest : public ::testing::Test, protected LibraryFixture {
 protected:
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  // Initialised after transport, which is declared above it, and after the base class that
  // supplies database and secrets; moving it up would hand it an empty transport. The prompter is
  // not part of it, because open and connect take it per call.
  ConnectFlow flow{transport, database, secrets, SecurityKeyClient{}};

  // A plan without keys, stored passwords or host id. Label and address differ ("jump" and
  // "jump.example"), so a test can tell which of the two a question or an error shows.
  static ConnectionPlan hop(const std::string& label) {
    ConnectionPlan plan;
    plan.label = label;
    plan.endpoint = {label + ".example", 22, "root"};
    return plan;
  }
  // The keyID is left as PlannedKey creates it. Tests look up passphrases by that id, so two keys
  // built here must have different ones.
  static PlannedKey key(const std::string& name, bool hasPassphrase, std::string storage = "software") {
    PlannedKey key;
    key.name = name;
    key.pem = secretText("PEM " + name);
    key.hasPassphrase = hasPassphrase;
    key.storage = fromRawValue<SSHKeyStorage>(storage).value();
    return key;
  }

  // Returns a copy of the caught error so the test can compare its value. An error of another type
  // is not caught and fails the test on its own. When open succeeds there is no E to return, hence
  // the recorded failure followed by a throw.
  template <class E>
  E errorOf(const ConnectionPlan& plan) {
    try {
      flow.open(plan, prompter);
    } catch (const E& error) {
      return error;
    }
    ADD_FAILURE() << "no error of the expected type";
    throw std::runtime_error("unreachable");
  }
};

// Servers may limit the number of tries, so the order of this list matters: methods based on keys
// come first, then keyboard-interactive, then the passwords in the order given.
TEST_F(ConnectFlowScriptTest, MethodListOrder) {
  auto plan = hop("web");
  auto certified = key("certified", false);
  certified.certificate = "ssh-ed25519-cert-v01@openssh.com AAAA";
  auto broken = key("enclave", false, "secureEnclave");
  broken.publicKey = "damaged";
  plan.keys = {certified, broken, key("plain", false)};
  // The passphrase map is keyed by keyID. The certified key gets an entry although it is marked as
  // having no passphrase, and the entry must still reach the certificate method.
  const auto methods =
      flow.authMethods(plan, {{certified.keyID, secretText("pp")}}, {secretText("a"), secretText("b")},
                       prompter, std::make_shared<CancelFlag>());
  std::vector<std::size_t> kinds;
  // The numbers are positions in the method variant, with 0 for a password and 3 for
  // keyboard-interactive. Reordering the variant's alternatives changes them without any change in
  // behaviour.
  for (const auto& method : methods) kinds.push_back(method.value.index());
  // certificate, private key, private key, keyboard-interactive, password, password
  EXPECT_EQ(kinds, (std::vector<std::size_t>{2, 1, 1, 3, 0, 0}));
  EXPECT_EQ(std::get<SSHAuthMethod::Certificate>(methods[0].value).passphrase, secretText("pp"));
  EXPECT_EQ(std::get<SSHAuthMethod::Password>(methods[5].value).password, secretText("b"));
}

// Passphrases are collected before the first attempt, starting with the jump host. No answer is
// queued, so the first question is dismissed and ends the whole open: one request, no attempt. The
// script stays unset, as nothing may reach it.
TEST_F(ConnectFlowScriptTest, DismissedPassphraseEndsBeforeConnecting) {
  auto plan = hop("target");
  auto jump = hop("jump");
  jump.keys = {key("jumpkey", true)};
  plan.jumpHosts = {jump};
  plan.keys = {key("card", true, "securityKey")};
  EXPECT_EQ(errorOf<ConnectFlowError>(plan), ConnectFlowError::cancelled());
  EXPECT_TRUE(transport->attempts.empty());
  ASSERT_EQ(prompter->passwords.size(), 1u);
  EXPECT_EQ(prompter->passwords[0].purpose,
            PasswordRequest::Purpose{PasswordRequest::KeyPassphrase{"jumpkey"}});
  // The question describes the hop that owns the key, not the target of the plan.
  EXPECT_EQ(prompter->passwords[0].hostLabel, "jump");
  EXPECT_EQ(prompter->passwords[0].address, "jump.example");
}

// The flow works out which hop failed from the host keys presented so far. Each block below
// replaces the script and opens the same plan again.
TEST_F(ConnectFlowScriptTest, ErrorsNameTheHopTheyHappenOn) {
  auto plan = hop("target");
  plan.jumpHosts = {hop("first"), hop("second")};
  // No host key has been presented, so the failure belongs to the first jump host.
  transport->script = [&](ScriptedTransport::Attempt&,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    throw SSHError::connectionFailed("refused");
  };
  const auto first = errorOf<ConnectError>(plan);
  EXPECT_EQ(first, ConnectError::jumpHost("first", SSHError::connectionFailed("refused")));

  // The first jump host presents a key nobody trusts; the prompter refuses it.
  transport->script = [&](ScriptedTransport::Attempt& attempt,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    // Calls the verifier the flow put into the route, which leads to the prompter. The script then
    // throws as a transport would after a refusal, and the flow reports a host key error that
    // carries the outcome of this check.
    attempt.route.jumpHosts[0].verifyHostKey(HostKey{"ssh-ed25519", Bytes(51, 1)});
    throw SSHError::hostKeyRejected();
  };
  const auto rejected = errorOf<ConnectError>(plan);
  EXPECT_EQ(rejected.errorCase(), ConnectError::Case::hostKey);
  // outcome() may be empty, so it is asserted before it is dereferenced.
  ASSERT_TRUE(rejected.outcome());
  EXPECT_FALSE(rejected.outcome()->isAccepted());

  // A connection error after the first jump host presented its key belongs to the second.
  transport->script = [&](ScriptedTransport::Attempt& attempt,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    // The script ignores the verifier's result. What moves the blame from "first" to "second" is
    // that the first hop's key was presented.
    attempt.route.jumpHosts[0].verifyHostKey(HostKey{"ssh-ed25519", Bytes(51, 1)});
    throw SSHError::connectionFailed("refused");
  };
  EXPECT_EQ(errorOf<ConnectError>(plan),
            ConnectError::jumpHost("second", SSHError::connectionFailed("refused")));

  // Without jump hosts a channel error has no hop to name, so the plain SSHError comes through
  // instead of a ConnectError.
  plan.jumpHosts.clear();
  transport->script = [&](ScriptedTransport::Attempt&,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    throw SSHError::channelFailed("x");
  };
  EXPECT_EQ(errorOf<SSHError>(plan), SSHError::channelFailed("x"));
}

// Attempt one uses the stored password, and each of the three questions leads to one more, which
// makes four attempts. There is no fourth question: after the third typed password is refused, the
// server's own error is reported.
TEST_F(ConnectFlowScriptTest, PasswordQuestionsAfterRefusals) {
  auto plan = hop("target");
  auto certified = key("certified", false);
  // Text that does not parse as a certificate does not stop the login. It is reported in the
  // password question as a refused certificate, next to the names of the refused keys.
  certified.certificate = "not a certificate";
  plan.keys = {certified, key("card", false, "securityKey")};
  plan.storedPasswords = {secretText("stored")};
  transport->script = [&](ScriptedTransport::Attempt&,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    throw SSHError::authenticationFailed();
  };
  prompter->answerPassword("one");
  prompter->answerPassword("two");
  prompter->answerPassword("three");
  EXPECT_EQ(errorOf<SSHError>(plan), SSHError::authenticationFailed());
  ASSERT_EQ(prompter->passwords.size(), 3u);
  const auto& first = prompter->passwords[0];
  // Even the first question counts as a retry, because it follows a refused attempt.
  EXPECT_TRUE(first.isRetry);
  EXPECT_TRUE(first.canSave);
  EXPECT_EQ(first.refusedKeyNames, (std::vector<std::string>{"certified", "card"}));
  EXPECT_EQ(first.refusedCertificates,
            (std::vector<RefusedCertificate>{{"certified", UserCertificateProblem::unreadable()}}));
  // The refused keys are explained in the first question; by the last one the list is empty.
  EXPECT_TRUE(prompter->passwords[2].refusedKeyNames.empty());
  ASSERT_EQ(transport->attempts.size(), 4u);
  // The typed password replaces the stored ones.
  const auto& last = transport->attempts.back().auth;
  // Passwords sit at the end of the list, so the last method is the newest one typed. The count of
  // 1 below shows that neither "stored" nor the earlier "one" and "two" are sent again.
  EXPECT_EQ(std::get<SSHAuthMethod::Password>(last.back().value).password, secretText("three"));
  EXPECT_EQ(
      std::count_if(last.begin(), last.end(), [](const SSHAuthMethod& m) { return m.value.index() == 0; }),
      1);
}

// The first question comes before attempt one and covers only "locked". Each of the two failures
// then asks about "locked" and "open", giving 1 + 2 + 2 = 5 questions. The error does not say
// which key was wrong, so "open" is asked about despite being marked as having no passphrase; the
// security key is not.
TEST_F(ConnectFlowScriptTest, WrongPassphraseAsksEverySoftwareKeyAgain) {
  auto plan = hop("target");
  auto locked = key("locked", true);
  auto open = key("open", false);
  plan.keys = {locked, open, key("card", false, "securityKey")};
  int calls = 0;
  transport->script = [&](ScriptedTransport::Attempt&,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    // Attempts one and two fail and the third logs in.
    if (++calls < 3) throw SSHError::keyPassphraseIncorrect();
    return std::make_shared<FakeSession>();
  };
  for (const auto* answer : {"first", "second", "third", "fourth", "fifth"}) prompter->answerPassword(answer);
  const auto opened = flow.open(plan, prompter);
  ASSERT_EQ(prompter->passwords.size(), 5u);
  EXPECT_FALSE(prompter->passwords[0].isRetry);
  EXPECT_TRUE(prompter->passwords[1].isRetry);
  EXPECT_EQ(prompter->passwords[2].purpose, PasswordRequest::Purpose{PasswordRequest::KeyPassphrase{"open"}});
  EXPECT_EQ(opened.passphrases.size(), 2u);
  // The answers from the last round win: "fourth" and "fifth" replace "second" and "third". The
  // result is keyed by keyID and has no entry for the security key.
  EXPECT_EQ(opened.passphrases.at(locked.keyID), secretText("fourth"));
  EXPECT_EQ(opened.passphrases.at(open.keyID), secretText("fifth"));
}

TEST_F(ConnectFlowScriptTest, DismissedKeyboardInteractiveEndsAsCancelled) {
  auto plan = hop("target");
  transport->script = [&](ScriptedTransport::Attempt& attempt,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    // The plan has no passwords, so the keyboard-interactive method is the last one. Calling its
    // responder with nothing queued is a dismissal, which the responder itself cannot report
    // except through empty answers and the flag.
    std::get<SSHAuthMethod::KeyboardInteractive>(attempt.auth.back().value).responder({"Code:"}, {});
    throw SSHError::authenticationFailed();
  };
  // The refusal that follows would normally lead to a password question. The raised flag turns it
  // into a cancellation first, so nothing more is asked.
  EXPECT_EQ(errorOf<ConnectFlowError>(plan), ConnectFlowError::cancelled());
  EXPECT_TRUE(prompter->passwords.empty());
}

TEST_F(ConnectFlowScriptTest, SavesTypedPasswordAfterLogin) {
  auto host = addHost("web", "web.example");
  host.passwordSecretRef = storeSecret("old");
  save(host);
  auto plan = hop("web");
  // The id links the hand-made plan to the saved record; the typed password is stored in that
  // host.
  plan.hostID = host.id;
  bool refused = false;
  transport->script = [&](ScriptedTransport::Attempt&,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    // exchange returns the previous value, so the first call after a reset throws and the next one
    // logs in. Each later open needs refused set back to false, or no password would be asked for.
    if (!std::exchange(refused, true)) throw SSHError::authenticationFailed();
    return std::make_shared<FakeSession>();
  };
  // The second argument is the user's wish to save the password.
  prompter->answerPassword("new", true);
  flow.open(plan, prompter);
  const auto saved = database.fetchRecord<SSHHost>(host.id);
  ASSERT_TRUE(saved->passwordSecretRef);
  // The new password is stored under a new reference, and the old secret is deleted once the
  // record no longer points to it.
  EXPECT_NE(saved->passwordSecretRef, host.passwordSecretRef);
  EXPECT_EQ(secrets->read(*saved->passwordSecretRef), secretText("new"));
  EXPECT_FALSE(secrets->read(*host.passwordSecretRef));

  // An empty typed secret removes the reference; a host deleted meanwhile saves nothing.
  refused = false;
  prompter->answerPassword("", true);
  flow.open(plan, prompter);
  EXPECT_FALSE(database.fetchRecord<SSHHost>(host.id)->passwordSecretRef);
  // The secret "new" is gone along with its reference; otherwise it would stay in the store with
  // no record to find it by.
  EXPECT_EQ(secrets->count(), 0u);
  // The plan still holds the id of the removed host. The login must succeed all the same, and the
  // typed password must not be left in the store without an owner.
  remove(host);
  refused = false;
  prompter->answerPassword("again", true);
  EXPECT_NO_THROW(flow.open(plan, prompter));
  EXPECT_EQ(secrets->count(), 0u);
}

TEST_F(ConnectFlowScriptTest, ConnectClampsSizeAndForwardsAgentOnlyWhenAsked) {
  // Notes the requested terminal and then fails, so connect has to clean up the session it has
  // just opened.
  struct ShellSession final : SSHSession {
    std::shared_ptr<SSHShell> openShell(const std::string& term, std::int64_t columns,
                                        std::int64_t rows) override {
      opened = {term, columns, rows};
      throw SSHError::channelFailed("no shell");
    }
    SSHCommandResult execute(const std::string&) override { return {}; }
    void close() override { closed = true; }
    void enableAgentForwarding(const std::optional<SSHForwardingAgent>& agent) override { forwarded = agent; }
    std::tuple<std::string, std::int64_t, std::int64_t> opened;
    bool closed = false;
    std::optional<SSHForwardingAgent> forwarded;
  };
  auto session = std::make_shared<ShellSession>();
  // Every attempt gets the same session, so its fields carry over between the connect calls below.
  // Closed is not reset, so it proves something only after the first call.
  transport->script = [&](ScriptedTransport::Attempt&,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> { return session; };
  auto plan = hop("web");
  plan.agentKeys = {key("extra", false)};
  // Sizes below 1 are raised to 1: both 0 columns and -3 rows arrive as 1. Since openShell throws,
  // connect must close the session before passing the error on.
  EXPECT_THROW(flow.connect(plan, 0, -3, prompter), SSHError);
  EXPECT_EQ(session->opened,
            std::make_tuple(std::string("xterm-256color"), std::int64_t(1), std::int64_t(1)));
  EXPECT_TRUE(session->closed);
  // The plan has an agent key, but agentForwarding is off, so the session is never given an agent.
  EXPECT_FALSE(session->forwarded);

  plan.agentForwarding = true;
  auto card = key("card", false, "securityKey");
  card.publicKey = "damaged";
  plan.keys = {key("own", true), card};
  EXPECT_THROW(flow.connect(plan, 80, 24, prompter),
               ConnectFlowError);  // the passphrase question is dismissed
  prompter->answerPassword("pp");
  EXPECT_THROW(flow.connect(plan, 80, 24, prompter), SSHError);
  ASSERT_TRUE(session->forwarded);
  // The two entries are "own" and "extra", with the host's own key first. The card, whose public
  // key is damaged, appears neither here nor among the external keys.
  ASSERT_EQ(session->forwarded->keys.size(), 2u);
  EXPECT_EQ(session->forwarded->keys[0].name, "own");
  EXPECT_EQ(session->forwarded->keys[0].passphrase, secretText("pp"));
  EXPECT_EQ(session->forwarded->keys[1].name, "extra");
  EXPECT_FALSE(session->forwarded->keys[1].passphrase);
  EXPECT_TRUE(session->forwarded->externalKeys.empty());
}


TEST_F(ConnectFlowScriptTest, ARouteHoldsOneHandshakeWhileConnectingAndGivesItBackToAsk) {
  // With a single slot, available() reads 0 while the flow holds it and 1 while it does not, so
  // each noted number tells who has the slot.
  const auto handshakes = Semaphore::make(1);
  const ConnectFlow limited{transport, database, secrets, SecurityKeyClient{}, handshakes};
  // Notes how many handshakes are free at each question and each attempt.
  struct NotingPrompter final : ConnectPrompter {
    HostKeyUserChoice hostKey(const HostKeyPrompt&, std::stop_token) override {
      noted->push_back(handshakes->available());
      return HostKeyUserChoice::trust;
    }
    std::optional<PasswordAnswer> password(const PasswordRequest&, std::stop_token) override {
      noted->push_back(handshakes->available());
      return PasswordAnswer{secretText("typed")};
    }
    std::optional<std::vector<SecretBytes>> keyboardInteractive(const KeyboardInteractiveRequest&,
                                                                std::stop_token) override {
      return std::nullopt;
    }
    AgentUseChoice agentUse(const AgentUseRequest&, std::stop_token) override { return AgentUseChoice::deny; }
    std::shared_ptr<Semaphore> handshakes;
    // Points to a vector in the test body, which is declared before the prompter and so outlives
    // it. Both this and handshakes must be set before the first question.
    std::vector<std::size_t>* noted = nullptr;
  };
  std::vector<std::size_t> noted;
  auto asking = std::make_shared<NotingPrompter>();
  asking->handshakes = handshakes;
  asking->noted = &noted;

  auto plan = hop("target");
  plan.jumpHosts = {hop("jump")};
  // The jump host asks about its key, then the login is refused; the retry logs in.
  transport->script = [&](ScriptedTransport::Attempt& attempt,
                          const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    noted.push_back(handshakes->available());
    // The count includes the current attempt, so this is true from the second one on.
    if (transport->attempts.size() > 1) return std::make_shared<FakeSession>();
    // The slot is given back while the user decides and taken again before the verifier returns.
    // That is the 1 noted in the prompter and the 0 noted on the line after this call.
    attempt.route.jumpHosts[0].verifyHostKey(HostKey{"ssh-ed25519", Bytes(51, 1)});
    noted.push_back(handshakes->available());
    throw SSHError::authenticationFailed();
  };
  EXPECT_NO_THROW(limited.open(plan, asking));
  // attempt, host key question, back in the attempt, password question, retry
  EXPECT_EQ(noted, (std::vector<std::size_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(handshakes->available(), 1u);

  // A failed route gives it back too; a stopped open waiting for one ends without it.
  transport->script = [&](ScriptedTransport::Attempt&, const HostKeyVerifier&) -> std::shared_ptr<SSHSession> {
    throw SSHError::channelFailed("x");
  };
  plan.jumpHosts.clear();
  EXPECT_THROW(limited.open(plan, asking), SSHError);
  EXPECT_EQ(handshakes->available(), 1u);
  // Takes the only slot for the rest of the test, so the next open has to wait in the queue.
  auto held = handshakes->acquire();
  std::stop_source stop;
  // Stops only after open is seen waiting; an earlier request could end it before it ever queued.
  // The transport script still throws an SSHError, so the CancellationError below also shows that
  // no attempt was made.
  std::jthread stopping([&] {
    while (handshakes->waiting() == 0) std::this_thread::yield();
    stop.request_stop();
  });
  EXPECT_THROW(limited.open(plan, asking, stop.get_token()), CancellationError);
  // The stopped waiter has left the queue; one left behind could be handed a slot that nobody
  // uses.
  EXPECT_EQ(handshakes->waiting(), 0u);
}

}  // namespace
}  // namespace cvl
