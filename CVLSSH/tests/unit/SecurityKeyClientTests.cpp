/*
 * Runs enrolment and signing end to end against a software authenticator that answers CTAP2
 * commands. SecurityKeyClient gets a transport from a connector, talks to the key and shows
 * progress through an interaction; the fixture records all three sides: commands received,
 * connections closed, and prompts and PIN requests shown. An operation on a key with a PIN may
 * need several connections, because the client lets go of the key while it asks the user. The
 * later tests cover cancelling, keys that are missing or unsuitable, ownership of the device, and
 * the rule that operations take turns.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "CVLBase/Concurrency/Task.h"
#include "CVLSSH/Keys/SSHSignatureVerifier.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/SecurityKey/CTAP2Authenticator.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/SecurityKey/SecurityKeySigner.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/SilentSecurityKeyInteraction.h"
#include "CVLSSH/tests/KeyTestSupport.h"
#include "CVLSSH/tests/unit/SecurityKeyTestSupport.h"

namespace cvl {
namespace {

using Algorithm = SecurityKeyHandle::Algorithm;
using Prompt = SecurityKeyPrompt;
using Options = SoftwareAuthenticator::Options;

// The CTAP2 command bytes, as the software key records them.
constexpr std::uint8_t getInfo = 0x04, makeCredential = 0x01, getAssertion = 0x02, clientPIN = 0x06;

Options withPIN(std::string pin = "1234") {
  Options options;
  options.pin = std::move(pin);
  return options;
}

// Searches from the newest request backwards, because a command may occur more than once, for
// example when a key enrols and then signs. A missing request throws, so the test fails there and
// not on an invalid reference.
SoftwareAuthenticator::Request lastOf(const std::vector<SoftwareAuthenticator::Request>& requests,
                                      std::uint8_t command) {
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->command == command) return *it;
  }
  throw std::logic_error("no such request");
}

TEST(SecurityKeyClient, EnrolsEd25519WithOneConnection) {
  SoftwareKeyFixture fixture;
  const auto handle = fixture.enrol();
  EXPECT_EQ(handle.algorithm, Algorithm::ed25519);
  EXPECT_EQ(handle.publicKey.size(), 32u);
  EXPECT_EQ(handle.application, "ssh:");
  EXPECT_EQ(handle.flags, 0x01);
  EXPECT_EQ(handle.keyHandle.size(), 48u);
  EXPECT_EQ(handle.comment, "test key");
  // A key without a PIN needs no second connection: its info is read and the credential made in
  // one go.
  EXPECT_EQ(fixture.commands(), (std::vector<std::uint8_t>{getInfo, makeCredential}));
  const CBOR request = fixture.key->requests().back().parameters;
  // Member 4 lists the wanted algorithms; -8 is the COSE number for EdDSA.
  EXPECT_EQ(*request.member(4)->arrayValue()->front().member("alg"), CBOR::integer(-8));
  // Member 7 holds the options and is left out when none is needed.
  EXPECT_EQ(request.member(7), nullptr);
  // One entry per connection, holding the flag it was closed with. In these tests it is true after
  // an operation that succeeded, and false after a failure or when the key is let go to ask for a
  // PIN.
  EXPECT_EQ(fixture.connector->closes(), std::vector<bool>{true});
  EXPECT_EQ(fixture.user->dismissals(), 1);
  // Two keep-alives asked for the touch; the prompt shows once.
  EXPECT_EQ(fixture.user->prompts(), (std::vector<Prompt>{Prompt::working, Prompt::touchKey}));
  EXPECT_TRUE(fixture.key->isClosed());
}

TEST(SecurityKeyClient, ResidentAndVerifiedEnrolmentSetsTheFlags) {
  SoftwareKeyFixture fixture;
  const auto handle = fixture.enrol(Algorithm::ecdsaP256, true, true);
  // 0x25 is 0x01 for user presence, 0x04 for required verification and 0x20 for a resident key.
  EXPECT_EQ(handle.flags, 0x25);
  // An uncompressed P-256 point: one format byte and two coordinates of 32 bytes.
  EXPECT_EQ(handle.publicKey.size(), 65u);
  const CBOR request = fixture.key->requests().back().parameters;
  EXPECT_EQ(*request.member(4)->arrayValue()->front().member("alg"), CBOR::integer(-7));
  // Comparing the encoded bytes proves that "rk" is the one option sent. Member 8, checked next,
  // is the PIN authentication, which a key without a PIN does not get.
  EXPECT_EQ(request.member(7)->encoded(),
            CBOR::makeMap({{CBOR::makeText("rk"), CBOR::makeBool(true)}}).encoded());
  EXPECT_EQ(request.member(8), nullptr);
}

TEST(SecurityKeyClient, KeyWithPINAsksForItAndConnectsAgain) {
  SoftwareKeyFixture fixture(withPIN());
  fixture.user->pinAnswers = {"1234"};
  const auto handle = fixture.enrol();
  // The first connection serves to learn that a PIN is needed and is closed before the user is
  // asked. The second one carries the PIN and makes the credential.
  EXPECT_EQ(fixture.connector->closes(), (std::vector<bool>{false, true}));
  // The first request has no count of remaining tries, since no PIN has been refused yet.
  EXPECT_EQ(fixture.user->pinRequests(), std::vector<std::optional<int>>{std::nullopt});
  // Each connection begins with its own getInfo. The two clientPIN commands fetch the key's
  // agreement key and then a token in exchange for the PIN.
  EXPECT_EQ(fixture.commands(),
            (std::vector<std::uint8_t>{getInfo, getInfo, clientPIN, clientPIN, makeCredential}));
  const CBOR request = lastOf(fixture.key->requests(), makeCredential).parameters;
  // Protocol 2 sends the full HMAC-SHA-256 of 32 bytes in member 8, and member 9 names the
  // protocol.
  EXPECT_EQ(request.member(8)->bytesValue()->size(), 32u);
  EXPECT_EQ(*request.member(9), CBOR::integer(2));
  EXPECT_EQ(fixture.user->dismissals(), 1);
  // The PIN was needed to create the key, but verification was not requested for its use, so the
  // handle does not demand it.
  EXPECT_EQ(handle.flags, 0x01);
}

TEST(SecurityKeyClient, ProtocolOneKeyGetsShortPINAuthentication) {
  Options options = withPIN();
  options.pinProtocols = {1};
  SoftwareKeyFixture fixture(options);
  fixture.user->pinAnswers = {"1234"};
  fixture.enrol();
  const CBOR request = lastOf(fixture.key->requests(), makeCredential).parameters;
  // Protocol 1 cuts the HMAC down to its first 16 bytes.
  EXPECT_EQ(request.member(8)->bytesValue()->size(), 16u);
  EXPECT_EQ(*request.member(9), CBOR::integer(1));
}

TEST(SecurityKeyClient, KeyThatMakesCredentialsWithoutPINIsNotAsked) {
  Options options = withPIN();
  // The key declares that it makes plain credentials without verification, so its PIN must not be
  // asked for, although one is set.
  options.makeCredUvNotRqd = true;
  SoftwareKeyFixture fixture(options);
  fixture.enrol();
  EXPECT_TRUE(fixture.user->pinRequests().empty());
  EXPECT_EQ(fixture.commands(), (std::vector<std::uint8_t>{getInfo, makeCredential}));
}

TEST(SecurityKeyClient, ThreeWrongPINsEndWithTheLastCount) {
  SoftwareKeyFixture fixture(withPIN());
  // The right PIN comes fourth and must not be reached: the client gives up after three wrong
  // ones.
  fixture.user->pinAnswers = {"0000", "0000", "0000", "1234"};
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::pinInvalid(5));
  // The key starts with eight tries. The first request shows no count, the next two show 7 and 6,
  // and the third wrong PIN leaves 5, which the error reports.
  EXPECT_EQ(fixture.user->pinRequests(), (std::vector<std::optional<int>>{std::nullopt, 7, 6}));
  EXPECT_EQ(fixture.key->pinRetries(), 5);
  // Four connections: one to learn that a PIN is needed, then one for each wrong PIN.
  EXPECT_EQ(fixture.connector->closes(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(fixture.user->dismissals(), 1);
}

TEST(SecurityKeyClient, WrongPINThenRightPINSucceeds) {
  SoftwareKeyFixture fixture(withPIN());
  fixture.user->pinAnswers = {"4321", "1234"};
  fixture.enrol();
  EXPECT_EQ(fixture.user->pinRequests(), (std::vector<std::optional<int>>{std::nullopt, 7}));
  // A correct PIN sets the key's counter back from 7 to 8.
  EXPECT_EQ(fixture.key->pinRetries(), 8);
}

TEST(SecurityKeyClient, LastWrongPINBlocksTheKey) {
  Options options = withPIN();
  options.pinRetries = 1;
  SoftwareKeyFixture fixture(options);
  fixture.user->pinAnswers = {"0000", "1234"};
  // With one try left, a wrong PIN blocks the key at once. The user is not asked again, so the
  // correct second answer goes unused.
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::pinBlocked());
  EXPECT_EQ(fixture.user->pinRequests().size(), 1u);
  fixture.user->pinAnswers = {"1234"};
  // Once blocked, the key refuses the right PIN as well.
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::pinBlocked());
}

TEST(SecurityKeyClient, DecliningThePINCancels) {
  // No answer and an empty answer both mean that the user declined; an empty PIN must not be sent
  // and cost a try.
  for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SoftwareKeyFixture fixture(withPIN());
    fixture.user->pinAnswers = {answer};
    EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::cancelled());
    EXPECT_EQ(fixture.user->dismissals(), 1);
  }
  // One key serves two clients in turn. After the first gave up for want of a PIN, the second must
  // still be able to use the key.
  auto key = std::make_shared<SoftwareAuthenticator>(withPIN());
  const SecurityKeyClient silent{softwareConnector({key}),
                                 std::make_shared<SilentSecurityKeyInteraction>(std::nullopt)};
  EXPECT_EQ(hardwareError([&] { silent.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k"); }),
            HardwareKeyError::cancelled());
  const SecurityKeyClient answering{softwareConnector({key}),
                                    std::make_shared<SilentSecurityKeyInteraction>("1234")};
  EXPECT_NO_THROW(answering.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k"));
}

TEST(SecurityKeyClient, PINForAKeyWithoutOneIsRefused) {
  auto withOne = std::make_shared<SoftwareAuthenticator>(withPIN());
  auto without = std::make_shared<SoftwareAuthenticator>();
  // The first connection meets the key with a PIN and the second meets the one without, as if the
  // user had swapped them while typing. The client has to notice this and not go on without the
  // PIN.
  SoftwareKeyFixture fixture({withOne, without});
  fixture.user->pinAnswers = {"1234"};
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::deviceError("no PIN set"));
  EXPECT_EQ(fixture.connector->closes(), (std::vector<bool>{false, false}));
  EXPECT_EQ(fixture.user->dismissals(), 1);
}

TEST(SecurityKeyClient, SignaturesVerifyForBothAlgorithms) {
  for (auto algorithm : {Algorithm::ecdsaP256, Algorithm::ed25519}) {
    SoftwareKeyFixture fixture;
    const auto handle = fixture.enrol(algorithm);
    const Bytes data = bytesFromString("session identifier and request");
    SecurityKeySigner signer("test key", handle, fixture.client);
    EXPECT_EQ(signer.publicKeyBlob(), handle.publicBlob());
    // Both signatures cover the same data. Each must verify on its own, and neither may verify for
    // other data.
    const Bytes first = signer.sign(data, {});
    const Bytes second = signer.sign(data, {});
    EXPECT_TRUE(SSHSignatureVerifier::verify(first, data, handle.publicBlob(), true));
    EXPECT_TRUE(SSHSignatureVerifier::verify(second, data, handle.publicBlob(), true));
    EXPECT_FALSE(SSHSignatureVerifier::verify(first, bytesFromString("other"), handle.publicBlob(), true));
    EXPECT_NE(first, second);  // the counter moved on
    // One enrolment and two signatures, each dismissing the prompt once.
    EXPECT_EQ(fixture.user->dismissals(), 3);
  }
}

TEST(SecurityKeyClient, SigningAsksForThePINOnlyWhenTheHandleRequiresVerification) {
  struct Case {
    std::uint8_t flags;
    std::size_t pinRequests;
    bool presence;
  };
  // The flags stand for presence alone, presence with verification, and neither. The key has a PIN
  // in all three cases, so the handle's flags alone decide whether signing asks for it.
  for (const auto& c : {Case{0x01, 0, true}, Case{0x05, 1, true}, Case{0x00, 0, false}}) {
    SoftwareKeyFixture fixture(withPIN());
    fixture.user->pinAnswers = {"1234", "1234"};
    auto handle = fixture.enrol();
    // Enrolling on this key already asked for the PIN, so that request is subtracted below.
    const auto asked = fixture.user->pinRequests().size();
    handle.flags = c.flags;
    const Bytes signature = fixture.client.sign(bytesFromString("data"), handle, "test key");
    EXPECT_EQ(fixture.user->pinRequests().size() - asked, c.pinRequests) << int(c.flags);
    const CBOR request = lastOf(fixture.key->requests(), getAssertion).parameters;
    // Member 5 carries the options, where "up" tells the key whether to wait for a touch. Member 6
    // is the PIN authentication and must be absent when no PIN was asked for.
    EXPECT_EQ(*request.member(5)->member("up"), CBOR::makeBool(c.presence));
    EXPECT_EQ(request.member(6) != nullptr, c.pinRequests == 1);
    EXPECT_TRUE(
        SSHSignatureVerifier::verify(signature, bytesFromString("data"), handle.publicBlob(), c.presence));
  }
}

TEST(SecurityKeyClient, AVerifiedKeyReadBackFromItsFileStillAsksThePINAndSignsVerified) {
  for (const bool verify : {false, true}) {
    SoftwareKeyFixture fixture(withPIN());
    fixture.user->pinAnswers = {"1234", "1234"};
    // As the library stores the key and the sign-in reads it back.
    const auto stored = SecurityKeyHandle::parseKeyFile(fixture.enrol(Algorithm::ed25519, verify).keyFileText(), std::nullopt);
    // The verification flag has to survive the trip through the key file text. If it were lost,
    // signing would skip the PIN and the last check would find 0x01.
    EXPECT_EQ(stored.requiresUserVerification(), verify);
    const auto asked = fixture.user->pinRequests().size();
    SecurityKeySigner signer("test key", stored, fixture.client);
    const Bytes signature = signer.sign(bytesFromString("data"), {});
    EXPECT_EQ(fixture.user->pinRequests().size() - asked, verify ? 1u : 0u) << verify;
    // The flags byte before the counter: user present, and verified when the key requires it.
    ASSERT_GE(signature.size(), 5u);
    // The counter fills the last four bytes, so the flags byte is fifth from the end. 0x05 is 0x01
    // for a present user plus 0x04 for a verified one.
    EXPECT_EQ(signature[signature.size() - 5], verify ? 0x05 : 0x01) << verify;
  }
}

TEST(SecurityKeyClient, HandleOfAnotherKeyIsTheWrongDevice) {
  SoftwareKeyFixture first;
  SoftwareKeyFixture second;
  const auto handle = first.enrol();
  // The second key does not know the first key's credential. This must be found out before any PIN
  // is asked for, so the user does not type one for the wrong key.
  EXPECT_EQ(hardwareError([&] { second.client.sign(bytesFromString("x"), handle, "test key"); }),
            HardwareKeyError::wrongDevice());
  EXPECT_EQ(second.connector->closes(), std::vector<bool>{false});
  EXPECT_TRUE(second.user->pinRequests().empty());
}

TEST(SecurityKeyClient, UntouchedKeyTimesOut) {
  Options options;
  options.touch = SoftwareAuthenticator::Touch::timesOut;
  SoftwareKeyFixture fixture(options);
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::timeout());
  // A timeout ends the one connection there was. The prompt must be dismissed on this path too, or
  // it would stay on screen.
  EXPECT_EQ(fixture.connector->closes(), std::vector<bool>{false});
  EXPECT_EQ(fixture.user->dismissals(), 1);
}

TEST(SecurityKeyClient, UserCancelWhileTheKeyWaitsForATouch) {
  Options options;
  // The key goes on waiting for a touch that does not come, so the operation can end only by being
  // cancelled.
  options.touch = SoftwareAuthenticator::Touch::never;
  SoftwareKeyFixture fixture(options);
  fixture.user->onPrompt = [&](Prompt prompt) {
    // Set from inside the prompt, the cancel arrives while the exchange is running and not before
    // it.
    if (prompt == Prompt::touchKey) fixture.user->cancelled = true;
  };
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }), HardwareKeyError::cancelled());
  // The key itself has to be told once, or it would go on waiting for the touch.
  EXPECT_EQ(fixture.key->cancelsReceived(), 1);
  // The cancel is used up by the operation it ended and does not carry over to the next.
  EXPECT_FALSE(fixture.user->cancelled);
}

TEST(SecurityKeyClient, StopRequestCancelsTheExchange) {
  Options options;
  options.touch = SoftwareAuthenticator::Touch::never;
  SoftwareKeyFixture fixture(options);
  std::stop_source stop;
  fixture.user->onPrompt = [&](Prompt prompt) {
    if (prompt == Prompt::touchKey) stop.request_stop();
  };
  // During an exchange with the key, a stop request is reported just like a cancel by the user: as
  // HardwareKeyError::cancelled, with one cancel sent to the key.
  EXPECT_EQ(hardwareError([&] {
              fixture.client.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k", stop.get_token());
            }),
            HardwareKeyError::cancelled());
  EXPECT_EQ(fixture.key->cancelsReceived(), 1);
}

TEST(SecurityKeyClient, MissingKeyIsWaitedForThenReported) {
  auto user = std::make_shared<RecordingInteraction>();
  auto connector = std::make_shared<HIDSecurityKeyConnector>();
  connector->discover = [] { return std::shared_ptr<HIDReportDevice>(); };
  // In seconds, long enough for the connector to look for a key more than once.
  connector->waitLimit = 0.7;
  const SecurityKeyClient client{connector, user};
  EXPECT_EQ(hardwareError([&] { client.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k"); }),
            HardwareKeyError::noDevice());
  const auto prompts = user->prompts();
  // Each look without a key prompts again. How many fit into the limit depends on timing, so the
  // test asks for at least two.
  EXPECT_GE(prompts.size(), 2u);
  for (auto prompt : prompts) EXPECT_EQ(prompt, Prompt::insertKey);
  EXPECT_EQ(user->dismissals(), 1);
  EXPECT_TRUE(user->pinRequests().empty());

  // A limit this long keeps the timeout out of the way, so that the cancel is what ends the wait.
  connector->waitLimit = 30;
  user->onPrompt = [&](Prompt) { user->cancelled = true; };
  EXPECT_EQ(hardwareError([&] { client.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k"); }),
            HardwareKeyError::cancelled());

  // Without this the prompt would cancel again and hide the effect of the stop request.
  user->onPrompt = {};
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  // A stop during the wait for a key leaves the client as CancellationError, unlike one during an
  // exchange. SecurityKeySigner turns it into a HardwareKeyError, as the next test checks.
  EXPECT_THROW(client.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k", stop.get_token()),
               CancellationError);
}

TEST(SecurityKeySigner, StopWhileWaitingForTheKeyIsACancellation) {
  SoftwareKeyFixture enrolment;
  const auto handle = enrolment.enrol();
  auto connector = std::make_shared<HIDSecurityKeyConnector>();
  connector->discover = [] { return std::shared_ptr<HIDReportDevice>(); };
  SecurityKeySigner signer("test key", handle,
                           SecurityKeyClient{connector, std::make_shared<RecordingInteraction>()});
  std::stop_source stop;
  // Requested before the call, so the result does not depend on timing.
  stop.request_stop();
  // Callers of the signer see one kind of cancellation, whether the stop came while waiting for
  // the key or while using it.
  EXPECT_EQ(hardwareError([&] { signer.sign(bytesFromString("x"), stop.get_token()); }),
            HardwareKeyError::cancelled());
}

TEST(HIDSecurityKeyConnector, KeyPluggedInDuringTheWaitIsUsed) {
  auto key = std::make_shared<SoftwareAuthenticator>();
  auto connector = std::make_shared<HIDSecurityKeyConnector>();
  int looks = 0;
  connector->discover = [&]() -> std::shared_ptr<HIDReportDevice> {
    // The first two looks find nothing, which gives the two insertKey prompts expected below. From
    // the third look on the key is there.
    if (++looks < 3) return nullptr;
    // Finishing an operation closes the device, so it has to be opened anew before signing can use
    // it.
    key->reopen();
    return key;
  };
  auto user = std::make_shared<RecordingInteraction>();
  const SecurityKeyClient client{connector, user};
  const auto handle = client.makeCredential(Algorithm::ed25519, "ssh:", false, false, "k");
  client.sign(bytesFromString("x"), handle, "k");
  // Signing finds the key at its first look and so adds no insertKey prompt.
  EXPECT_EQ(user->prompts(), (std::vector<Prompt>{Prompt::insertKey, Prompt::insertKey, Prompt::working,
                                                  Prompt::touchKey, Prompt::working, Prompt::touchKey}));
}

TEST(SecurityKeyClient, U2FOnlyKeyIsRefusedAndClosed) {
  Options options;
  options.cbor = false;
  SoftwareKeyFixture fixture(options);
  // The refusal comes while connecting, before any CTAP2 command is sent; even so the device must
  // not stay open.
  EXPECT_EQ(hardwareError([&] { fixture.enrol(); }),
            HardwareKeyError::unavailable("FIDO2 (this key only speaks U2F)"));
  EXPECT_TRUE(fixture.key->isClosed());
  EXPECT_TRUE(fixture.key->requests().empty());
  EXPECT_TRUE(fixture.user->pinRequests().empty());
}

TEST(SecurityKeyClient, KeyAnsweringAnotherClientsInitFirstIsStillUsed) {
  Options options;
  // CTAPHID replies go out to all programs that have the device open. The client has to match the
  // nonce in the reply to its own and read past one meant for somebody else.
  options.answersForeignInitFirst = true;
  SoftwareKeyFixture fixture(options);
  EXPECT_NO_THROW(fixture.enrol());
}

TEST(CTAPHIDTransport, DroppedTransportClosesItsDevice) {
  auto key = std::make_shared<SoftwareAuthenticator>();
  auto transport = softwareConnector({key})->connect("k", std::make_shared<RecordingInteraction>(), {});
  // Command 0x04 is getInfo, and a first byte of 0x00 is the status for success.
  EXPECT_EQ(transport->send(0x04, {})[0], 0x00);
  EXPECT_FALSE(key->isClosed());
  transport.reset();
  EXPECT_TRUE(key->isClosed());
  // Dropping the last owner closes the device, and does so once.
  EXPECT_EQ(key->closeCount(), 1);
}

TEST(CTAPHIDTransport, CloseWaitsForTheRunningExchange) {
  Options options;
  // Five keep-alives draw the exchange out, so that close is called while it is still running.
  options.keepAlivesBeforeTouch = 5;
  auto key = std::make_shared<SoftwareAuthenticator>(options);
  auto transport = softwareConnector({key})->connect("k", std::make_shared<RecordingInteraction>(), {});
  std::optional<CTAP2Credential> made;
  {
    // The inner block matters for order: at its end the thread is joined first, so the result is
    // set before it is checked, and then the authenticator gives up its share of the transport.
    const CTAP2Authenticator authenticator{transport};
    std::jthread exchange([&] {
      made = authenticator.makeCredential(Bytes(32), "ssh:", Bytes(32), "openssh", CTAP2Algorithm::eddsa,
                                          false, std::nullopt, 0);
    });
    while (key->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Called from this thread while the other one uses the device. Closing at once would cut the
    // exchange off, and no credential would be made.
    transport->close(true);
  }
  EXPECT_TRUE(made.has_value());
  // The close was queued behind the exchange; the last owner going drains the queue.
  transport.reset();
  // The explicit close and the transport's destruction must not close the device twice.
  EXPECT_EQ(key->closeCount(), 1);
}

// Holds every connect until released, counting the connects that began.
class GateConnector final : public SecurityKeyConnector {
 public:
  // Announces its arrival, then holds the caller until release. It ends in noDevice because there
  // is no key behind it, so a test sees an operation that takes its turn and fails.
  std::shared_ptr<CTAP2Transport> connect(const std::string&, std::shared_ptr<SecurityKeyInteraction>,
                                          std::stop_token) override {
    std::unique_lock lock(mutex_);
    ++connects_;
    // One condition variable serves both the test waiting for a count and the operations waiting
    // for release, so all waiters are woken and each checks its own condition.
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    throw HardwareKeyError::noDevice();
  }
  void waitForConnects(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return connects_ >= count; });
  }
  int connects() {
    std::lock_guard lock(mutex_);
    return connects_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Stays set, so connects that come later pass straight through.
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Guards connects_ and released_, which the test and the operations reach from different
  // threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  int connects_ = 0;
  bool released_ = false;
};

TEST(SecurityKeyClient, OperationsRunOneAtATimeInTheProcess) {
  auto connector = std::make_shared<GateConnector>();
  const SecurityKeyClient client{connector, std::make_shared<RecordingInteraction>()};
  // An empty handle will do, as connect throws before the handle is used with a key.
  const SecurityKeyHandle handle;
  std::jthread first([&] { EXPECT_THROW(client.sign(Bytes{1}, handle, "k"), HardwareKeyError); });
  // Makes sure the first operation holds its turn before the second one starts; otherwise the
  // second might get in first.
  connector->waitForConnects(1);
  // A second operation waits for its turn; its stop ends the wait before it touches a key.
  std::stop_source stop;
  std::jthread second(
      [&] { EXPECT_THROW(client.sign(Bytes{1}, handle, "k", stop.get_token()), CancellationError); });
  stop.request_stop();
  // Joined before release, which proves that the stop ended the wait while the first operation was
  // still holding on.
  second.join();
  // The second operation did not reach the connector at all.
  EXPECT_EQ(connector->connects(), 1);
  connector->release();
  first.join();
  // The first operation ended with an exception and must still have given up its turn, or this
  // call would hang.
  EXPECT_THROW(client.sign(Bytes{1}, handle, "k"), HardwareKeyError);
  EXPECT_EQ(connector->connects(), 2);
}

}  // namespace
}  // namespace cvl
