/*
 * Forwards an agent over a password login to a real sshd and checks it from the server's side,
 * with ssh-add, nested ssh logins and a small Python client. The fixture creates the server, the
 * keys and the session; a test then calls enable before it opens the command or shell that is to
 * see the agent. Sign requests come back through Consent, which plays the user and records each
 * question, so a test can compare what the remote side got with what the user was asked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Speaks the agent protocol to $SSH_AUTH_SOCK byte for byte and prints what came back.
constexpr const char* agentClientScript = R"(import os, socket, struct, sys
def connect():
    c = socket.socket(socket.AF_UNIX)
    c.connect(os.environ['SSH_AUTH_SOCK'])
    return c
s = connect()
def string(b): return struct.pack('>I', len(b)) + b
def send(body, c=s): c.sendall(string(body))
def read(n, c):
    data = b''
    while len(data) < n:
        chunk = c.recv(n - len(data))
        if not chunk: return None
        data += chunk
    return data
def answer(c=s):
    head = read(4, c)
    return None if head is None else read(struct.unpack('>I', head)[0], c)
mode = sys.argv[1]
if mode == 'unknown':
    send(b'\x11'); print(answer().hex())
elif mode == 'oversize':
    s.sendall(struct.pack('>I', 262145) + b'\x0b'); print('closed' if answer() is None else 'answered')
elif mode == 'two-signs':
    blob = bytes.fromhex(sys.argv[2])
    send(b'\x0d' + string(blob) + string(b'first') + struct.pack('>I', 0))
    send(b'\x0d' + string(blob) + string(b'second'))
    print(answer()[0], answer()[0])
    send(b'\x0b'); print(answer()[0])
elif mode == 'storm':
    blob = bytes.fromhex(sys.argv[2])
    clients = [s] + [connect() for _ in range(5)]
    for c in clients: send(b'\x0d' + string(blob) + string(b'storm') + struct.pack('>I', 0), c)
    print(' '.join(str(code) for code in sorted(answer(c)[0] for c in clients)))
    later = connect()
    try:
        send(b'\x0b', later); print('closed' if answer(later) is None else 'answered')
    except OSError:
        print('closed')
)";

// Both public halves are authorized on the server, so a nested login can succeed with either key,
// provided the agent signs.
struct AgentKeyFiles {
  GeneratedKey ed25519;
  GeneratedKey rsa;
};

// Consent answers given in order (allow when they run out), and whether two were ever asked
// at once.
class Consent {
 public:
  // Read by position and never removed. It is assigned without the lock, so set it before the
  // requests that use it start; a list assigned later carries on from the old position.
  std::vector<bool> answers;
  std::vector<std::string> asked;
  // Stays true once set, so a test can check it after all requests are done.
  std::atomic<bool> overlapped = false;

  // The returned function holds a pointer to this object, so the object must outlive any session
  // that may still ask.
  AgentUseConfirmation function() {
    return [this](const std::string& keyName, const std::string& requester) {
      // fetch_add returns the count before this call, so anything above zero means another
      // question is still open.
      if (inFlight_.fetch_add(1) > 0) overlapped = true;
      // Holds the question open long enough for a second one to run into it; without the pause,
      // overlapping requests could slip past unnoticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      bool answer = true;
      {
        std::lock_guard guard(lock_);
        asked.push_back(keyName + " for " + requester);
        if (next_ < answers.size()) answer = answers[next_++];
      }
      inFlight_.fetch_sub(1);
      return answer;
    };
  }
  std::vector<std::string> askedSoFar() {
    std::lock_guard guard(lock_);
    return asked;
  }

 private:
  std::mutex lock_;
  std::size_t next_ = 0;
  std::atomic<int> inFlight_ = 0;
};

class AgentForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    server_ = std::make_unique<SshdServer>();
    keys_.ed25519 = generateKey(directory_, "ed-key", {"-t", "ed25519"});
    keys_.rsa = generateKey(directory_, "rsa-key", {"-t", "rsa", "-b", "2048"});
    server_->addAuthorizedKey(keys_.ed25519.publicLine);
    server_->addAuthorizedKey(keys_.rsa.publicLine);
    session_ = LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
  }
  // Closes the session while consent_ and forwardingEnded_, which its callbacks use, still exist:
  // they are declared after session_ and so are destroyed before it. The session is null when
  // SetUp stopped early.
  void TearDown() override {
    if (session_) session_->close();
  }

  void enable(std::vector<SSHAgentKey> keys) {
    session_->enableAgentForwarding(
        SSHForwardingAgent{std::move(keys), consent_.function(), {}, [this] { ++forwardingEnded_; }});
  }
  SSHAgentKey edKey() const { return {"work key", secret(keys_.ed25519.privateKey), std::nullopt}; }
  SSHAgentKey rsaKey() const { return {"rsa key", secret(keys_.rsa.privateKey), std::nullopt}; }

  // A login from the server back to itself through the forwarded agent.
  SSHCommandResult nestedLogin(const std::string& extraOption = "ConnectTimeout=20") {
    // BatchMode keeps ssh from prompting, so a refused signature makes the login fail instead of
    // waiting for a password. The host key options accept the server's key without a question or a
    // lasting record.
    return session_->execute(
        "ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
        "-o LogLevel=ERROR -o " +
        extraOption + " -p " + std::to_string(server_->port()) + " " + server_->username() +
        "@127.0.0.1 echo nested-login");
  }
  std::string runAgentClient(const std::string& arguments) {
    const auto script = server_->homeDirectory() / "agent-client.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python3 reads it.
    std::ofstream(script) << agentClientScript;
    std::filesystem::permissions(script, std::filesystem::perms(0644));
    return stringFromBytes(session_->execute("python3 " + script.string() + " " + arguments).output);
  }

  TemporaryDirectory directory_;
  std::unique_ptr<SshdServer> server_;
  AgentKeyFiles keys_;
  std::shared_ptr<SSHSession> session_;
  Consent consent_;
  std::atomic<int> forwardingEnded_ = 0;
};

// "type base64" of a public-key line.
std::string keyOf(const std::string& line) {
  // Drops the trailing comment, because the agent lists a key under the name given to enable and
  // not under the one in the key file.
  std::istringstream fields(line);
  std::string type, base64;
  fields >> type >> base64;
  return type + " " + base64;
}

TEST_F(AgentForwardingTest, RemoteSshAddListsOurIdentities) {
  // The broken key sits between two good ones to show that it is left out without hiding the key
  // after it: two lines are listed, in the order given, and listing asks for no consent.
  enable({edKey(), {"broken", secret("not a key"), std::nullopt}, rsaKey()});
  const std::string listed = stringFromBytes(session_->execute("ssh-add -L").output);
  const auto ed = listed.find(keyOf(keys_.ed25519.publicLine));
  const auto rsa = listed.find(keyOf(keys_.rsa.publicLine));
  ASSERT_NE(ed, std::string::npos) << listed;
  ASSERT_NE(rsa, std::string::npos) << listed;
  EXPECT_LT(ed, rsa);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
  EXPECT_TRUE(consent_.askedSoFar().empty());
}

TEST_F(AgentForwardingTest, NestedLoginSignsAfterConsentAndFailsOnDenial) {
  enable({edKey()});
  // Can be set after enable, since the list is read at each question. The first login is allowed
  // and the second refused, with the same label both times.
  consent_.answers = {true, false};
  const auto allowed = nestedLogin();
  EXPECT_EQ(stringFromBytes(allowed.output), "nested-login\n");
  EXPECT_EQ(allowed.exitStatus, 0);
  const auto denied = nestedLogin();
  EXPECT_NE(denied.exitStatus, 0);
  EXPECT_EQ(stringFromBytes(denied.output).find("nested-login"), std::string::npos);
  const std::string label = "127.0.0.1:" + std::to_string(server_->port());
  EXPECT_EQ(consent_.askedSoFar(),
            (std::vector<std::string>{"work key for " + label, "work key for " + label}));
}

TEST_F(AgentForwardingTest, RSAIdentitySignsWithSHA512WhenAsked) {
  enable({rsaKey()});
  // Limits the nested client to one signature algorithm, so the login succeeds only if the agent
  // signs with SHA-512 as the request's flags ask.
  const auto result = nestedLogin("PubkeyAcceptedAlgorithms=rsa-sha2-512");
  EXPECT_EQ(stringFromBytes(result.output), "nested-login\n");
  EXPECT_EQ(consent_.askedSoFar().size(), 1u);
}

TEST_F(AgentForwardingTest, ShellsAskForTheAgentToo) {
  enable({edKey()});
  auto shell = session_->openShell("xterm-256color", 80, 24);
  // The terminal may echo the typed command, but that text holds $((40+2)); only a shell that ran
  // it after a successful ssh-add prints AGENT-42.
  shell->write(bytesFromString("ssh-add -l >/dev/null && echo AGENT-$((40+2))\n"));
  EXPECT_NE(readUntil(*shell, "AGENT-42").find("AGENT-42"), std::string::npos);
  shell->close();
}

TEST_F(AgentForwardingTest, SwitchedOffNewSessionsGetNoAgent) {
  enable({edKey()});
  session_->enableAgentForwarding(std::nullopt);
  EXPECT_EQ(stringFromBytes(session_->execute("echo \"[$SSH_AUTH_SOCK]\"").output), "[]\n");
  // On a closed session, switching forwarding off or on must not throw.
  session_->close();
  session_->enableAgentForwarding(std::nullopt);
  session_->enableAgentForwarding(SSHForwardingAgent{{edKey()}, consent_.function(), {}});
}

TEST_F(AgentForwardingTest, ProtocolEdges) {
  enable({edKey()});
  EXPECT_EQ(runAgentClient("unknown"), "05\n");
  // The announced length, 262145, is one byte above 256 KiB; the agent hangs up without an answer.
  EXPECT_EQ(runAgentClient("oversize"), "closed\n");
  consent_.answers = {false, true};
  const auto blob = base64Decode(keyOf(keys_.ed25519.publicLine).substr(std::string("ssh-ed25519 ").size()));
  ASSERT_TRUE(blob);
  // The first request is refused (5). The second leaves out the flags field and is still signed
  // (14), and the same connection then answers a listing (12). A single refusal does not end
  // forwarding.
  EXPECT_EQ(runAgentClient("two-signs " + hexEncode(*blob)), "5 14\n12\n");
  EXPECT_FALSE(consent_.overlapped);
  EXPECT_EQ(consent_.askedSoFar().size(), 2u);
  EXPECT_EQ(forwardingEnded_, 0);
}

// Sign requests on six agent connections at once: the user is asked about one at a time, and
// the third refusal in a row ends forwarding for the connection.
TEST_F(AgentForwardingTest, RequestsOfSeveralAgentConnectionsWaitTheirTurnAndARunOfRefusalsEndsForwarding) {
  enable({edKey()});
  // The approval in second place breaks the run of refusals, so the three after it are what end
  // forwarding. That makes five questions for six requests: the sixth fails unasked, giving five
  // 5s and one 14. The client sorts the codes because the connections may be served in any order.
  consent_.answers = {false, true, false, false, false};
  const auto blob = base64Decode(keyOf(keys_.ed25519.publicLine).substr(std::string("ssh-ed25519 ").size()));
  ASSERT_TRUE(blob);
  EXPECT_EQ(runAgentClient("storm " + hexEncode(*blob)), "5 5 5 5 5 14\nclosed\n");
  EXPECT_FALSE(consent_.overlapped);
  EXPECT_EQ(consent_.askedSoFar().size(), 5u);
  EXPECT_EQ(forwardingEnded_, 1);
  // Sessions opened after the cut-off must not reach the agent either.
  const auto listed = stringFromBytes(session_->execute("ssh-add -L").output);
  EXPECT_EQ(listed.find(keyOf(keys_.ed25519.publicLine)), std::string::npos) << listed;
}

}  // namespace
}  // namespace cvl
