#include <deque>

#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/SecurityKey/SecurityKeyConnector.h"
#include "CVLSSH/Transport/HardwareKeyError.h"
#include "CVLSSH/Transport/SilentSecurityKeyInteraction.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

// An authenticator whose replies (status byte and CBOR) are the fuzzer's, one per exchange,
// whichever connection asks.
class ScriptedKey final : public SecurityKeyConnector, public CTAP2Transport {
 public:
  explicit ScriptedKey(std::deque<Bytes> replies) : replies_(std::move(replies)) {}

  std::shared_ptr<CTAP2Transport> connect(const std::string&, std::shared_ptr<SecurityKeyInteraction>,
                                          std::stop_token) override {
    if (replies_.empty()) throw HardwareKeyError::noDevice();
    // Not owned: the key outlives every connection of one run.
    return {std::shared_ptr<CTAP2Transport>{}, this};
  }
  Bytes send(std::uint8_t, ByteView) override {
    if (replies_.empty()) throw HardwareKeyError::timeout();
    Bytes reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }
  void close(bool) override {}

 private:
  std::deque<Bytes> replies_;
};

}  // namespace

// A key's replies to enrolment or signing, PIN steps included. The first byte picks the
// operation and its options, the rest are the replies, each led by its two-byte length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t options = in.byte();
  std::deque<Bytes> replies;
  while (!in.empty()) {
    const ByteView reply = in.longPiece();
    replies.emplace_back(reply.begin(), reply.end());
  }
  auto key = std::make_shared<ScriptedKey>(std::move(replies));
  const auto pin = (options & 8) ? std::optional<std::string>("1234") : std::nullopt;
  const SecurityKeyClient client{key, std::make_shared<SilentSecurityKeyInteraction>(pin)};
  const auto algorithm =
      (options & 2) ? SecurityKeyHandle::Algorithm::ecdsaP256 : SecurityKeyHandle::Algorithm::ed25519;
  std::optional<SecurityKeyHandle> handle;
  fuzz::expectingErrors([&] {
    if (options & 1) {
      SecurityKeyHandle stored;
      stored.algorithm = algorithm;
      stored.publicKey = Bytes(algorithm == SecurityKeyHandle::Algorithm::ed25519 ? 32 : 65, 4);
      stored.application = "ssh:";
      stored.flags = options >> 4;
      stored.keyHandle = Bytes(16, 7);
      client.sign(bytesFromString("data"), stored, "key");
    } else {
      handle = client.makeCredential(algorithm, "ssh:", options & 4, options & 16, "key");
    }
  });
  // What enrolment makes is stored as a key file that must read back.
  if (handle) {
    fuzz::require(!handle->keyHandle.empty() && handle->keyHandle.size() <= 1024);
    fuzz::require(SecurityKeyHandle::parseKeyFile(handle->keyFileText(), std::nullopt) == *handle);
  }
  return 0;
}
