/*
 * Exercises SecureEnclaveSigner and TPMDevice against software TPMs. A SwtpmServer runs the TPM
 * and a SwtpmServer::Selected directs the key code to it for the object's lifetime, so the server
 * is started first and selected before a key is made. generateKey returns a data representation
 * and a public blob; a signer is rebuilt from the data, and its signatures are checked against the
 * blob or by a login. The error cases tell damaged data, a foreign TPM, an absent TPM and a
 * missing confirmation apart by the HardwareKeyError thrown.
 */
#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"
#include "CVLSSH/Keys/SSHSignatureVerifier.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/Keys/TPMDevice.h"
#include "CVLSSH/tests/KeyTestSupport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"
#include "CVLTestSupport/Peers/SwtpmServer.h"
#include "CVLTestSupport/Process/LoadedLibraries.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A macro because GTEST_SKIP returns from the function it is expanded in; inside a helper function
// it would leave that helper and the test would go on.
#define CVL_REQUIRE_SWTPM()                                                      \
  do {                                                                           \
    if (auto reason = ::cvl::SwtpmServer::skipReason()) GTEST_SKIP() << *reason; \
  } while (false)

std::string authorizedLine(ByteView blob) { return "ecdsa-sha2-nistp256 " + base64Encode(blob); }

// Installs a confirmation for the test's length, recording the reasons asked.
class OwnerAnswers {
 public:
  // The installed callback holds `this`, so the object has to stay where it is until the
  // destructor replaces the callback with an empty one.
  explicit OwnerAnswers(DeviceOwnerConfirmation::Answer answer) {
    DeviceOwnerConfirmation::install([this, answer](const std::string& reason, std::stop_token) {
      reasons.push_back(reason);
      return answer;
    });
  }
  ~OwnerAnswers() { DeviceOwnerConfirmation::install({}); }
  std::vector<std::string> reasons;
};

class TPMKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SWTPM();
    tpm_ = std::make_unique<SwtpmServer>();
    selected_ = std::make_unique<SwtpmServer::Selected>(*tpm_);
  }

  // Declared before selected_ so that it is destroyed after it, since the selection is made from
  // this server. Both stay null when SetUp skips.
  std::unique_ptr<SwtpmServer> tpm_;
  std::unique_ptr<SwtpmServer::Selected> selected_;
};

// The TPM stack is opened by the first use of a TPM key, not at start.
TEST_F(TPMKeyTest, AKeyReloadedFromItsDataRepresentationSignsWhatTheVerifierAccepts) {
  // Holds just in a process that has not used a TPM yet, so this check stands ahead of the first
  // signer call.
  EXPECT_FALSE(isLibraryLoaded("libtss2-esys.so.0"));
  ASSERT_TRUE(SecureEnclaveSigner::isAvailable()) << tpm_->log();
  const auto [data, blob] = SecureEnclaveSigner::generateKey(false);
  SecureEnclaveSigner signer("tpm key", data.view(), "Sign in with tpm key");
  EXPECT_EQ(signer.name(), "tpm key");
  EXPECT_EQ(signer.publicKeyBlob(), blob);
  EXPECT_FALSE(signer.requiresUserPresence());
  // Enough signatures that some r or s has a leading zero byte or a high bit.
  for (int i = 0; i < 24; ++i) {
    // 24 signatures give 48 numbers r and s. SSH writes them as mpints, with a zero byte added
    // before a set top bit and leading zeros dropped, so their lengths vary.
    const Bytes message = bytesFromString("session " + std::to_string(i));
    EXPECT_TRUE(SSHSignatureVerifier::verify(signer.sign(message, {}), message, blob, false)) << i;
  }
  // A second key of the same TPM is another key.
  EXPECT_NE(SecureEnclaveSigner::generateKey(false).second, blob);
  EXPECT_TRUE(isLibraryLoaded("libtss2-esys.so.0"));
}

