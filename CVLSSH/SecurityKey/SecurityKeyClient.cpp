/*
 * Creates credentials and signs with a FIDO2 key, each as a step run by one shared retry loop.
 * Every attempt connects anew, reads the key's info, runs the step and closes the transport. When
 * the step fails because a PIN is needed or wrong, the loop asks for one and starts over. A
 * process-wide turn keeps operations apart, and a wrapped interaction makes a stop request look
 * like a cancellation to the exchange in flight.
 */
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <tuple>

#include "CVLBase/Concurrency/Task.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/SecurityKey/CTAP2Authenticator.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

constexpr std::uint8_t userPresenceFlag = 0x01;
constexpr std::uint8_t userVerificationFlag = 0x04;
constexpr std::uint8_t residentFlag = 0x20;

// The caller's interaction, also cancelled once the caller's stop is requested, so that an
// exchange in flight ends when the waiting side gives up.
class StoppableInteraction final : public SecurityKeyInteraction {
 public:
  StoppableInteraction(std::shared_ptr<SecurityKeyInteraction> inner, std::stop_token stop)
      : inner_(std::move(inner)), stop_(std::move(stop)) {}

  void showPrompt(SecurityKeyPrompt prompt, const std::string& keyName) override {
    inner_->showPrompt(prompt, keyName);
  }
  std::optional<SecretBytes> requestPIN(const std::string& keyName, std::optional<int> retriesLeft) override {
    return inner_->requestPIN(keyName, retriesLeft);
  }
  void dismissPrompt() override { inner_->dismissPrompt(); }
  // Either source is enough, so a stop ends the exchange even when the inner interaction reports
  // no cancellation.
  bool isCancelled() const override { return stop_.stop_requested() || inner_->isCancelled(); }

 private:
  std::shared_ptr<SecurityKeyInteraction> inner_;
  std::stop_token stop_;
};

// One operation at a time in the whole process: the prompts, PIN and cancellation of the
// shared interaction then always belong to the operation that runs.
class OperationTurn {
 public:
  // Waits for the running operation to end; a stop while waiting throws CancellationError.
  explicit OperationTurn(std::stop_token stop) {
    std::unique_lock lock(mutex());
    // The wait returns the predicate's last value, so false means that a stop came while another
    // operation still held the turn. A free turn is taken even if a stop has been requested. When
    // this throws, the destructor does not run, so the holder's flag stays untouched.
    if (!released().wait(lock, stop, [] { return !busy(); })) throw CancellationError();
    busy() = true;
  }
  ~OperationTurn() {
    {
      std::lock_guard lock(mutex());
      busy() = false;
    }
    // Waking one waiter is enough, as only one can take the turn; the mutex is already released,
    // so it need not block on it.
    released().notify_one();
  }
  OperationTurn(const OperationTurn&) = delete;
  OperationTurn& operator=(const OperationTurn&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex value;
    return value;
  }
  static std::condition_variable_any& released() {
    static std::condition_variable_any value;
    return value;
  }
  // Read and written only with mutex() held.
  static bool& busy() {
    static bool value = false;
    return value;
  }
};

// One command step: given the authenticator, its getInfo and the PIN known so far.
template <class Result>
using CommandStep =
    std::function<Result(const CTAP2Authenticator&, const CTAP2Info&, const SecretBytes* pin)>;

// The PIN token's pinUvAuthParam over the client data hash, with its protocol.
std::pair<Bytes, std::int64_t> pinAuthentication(const CTAP2Authenticator& authenticator,
                                                 const CTAP2Info& info, const SecretBytes& pin,
                                                 ByteView clientDataHash) {
  if (!info.isPINSet()) throw HardwareKeyError::deviceError("no PIN set");
  const std::int64_t protocol = info.preferredPINProtocol();
  const CTAP2PINToken token = authenticator.pinToken(pin, protocol);
  // The parameter is bound to this client data hash and to a token fetched on this connection, so
  // it is computed again on each attempt.
  return {token.authenticate(clientDataHash), protocol};
}

