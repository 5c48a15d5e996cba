/*
 * Tests connecting through libssh2 against a real sshd: authentication with an external signer,
 * cancelling while it waits, and hops whose peer stops answering. TestSigner holds a fresh Ed25519
 * key, and authorizedSigner enters it on the server first, since otherwise the server would refuse
 * the key before a signature is asked for. The authentication tests reduce a connection attempt to
 * a string so that success and each error compare alike. The keepalive tests freeze the other side
 * without closing the connection, so only missed replies can reveal it.
 */
#include "CVLSSH/Connection/LibSSH2Connection.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/StoppedAccount.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Writes the SSH string form: a 32-bit length with the high byte first, then the bytes. The 11
// characters of "ssh-ed25519" get the prefix 00 00 00 0b.
Bytes sshString(std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// The length is passed explicitly, so zero bytes inside a key or signature do not cut it short.
Bytes sshString(const Bytes& bytes) {
  return sshString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An Ed25519 key held by the test, signing through the external-signer interface; its
// failure, when set, is thrown instead of signing.
class TestSigner : public SSHExternalSigner {
 public:
  // Runs before signing and gets the stop token, so it can throw at once or block first. If it
  // returns, signing goes on as usual.
  std::function<void(std::stop_token)> failure;
  // Added after a complete signature blob, to make a reply that is well formed except for the
  // extra bytes.
  Bytes trailing;

  TestSigner() {
    // Key generation allocates the key because key_ starts as null; the destructor frees it.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key_);
    EVP_PKEY_CTX_free(context);
  }
  ~TestSigner() override { EVP_PKEY_free(key_); }

  std::string name() const override { return "test key"; }
  Bytes publicKeyBlob() const override {
    Bytes raw(32);
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_, raw.data(), &length);
    Bytes blob = sshString("ssh-ed25519");
    appendBytes(blob, sshString(raw));
    return blob;
  }
  std::string authorizedKeyLine() const { return "ssh-ed25519 " + base64Encode(publicKeyBlob()); }

  Bytes sign(ByteView data, std::stop_token stop) override {
    if (failure) failure(stop);
    Bytes signature(64);
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest argument is null and the whole message is
    // signed in one call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, signature.data(), &length, data.data(), data.size());
    EVP_MD_CTX_free(context);
    Bytes blob = sshString("ssh-ed25519");
    appendBytes(blob, sshString(signature));
    appendBytes(blob, trailing);
    return blob;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// A signer the server accepts, so that libssh2 asks it to sign.
std::shared_ptr<TestSigner> authorizedSigner(SshdServer& server) {
  auto signer = std::make_shared<TestSigner>();
  server.addAuthorizedKey(signer->authorizedKeyLine());
  return signer;
}

// What connecting with these methods ends in: "ok", or the error's description.
std::string outcome(const SshdServer& server, const std::vector<SSHAuthMethod>& methods,
                    std::stop_token stop = {}) {
  try {
    // The session is not kept, so a successful connection is given up again at once. Exceptions
    // other than Error pass through and fail the test.
    LibSSH2Transport().connect(endpointOf(server), methods, acceptAll, stop);
    return "ok";
  } catch (const Error& error) {
    return error.what();
  }
}

// A missing device lets the next method try, while a cancel ends the attempt. When everything
// fails, the first hardware error is the one reported.
TEST(LibSSH2Connection, ExternalSignerAuthenticatesAndItsFailuresFollowTheirRules) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  auto good = authorizedSigner(server);
  // Makes a new authorised key for every failure, so no case can profit from another's key.
  auto failingWith = [&server](const HardwareKeyError& error) {
    auto signer = authorizedSigner(server);
    // The error is captured by value because the signer outlives the reference passed in.
    signer->failure = [error](std::stop_token) { throw error; };
    return signer;
  };
  const auto password = SSHAuthMethod::password(secret(server.password()));
  const auto wrongPassword = SSHAuthMethod::password(secret("wrong"));
  auto external = [](std::shared_ptr<SSHExternalSigner> signer) {
    return SSHAuthMethod::externalKey(signer);
  };
  auto described = [](const HardwareKeyError& error) { return std::string(error.what()); };

  EXPECT_EQ(outcome(server, {external(good)}), "ok");
  EXPECT_EQ(outcome(server, {external(failingWith(HardwareKeyError::noDevice())), password}), "ok");
  // The wrong password also fails, yet the result names the missing device and not the password.
  EXPECT_EQ(outcome(server, {external(failingWith(HardwareKeyError::noDevice())), wrongPassword}),
            described(HardwareKeyError::noDevice()));
  // The password would have been accepted, so this outcome shows that it was not tried after the
  // cancel.
  EXPECT_EQ(outcome(server, {external(failingWith(HardwareKeyError::cancelled())), password}),
            described(HardwareKeyError::cancelled()));
  EXPECT_EQ(outcome(server, {external(failingWith(HardwareKeyError::wrongDevice())),
                             external(failingWith(HardwareKeyError::timeout()))}),
            described(HardwareKeyError::wrongDevice()));
  // An exception of a foreign type is turned into a device error that keeps its text.
  auto foreign = authorizedSigner(server);
  foreign->failure = [](std::stop_token) { throw std::runtime_error("reader unplugged"); };
  EXPECT_EQ(outcome(server, {external(foreign)}),
            described(HardwareKeyError::deviceError("reader unplugged")));
  auto trailing = authorizedSigner(server);
  // One extra byte is enough for the signature to be refused, although the part before it is
  // valid.
  trailing->trailing = {0};
  EXPECT_EQ(outcome(server, {external(trailing)}),
            described(HardwareKeyError::invalidData("trailing signature bytes")));
}

TEST(LibSSH2Connection, CancelledConnectEndsAWaitForASignature) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  auto waiting = authorizedSigner(server);
  std::atomic<bool> asked = false, stopped = false;
  waiting->failure = [&](std::stop_token stop) {
    asked = true;
    waitForStop(stop);
    stopped = true;
    throw HardwareKeyError::cancelled();
  };
  std::stop_source cancel;
  // Waits until the signer has been asked, so the stop request arrives during the wait for a
  // signature and not before the connection is up.
  std::thread canceller([&] {
    eventually([&] { return asked.load(); });
    cancel.request_stop();
  });
  EXPECT_EQ(outcome(server, {SSHAuthMethod::externalKey(waiting)}, cancel.get_token()),
            std::string(HardwareKeyError::cancelled().what()));
  canceller.join();
  // Polled because connect may return before the signer's callback has finished; the callback also
  // writes to locals of this test.
  EXPECT_TRUE(eventually([&] { return stopped.load(); }));
}

TEST(LibSSH2Connection, KeepaliveShutsDownAHopWhosePeerFroze) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  const auto relayPort = freeLoopbackPort();
  // With fork, socat serves each connection in a child process, so the signals below go to the
  // whole group.
  ChildProcess relay({"socat", "TCP-LISTEN:" + std::to_string(relayPort) + ",bind=127.0.0.1,reuseaddr,fork",
                      "TCP:127.0.0.1:" + std::to_string(server.port())});
  // The relay needs a moment to start listening, so short connections are tried until one
  // succeeds.
  ASSERT_TRUE(eventually([&] {
    try {
      ::close(Sockets::connectTCP("127.0.0.1", relayPort, 1));
      return true;
    } catch (const SSHError&) {
      return false;
    }
  }));
  SSHConnectionOptions options;
  // With an interval of one second and two misses allowed, the frozen peer is noticed within
  // seconds.
  options.keepaliveInterval = 1;
  options.keepaliveMaxMissed = 2;
  auto session = LibSSH2Transport().connectWithOptions({"127.0.0.1", relayPort, server.username()},
                                                       passwordOf(server), options, acceptAll);
  auto shell = session->openShell("xterm-256color", 80, 24);
  // Stopping the relay leaves its sockets open, so our side sees neither an end of stream nor a
  // reset, just silence.
  relay.signalGroup(SIGSTOP);
  // The shell waits for data that never comes; the missed keepalives end the hop.
  readUntil(*shell, "marker that never comes");
  // The relay runs again from here, but the session must stay disconnected.
  relay.signalGroup(SIGCONT);
  EXPECT_EQ(sshErrorOf([&] { session->execute("true"); }), SSHError::disconnected());
}

// The shutdown of a hop whose server was stopped frees all that libssh2 held for it, the open
// shell's channel included, instead of giving up on a free that waits for the server (the
// leak checker watches at exit).
TEST(LibSSH2Connection, ShutdownFreesAHopWhoseServerIsStopped) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  SSHConnectionOptions options;
  options.keepaliveInterval = 1;
  options.keepaliveMaxMissed = 2;
  auto session = LibSSH2Transport().connectWithOptions({"127.0.0.1", server.port(), server.username()},
                                                       passwordOf(server), options, acceptAll);
  auto shell = session->openShell("xterm-256color", 80, 24);
  StoppedAccount stopped(server.username());
  // Without a stopped process the server would keep answering keepalives, and the read below would
  // not test the shutdown.
  ASSERT_TRUE(stopped.any());
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(sshErrorOf([&] { session->execute("true"); }), SSHError::disconnected());
  // Both are released by hand because locals are destroyed in reverse order: stopped would
  // otherwise go first, before the shell and the session were freed.
  shell.reset();
  session.reset();
}

}  // namespace
}  // namespace cvl