TEST_F(TPMKeyTest, AKeyFromAnotherTPMIsRefused) {
  const auto [data, blob] = SecureEnclaveSigner::generateKey(false);
  SwtpmServer other;
  SwtpmServer::Selected elsewhere(other);
  // The data is intact but belongs to the first TPM. The constructor already throws, so the
  // mismatch is found before a signature is asked for.
  EXPECT_EQ(hardwareError([&] { SecureEnclaveSigner("k", data.view(), "r"); }),
            HardwareKeyError::wrongDevice("TPM"));
  // Truncated data is no key at all.
  Bytes cut(data.view().begin(), data.view().end() - 1);
  EXPECT_EQ(hardwareError([&] { SecureEnclaveSigner("k", cut, "r"); }),
            HardwareKeyError::invalidData("TPM key data"));
}

// The public part's size field must be the size of the area it wraps, neither more nor less.
TEST_F(TPMKeyTest, APublicPartWhoseSizeDisagreesWithItsAreaIsRefused) {
  const auto [data, blob] = SecureEnclaveSigner::generateKey(false);
  const Bytes stored(data.view().begin(), data.view().end());
  // The unchanged data must read well first, or the refusals below would prove nothing. 65 is one
  // format byte and two coordinates of 32 bytes.
  EXPECT_EQ(TPMDevice::readKey(stored).point.size(), 65u);
  const auto damaged = HardwareKeyError::invalidData(std::string(TPMDevice::tpmDamagedKey));
  // The size comes first, high byte then low: 0x00 0x58 would mean 88 bytes.
  const unsigned size = unsigned(stored[0]) << 8 | stored[1];
  for (const unsigned claimed : {size - 1, size + 1, size + 0x100, 0u}) {
    Bytes changed = stored;
    changed[0] = static_cast<std::uint8_t>(claimed >> 8);
    changed[1] = static_cast<std::uint8_t>(claimed);
    EXPECT_EQ(hardwareError([&] { TPMDevice::readKey(changed); }), damaged) << claimed;
  }
}

TEST(TPMKeyData, DamagedDataIsRefusedWhenReadBeforeAnyTPMIsAsked) {
  // With an unreachable TPM selected, code that asked it before parsing would report it as
  // unavailable, so the damaged-key error proves the order.
  SwtpmServer::Selected nowhere(std::string("device:/nonexistent/tpmrm0"));
  // The first two bytes are read as the size of the public part. The third case claims 0x40, 64
  // bytes, with two left; the text claims 0x6e6f, 28271 bytes, with 18 left.
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"empty", {}},
      {"empty public part", {0x00, 0x00, 0x00, 0x04, 1, 2, 3, 4}},
      {"public part cut short", {0x00, 0x40, 0x00, 0x23}},
      {"garbage", bytesFromString("not a TPM key at all")},
  };
  const auto damaged = HardwareKeyError::invalidData(std::string(TPMDevice::tpmDamagedKey));
  for (const auto& [name, data] : cases) {
    EXPECT_EQ(hardwareError([&] { TPMDevice::readKey(data); }), damaged) << name;
    EXPECT_EQ(hardwareError([&] { SecureEnclaveSigner("k", data, "r"); }), damaged) << name;
    EXPECT_EQ(hardwareError([&] { TPMDevice::sign(data, Bytes(32, 0)); }), damaged) << name;
  }
}