// Repeats connect, getInfo and `step` until the step succeeds, an error is final or the PIN
// entries run out. The first attempt has no PIN. For example, it throws pinRequired and the user
// is asked; the second throws pinInvalid with 7 tries left and the user is asked again, now with
// that count; the third succeeds and its result is returned.
template <class Result>
Result runOperation(const SecurityKeyClient& client, const std::string& keyName, std::stop_token stop,
                    const CommandStep<Result>& step) {
  // Held until this function returns or throws, so the PIN prompts fall within the turn as well.
  const OperationTurn turn(stop);
  auto interaction = std::make_shared<StoppableInteraction>(client.interaction, stop);
  // Always throws; the Result return type only lets the loop write `return end(...)`.
  const auto end = [&interaction](auto error) -> Result {
    interaction->dismissPrompt();
    throw error;
  };
  std::optional<SecretBytes> pin;
  std::optional<int> triesLeft;
  int attempts = 0;
  for (;;) {
    std::shared_ptr<CTAP2Transport> transport;
    try {
      transport = client.connector->connect(keyName, interaction, stop);
    } catch (...) {
      interaction->dismissPrompt();
      throw;
    }
    // Carried out of the handler so that the transport is closed before the user is asked for a
    // PIN; the next round then connects afresh.
    std::optional<HardwareKeyError> failure;
    try {
      const CTAP2Authenticator authenticator{transport};
      const CTAP2Info info = authenticator.getInfo();
      Result result = step(authenticator, info, pin ? &*pin : nullptr);
      transport->close(true);
      interaction->dismissPrompt();
      return result;
    } catch (const HardwareKeyError& error) {
      transport->close(false);
      failure = error;
    } catch (...) {
      transport->close(false);
      interaction->dismissPrompt();
      throw;
    }
    if (failure->errorCase() == HardwareKeyError::Case::pinInvalid) {
      // With no tries left another PIN cannot help, so this ends as blocked instead of prompting.
      if (failure->retriesLeft() == 0) return end(HardwareKeyError::pinBlocked());
      triesLeft = failure->retriesLeft();
    } else if (failure->errorCase() != HardwareKeyError::Case::pinRequired || pin) {
      // Reached for errors that are not about the PIN, and for pinRequired when a PIN was already
      // supplied, where asking again could loop.
      return end(*failure);
    }
    // Checked before prompting, so the user is asked at most maximumPINEntries times; the last
    // entry still gets its attempt.
    if (attempts == SecurityKeyClient::maximumPINEntries) return end(HardwareKeyError::pinInvalid(triesLeft));
    std::optional<SecretBytes> answer = interaction->requestPIN(keyName, triesLeft);
    // Dismissing the prompt and entering an empty PIN both count as a cancellation.
    if (!answer || answer->empty()) return end(HardwareKeyError::cancelled());
    pin = std::move(*answer);
    ++attempts;
  }
}

CTAP2Algorithm ctap2Algorithm(SecurityKeyHandle::Algorithm algorithm) {
  // Everything but ecdsaP256 maps to EdDSA, and sign() picks its signature format the same way. A
  // new algorithm needs its own case in both places.
  return algorithm == SecurityKeyHandle::Algorithm::ecdsaP256 ? CTAP2Algorithm::es256 : CTAP2Algorithm::eddsa;
}

}  // namespace

SecurityKeyHandle SecurityKeyClient::makeCredential(SecurityKeyHandle::Algorithm algorithm,
                                                    const std::string& application,
                                                    bool requireUserVerification, bool resident,
                                                    const std::string& keyName, std::stop_token stop) const {
  // Made once outside the step, so an attempt repeated with a PIN uses the same hash. The random
  // input is not kept, and the returned handle holds nothing of it.
  const Bytes clientDataHash = sha256(secureRandomBytes(32));
  const Bytes userID(32, 0);
  const std::string userName = "openssh";
  const CTAP2Credential credential = runOperation<CTAP2Credential>(
      *this, keyName, stop,
      [&](const CTAP2Authenticator& authenticator, const CTAP2Info& info, const SecretBytes* pin) {
        std::optional<Bytes> param;
        std::int64_t protocol = 0;
        if (pin == nullptr) {
          // Sends runOperation() to the PIN prompt, after which this step runs again with `pin`
          // set. If the key needs no PIN, the request goes out without a parameter and with
          // protocol 0.
          if (info.needsPINForMakeCredential()) throw HardwareKeyError::pinRequired();
        } else {
          std::tie(param, protocol) = pinAuthentication(authenticator, info, *pin, clientDataHash);
        }
        return authenticator.makeCredential(clientDataHash, application, userID, userName,
                                            ctap2Algorithm(algorithm), resident, param, protocol);
      });
  SecurityKeyHandle handle;
  handle.algorithm = algorithm;
  handle.publicKey = credential.publicKey;
  handle.application = application;
  // These bits record what the caller asked for and are not read back from the key. A resident
  // credential with user verification gets 0x01 | 0x04 | 0x20 = 0x25.
  handle.flags =
      static_cast<std::uint8_t>(userPresenceFlag | (requireUserVerification ? userVerificationFlag : 0) |
                                (resident ? residentFlag : 0));
  handle.keyHandle = credential.credentialID;
  handle.comment = keyName;
  return handle;
}

Bytes SecurityKeyClient::sign(ByteView data, const SecurityKeyHandle& handle, const std::string& keyName,
                              std::stop_token stop) const {
  const Bytes clientDataHash = sha256(data);
  const CTAP2Assertion assertion = runOperation<CTAP2Assertion>(
      *this, keyName, stop,
      [&](const CTAP2Authenticator& authenticator, const CTAP2Info& info, const SecretBytes* pin) {
        std::optional<Bytes> param;
        std::int64_t protocol = 0;
        if (pin == nullptr) {
          // Both conditions must hold before the user is asked. With no PIN set on the key, the
          // request goes out without a parameter and the key's answer decides.
          if (info.isPINSet() && handle.requiresUserVerification()) throw HardwareKeyError::pinRequired();
        } else {
          std::tie(param, protocol) = pinAuthentication(authenticator, info, *pin, clientDataHash);
        }
        return authenticator.getAssertion(handle.application, clientDataHash, handle.keyHandle,
                                          handle.requiresUserPresence(), param, protocol);
      });
  // The authenticator signs over its flags and counter, so both travel with the signature for the
  // verifier to rebuild the signed data.
  if (handle.algorithm == SecurityKeyHandle::Algorithm::ecdsaP256) {
    return SSHSignatureFormat::skECDSAP256Signature(assertion.signature, assertion.flags, assertion.counter);
  }
  return SSHSignatureFormat::skEd25519Signature(assertion.signature, assertion.flags, assertion.counter);
}

}  // namespace cvl
