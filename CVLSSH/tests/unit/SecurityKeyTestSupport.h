/*
 * Lets security key tests run without hardware by joining a scripted user and a recording
 * connector to software keys. A call on the fixture's client passes through the recording
 * connector to a HID connector, whose discovery step hands out the software authenticators. Tests
 * set the PIN answers and the prompt hook first, run an operation, and then read back the prompts,
 * closes and commands it caused.
 */
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CVLSSH/SecurityKey/HIDSecurityKeyConnector.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SecurityKeyInteraction.h"
#include "CVLTestSupport/SoftwareAuthenticator/SoftwareAuthenticator.h"

namespace cvl {

// A user who answers PIN requests from a list and may cancel when a prompt appears.
class RecordingInteraction final : public SecurityKeyInteraction {
 public:
  void showPrompt(SecurityKeyPrompt prompt, const std::string&) override {
    std::function<void(SecurityKeyPrompt)> hook;
    {
      std::lock_guard guard(lock_);
      prompts_.push_back(prompt);
      // The hook is copied under the lock but called after its release, because it may call
      // prompts() or another locking method and the mutex is not recursive.
      hook = onPrompt;
    }
    if (hook) hook(prompt);
  }
  std::optional<SecretBytes> requestPIN(const std::string&, std::optional<int> retriesLeft) override {
    std::lock_guard guard(lock_);
    pinRequests_.push_back(retriesLeft);
    // The request is recorded before this check, so declined requests count too. An empty list and
    // a nullopt entry both decline, but the entry is used up: with {"wrong", nullopt} the first
    // request gets the text and the second is declined, as is any later one.
    if (pinAnswers.empty()) return std::nullopt;
    auto answer = pinAnswers.front();
    pinAnswers.pop_front();
    if (!answer) return std::nullopt;
    return SecretBytes(std::string_view(*answer));
  }
  void dismissPrompt() override {
    std::lock_guard guard(lock_);
    ++dismissals_;
    // A cancellation lasts only until the prompt is dismissed, so it does not carry over into the
    // next operation. A test that reads the flag afterwards sees false.
    cancelled = false;
  }
  bool isCancelled() const override { return cancelled; }

  std::vector<SecurityKeyPrompt> prompts() const {
    std::lock_guard guard(lock_);
    return prompts_;
  }
  std::vector<std::optional<int>> pinRequests() const {
    std::lock_guard guard(lock_);
    return pinRequests_;
  }
  int dismissals() const {
    std::lock_guard guard(lock_);
    return dismissals_;
  }

  // The lock does not cover a test's own writes to this list or to the hook below, so fill both
  // before another thread can use the object.
  std::deque<std::optional<std::string>> pinAnswers;
  std::function<void(SecurityKeyPrompt)> onPrompt;
  // Atomic because isCancelled() reads it without the lock, possibly while a hook or another
  // thread sets it.
  std::atomic<bool> cancelled = false;

 private:
  mutable std::mutex lock_;
  std::vector<SecurityKeyPrompt> prompts_;
  std::vector<std::optional<int>> pinRequests_;
  int dismissals_ = 0;
};

// Wraps the transports a connector opens to record how each was closed.
class RecordingConnector final : public SecurityKeyConnector {
 public:
  explicit RecordingConnector(std::shared_ptr<SecurityKeyConnector> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<CTAP2Transport> connect(const std::string& keyName,
                                          std::shared_ptr<SecurityKeyInteraction> interaction,
                                          std::stop_token stop) override {
    // An exception from the inner connector passes straight through, so a connection that fails
    // this way adds nothing to the closes.
    auto transport = inner_->connect(keyName, std::move(interaction), stop);
    return std::make_shared<Recorded>(std::move(transport), this);
  }

  // Holds one entry per close call, in call order across the transports of this connector; closing
  // one transport twice gives two entries.
  std::vector<bool> closes() const {
    std::lock_guard guard(lock_);
    return closes_;
  }

 private:
  class Recorded final : public CTAP2Transport {
   public:
    Recorded(std::shared_ptr<CTAP2Transport> inner, RecordingConnector* owner)
        : inner_(std::move(inner)), owner_(owner) {}
    Bytes send(std::uint8_t command, ByteView payload) override { return inner_->send(command, payload); }
    void close(bool success) override {
      {
        std::lock_guard guard(owner_->lock_);
        // Recorded before forwarding, so the entry exists even if the inner close throws. The lock
        // is released before the inner close runs.
        owner_->closes_.push_back(success);
      }
      inner_->close(success);
    }

   private:
    std::shared_ptr<CTAP2Transport> inner_;
    // Not owning: the connector must outlive the transports it hands out.
    RecordingConnector* owner_;
  };

  std::shared_ptr<SecurityKeyConnector> inner_;
  mutable std::mutex lock_;
  std::vector<bool> closes_;
};

// A connector whose discovery finds the given software keys in turn (the last one stays),
// each plugged in afresh when found.
inline std::shared_ptr<HIDSecurityKeyConnector> softwareConnector(
    std::vector<std::shared_ptr<SoftwareAuthenticator>> keys, double waitLimit = 5) {
  auto connector = std::make_shared<HIDSecurityKeyConnector>();
  // Shared, so copies of the discovery function advance the same queue instead of each starting
  // again from the first key.
  auto remaining =
      std::make_shared<std::deque<std::shared_ptr<SoftwareAuthenticator>>>(keys.begin(), keys.end());
  connector->discover = [remaining]() -> std::shared_ptr<HIDReportDevice> {
    if (remaining->empty()) return nullptr;
    auto key = remaining->front();
    // With keys A and B, the first discovery gives A and later ones give B. A single key is found
    // every time.
    if (remaining->size() > 1) remaining->pop_front();
    key->reopen();
    return key;
  };
  connector->waitLimit = waitLimit;
  return connector;
}

// A client over one software key, with the recording user and connector.
struct SoftwareKeyFixture {
  std::shared_ptr<SoftwareAuthenticator> key;
  std::shared_ptr<RecordingInteraction> user = std::make_shared<RecordingInteraction>();
  std::shared_ptr<RecordingConnector> connector;
  SecurityKeyClient client;

  explicit SoftwareKeyFixture(SoftwareAuthenticator::Options options = {})
      : SoftwareKeyFixture(std::vector{std::make_shared<SoftwareAuthenticator>(std::move(options))}) {}
  // The list must not be empty, since front() needs an element. Members are initialised in
  // declaration order, so the first key is copied out before the list is moved into the connector,
  // and the client comes last because it uses both connector and user.
  explicit SoftwareKeyFixture(std::vector<std::shared_ptr<SoftwareAuthenticator>> keys)
      : key(keys.front()),
        connector(std::make_shared<RecordingConnector>(softwareConnector(std::move(keys)))),
        client{connector, user} {}

  SecurityKeyHandle enrol(SecurityKeyHandle::Algorithm algorithm = SecurityKeyHandle::Algorithm::ed25519,
                          bool verify = false, bool resident = false) const {
    return client.makeCredential(algorithm, "ssh:", verify, resident, "test key");
  }

  // The CTAP2 command bytes the key received, in order.
  std::vector<std::uint8_t> commands() const {
    std::vector<std::uint8_t> out;
    // Reads the first key only; commands sent to later keys of a list do not appear here.
    for (const auto& request : key->requests()) out.push_back(request.command);
    return out;
  }
};

}  // namespace cvl