TEST_F(TPMKeyTest, APresenceKeyAsksTheOwnerBeforeEachSignature) {
  const auto [data, blob] = SecureEnclaveSigner::generateKey(true);
  const Bytes message = bytesFromString("sign me");
  {
    // Nobody to ask: no signature, and nobody cancelled.
    SecureEnclaveSigner signer("k", data.view(), "Sign in with k");
    EXPECT_TRUE(signer.requiresUserPresence());
    EXPECT_EQ(hardwareError([&] { signer.sign(message, {}); }),
              HardwareKeyError::deviceError(DeviceOwnerConfirmation::notConfirmed));
  }
  // Only the owner's own Cancel reads as cancelled.
  for (const auto& [answer, error] :
       {std::pair{DeviceOwnerConfirmation::Answer::cancelled, HardwareKeyError::cancelled()},
        std::pair{DeviceOwnerConfirmation::Answer::refused,
                  HardwareKeyError::deviceError(DeviceOwnerConfirmation::notConfirmed)}}) {
    OwnerAnswers refused(answer);
    SecureEnclaveSigner signer("k", data.view(), "Sign in with k");
    EXPECT_EQ(hardwareError([&] { signer.sign(message, {}); }), error);
    // Asked once, with the text given to the signer's constructor.
    EXPECT_EQ(refused.reasons, std::vector<std::string>{"Sign in with k"});
  }
  {
    OwnerAnswers allowed(DeviceOwnerConfirmation::Answer::confirmed);
    SecureEnclaveSigner signer("k", data.view(), "Sign in with k");
    EXPECT_TRUE(SSHSignatureVerifier::verify(signer.sign(message, {}), message, blob, false));
    EXPECT_TRUE(SSHSignatureVerifier::verify(signer.sign(message, {}), message, blob, false));
    // Two signatures, two questions: a yes is not remembered for the next one.
    EXPECT_EQ(allowed.reasons.size(), 2u);
    // A key made without presence never asks.
    SecureEnclaveSigner plain("p", SecureEnclaveSigner::generateKey(false).first.view(), "never shown");
    plain.sign(message, {});
    EXPECT_EQ(allowed.reasons.size(), 2u);
  }
}

TEST(TPMUnavailable, WithoutATPMEveryStepSaysSo) {
  CVL_REQUIRE_SWTPM();
  // A key made on a real (software) TPM, then tried where none answers.
  Bytes data;
  std::uint16_t stoppedPort = 0;
  {
    SwtpmServer tpm;
    SwtpmServer::Selected selected(tpm);
    auto made = SecureEnclaveSigner::generateKey(false).first;
    // Copied out because the key and its TPM both end with this scope. The port is kept as an
    // address where the TPM no longer answers.
    data.assign(made.view().begin(), made.view().end());
    stoppedPort = tpm.port();
  }
  const auto missing = HardwareKeyError::unavailable("TPM");
  // A device file that does not exist, the port of the TPM stopped above, and an interface name
  // that is unknown.
  for (const std::string& tcti :
       std::vector<std::string>{"device:/nonexistent/tpmrm0",
                                "swtpm:host=127.0.0.1,port=" + std::to_string(stoppedPort), "nosuchtcti"}) {
    SwtpmServer::Selected selected(tcti);
    EXPECT_FALSE(SecureEnclaveSigner::isAvailable()) << tcti;
    EXPECT_EQ(hardwareError([] { SecureEnclaveSigner::checkAvailable(); }), missing) << tcti;
    EXPECT_EQ(hardwareError([] { SecureEnclaveSigner::generateKey(true); }), missing) << tcti;
    EXPECT_EQ(hardwareError([&] { SecureEnclaveSigner("k", data, "r"); }), missing) << tcti;
  }
}

// Logs in to each kind of server with a key that was reloaded from what a caller stores.
class TPMLoginTest : public ServerKindTest {};

TEST_P(TPMLoginTest, AReloadedTPMKeyLogsIn) {
  if (IsSkipped()) return;
  CVL_REQUIRE_SWTPM();
  SwtpmServer tpm;
  SwtpmServer::Selected selected(tpm);
  const auto [data, blob] = SecureEnclaveSigner::generateKey(false);
  const auto stored = base64Encode(data.view());
  // Must be in place before the connect; the TPM key is the sole login method offered.
  server_->addAuthorizedKey(authorizedLine(blob));
  auto signer =
      std::make_shared<SecureEnclaveSigner>("tpm key", *base64Decode(stored), "Sign in with tpm key");
  auto session =
      LibSSH2Transport().connect(endpointOf(*server_), {SSHAuthMethod::externalKey(signer)}, acceptAll);
  EXPECT_EQ(stringFromBytes(session->execute("echo signed-by-tpm").output), "signed-by-tpm\n");
  session->close();
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, TPMLoginTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
