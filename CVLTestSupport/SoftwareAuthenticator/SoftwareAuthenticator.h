/*
 * Plays the device side of CTAPHID and CTAP2 without hardware or a thread of its own. writeReport
 * joins packets per channel and runs a finished message at once, which leaves reply packets in
 * outbox_ or a deferred reply in pending_. The deferred reply moves on only inside readReport,
 * which sends a keep-alive or completes it when no packet is queued, and hands out one packet per
 * call. One mutex guards the changing state, and the private member functions run with it held.
 * Credentials, PIN retries and the PIN token outlive a close and reopen.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/HMAC.h"
#include "CVLCrypto/Platform/SecureRandom.h"
#include "CVLSSH/SecurityKey/CBOR.h"
#include "CVLSSH/SecurityKey/CTAP2PINToken.h"
#include "CVLSSH/SecurityKey/CTAPHIDChannel.h"
#include "CVLSSH/SecurityKey/HIDReportDevice.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

// A FIDO2 authenticator in memory behind a HID report device: CTAPHID framing (INIT,
// continuation packets, keep-alives, CANCEL) and CTAP2 getInfo, makeCredential,
// getAssertion and clientPIN (protocols one and two), with real P-256 and Ed25519
// credentials, a PIN with a retry counter that blocks at zero, and a user who touches the
// key after a few keep-alives, never, or too late. Header-only so that it links into
// whichever test executable includes it.
class SoftwareAuthenticator final : public HIDReportDevice {
 public:
  // With never, keep-alives go on until the request is cancelled. With timesOut, the key waits for
  // as many keep-alives as with afterKeepAlives, then answers userActionTimeout.
  enum class Touch { afterKeepAlives, never, timesOut };

  struct Options {
    // Without a value no PIN is set: getInfo reports clientPin as false, makeCredential asks for
    // none, and a token request fails with pinNotSet.
    std::optional<std::string> pin;
    // Both the starting count and the count that a correct PIN restores.
    int pinRetries = 8;
    // getInfo announces them in this order, and clientPIN turns down a protocol that is not
    // listed.
    std::vector<std::int64_t> pinProtocols = {2, 1};
    // Lets makeCredential work without a PIN token although a PIN is set. A pinUvAuthParam that
    // does come is still checked.
    bool makeCredUvNotRqd = false;
    // Without it the key announces U2F only.
    bool cbor = true;
    Touch touch = Touch::afterKeepAlives;
    // Counted anew for each request. With 2, the first two reads that find the outbox empty give a
    // keep-alive each, and the third gives the reply.
    int keepAlivesBeforeTouch = 2;
    // Stays silent after CTAPHID_CANCEL instead of answering with KEEPALIVE_CANCEL.
    bool ignoresCancel = false;
    // Answers INIT first as if for another client's nonce.
    bool answersForeignInitFirst = false;
  };

  // One CTAP2 request as it arrived.
  struct Request {
    // The first byte of the message. The parameters are an empty map when nothing follows it.
    std::uint8_t command = 0;
    CBOR parameters;
  };

  // Delegates because a default argument of Options{} would need the nested struct's member
  // defaults before the enclosing class is complete.
  SoftwareAuthenticator() : SoftwareAuthenticator(Options{}) {}
  explicit SoftwareAuthenticator(Options options)
      : options_(std::move(options)), retries_(options_.pinRetries), aaguid_(secureRandomBytes(16)) {}

  int reportSize() const override { return 64; }

  void writeReport(ByteView report) override {
    std::lock_guard guard(lock_);
    if (closed_) throw HardwareKeyError::noDevice();
    if (report.size() != 64) throw HardwareKeyError::invalidData("report size");
    // A message completed by this packet is handled here, so a reply that needs no touch is queued
    // before writeReport returns.
    receive(Bytes(report.begin(), report.end()));
    changed_.notify_all();
  }

  // Returns nullopt when nothing came in time. Packets queued before close() are still handed out;
  // a closed device throws once the outbox is empty.
  std::optional<Bytes> readReport(double timeoutSeconds) override {
    std::unique_lock guard(lock_);
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds));
    // Runs only with an empty outbox, so keep-alives do not pile up when nobody reads. The step
    // waits for the shorter of the caller's timeout and keepAliveInterval.
    if (outbox_.empty() && pending_)
      advancePending(guard, std::min<std::chrono::steady_clock::duration>(wait, keepAliveInterval));
    if (outbox_.empty() && !closed_)
      changed_.wait_for(guard, wait, [this] { return closed_ || !outbox_.empty(); });
    if (outbox_.empty()) {
      if (closed_) throw HardwareKeyError::noDevice();
      return std::nullopt;
    }
    Bytes report = std::move(outbox_.front());
    outbox_.pop_front();
    return report;
  }

  void close() override {
    std::lock_guard guard(lock_);
    // A readReport blocked in another thread wakes, sees this flag and throws instead of waiting
    // out its timeout.
    closed_ = true;
    ++closeCount_;
    changed_.notify_all();
  }

  // Opens the device again, as a key that is plugged in once more.
  void reopen() {
    std::lock_guard guard(lock_);
    closed_ = false;
    // Unread packets, the waiting reply and half-received messages are dropped, so the next client
    // does not read answers meant for the last one.
    outbox_.clear();
    pending_.reset();
    partial_.clear();
  }

  bool isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
  }
  int closeCount() const {
    std::lock_guard guard(lock_);
    return closeCount_;
  }
  int pinRetries() const {
    std::lock_guard guard(lock_);
    return retries_;
  }
  int cancelsReceived() const {
    std::lock_guard guard(lock_);
    return cancels_;
  }
  // Returns a copy made under the lock, so a test can look through it while another thread goes on
  // writing reports.
  std::vector<Request> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }
  std::size_t credentialCount() const {
    std::lock_guard guard(lock_);
    return credentials_.size();
  }

 private:
  static constexpr std::uint8_t ok = 0x00;
  static constexpr std::uint8_t invalidParameter = 0x02;
  static constexpr std::uint8_t unsupportedAlgorithm = 0x26;
  static constexpr std::uint8_t keepAliveCancel = 0x2D;
  static constexpr std::uint8_t noCredentials = 0x2E;
  static constexpr std::uint8_t userActionTimeout = 0x2F;
  static constexpr std::uint8_t pinInvalid = 0x31;
  static constexpr std::uint8_t pinBlocked = 0x32;
  static constexpr std::uint8_t pinAuthInvalid = 0x33;
  static constexpr std::uint8_t pinNotSet = 0x35;
  static constexpr std::uint8_t pinRequired = 0x36;
  static constexpr std::chrono::milliseconds keepAliveInterval{20};

  struct Credential {
    std::string rpID;
    std::variant<ECPrivateKey, Ed25519PrivateKey> key;
  };

  // A reply that waits for the user's touch.
  struct Pending {
    std::uint32_t channel = 0;
    int keepAlivesSent = 0;
    // Builds the reply when the touch comes, not when the request arrives. A cancelled request
    // therefore creates no credential and does not raise the signature counter.
    std::function<Bytes()> complete;
  };

  // A message still being put together. byteCount is the length announced by its first packet, and
  // the message is complete once payload has grown to it.
  struct Partial {
    std::uint8_t command = 0;
    std::size_t byteCount = 0;
    std::uint8_t nextSequence = 0;
    Bytes payload;
  };

  // Thrown while a command runs; handle turns it into a reply of this one status byte.
  class Failure {
   public:
    explicit Failure(std::uint8_t status) : status(status) {}
    std::uint8_t status;
  };

  static Bytes reply(const CBOR& body) {
    Bytes out{ok};
    body.write(out);
    return out;
  }

  // Encodes a big-endian number as a DER INTEGER. Leading zeros go, but one byte stays even for
  // zero. A 0 is put in front when the top bit is set, as the number would otherwise read as
  // negative: 00 00 8F becomes 02 02 00 8F.
  static Bytes derInteger(ByteView magnitude) {
    std::size_t start = 0;
    while (start + 1 < magnitude.size() && magnitude[start] == 0) ++start;
    Bytes body(magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    if (body.front() & 0x80) body.insert(body.begin(), 0);
    Bytes out{0x02, static_cast<std::uint8_t>(body.size())};
    appendBytes(out, body);
    return out;
  }

  // raw is r followed by s, 32 bytes each. Each encoded integer takes at most 35 bytes, so the
  // body has at most 70 and its length fits in one byte.
  static Bytes derSignature(ByteView raw) {
    Bytes body = derInteger(raw.first(32));
    appendBytes(body, derInteger(raw.subspan(32)));
    Bytes out{0x30, static_cast<std::uint8_t>(body.size())};
    appendBytes(out, body);
    return out;
  }

  void queue(std::uint32_t channel, std::uint8_t command, ByteView payload) {
    for (auto& packet : CTAPHIDChannel::makePackets(channel, command, payload, 64)) {
      outbox_.push_back(std::move(packet));
    }
  }

  void receive(Bytes report) {
    const std::uint32_t channel = CTAPHIDChannel::channelOf(report);
    // The bit 0x80 in the byte after the channel marks a first packet. That one carries up to 57
    // bytes behind a 7-byte header, a continuation up to 59 behind 5. A 100-byte message thus
    // arrives as 57 and 43 bytes.
    if (report[4] & 0x80) {
      if (report[4] == static_cast<std::uint8_t>(CTAPHIDChannel::Command::cancel)) {
        cancel(channel);
        return;
      }
      // The length is big-endian: 01 2C means 300 bytes. A new first packet replaces an unfinished
      // message on the same channel.
      Partial partial{report[4], static_cast<std::size_t>(report[5]) << 8 | report[6], 0, {}};
      appendBytes(partial.payload, ByteView(report).subspan(7, std::min<std::size_t>(57, partial.byteCount)));
      partial_[channel] = std::move(partial);
    } else {
      auto found = partial_.find(channel);
      // A continuation without a first packet, or out of sequence, is ignored. The message stays
      // unfinished until the expected packet or a new first packet comes.
      if (found == partial_.end() || report[4] != found->second.nextSequence) return;
      Partial& partial = found->second;
      ++partial.nextSequence;
      appendBytes(
          partial.payload,
          ByteView(report).subspan(5, std::min<std::size_t>(59, partial.byteCount - partial.payload.size())));
    }
    auto& partial = partial_[channel];
    if (partial.payload.size() < partial.byteCount) return;
    // Moved out first, because the erase destroys the map entry that partial refers to.
    const Partial message = std::move(partial);
    partial_.erase(channel);
    handle(channel, message);
  }

  void cancel(std::uint32_t channel) {
    ++cancels_;
    // A cancel counts in cancelsReceived() even when it changes nothing, as when another channel's
    // request is waiting. Otherwise the status goes out as a CBOR message in place of the reply
    // that was due.
    if (options_.ignoresCancel || !pending_ || pending_->channel != channel) return;
    pending_.reset();
    queue(channel, static_cast<std::uint8_t>(CTAPHIDChannel::Command::cbor), Bytes{keepAliveCancel});
  }

  void handle(std::uint32_t channel, const Partial& message) {
    using Command = CTAPHIDChannel::Command;
    if (message.command == static_cast<std::uint8_t>(Command::initialize)) {
      if (options_.answersForeignInitFirst) {
        Bytes foreign = message.payload;
        // The changed nonce byte tells the client that this answer is not its own. The real answer
        // is queued right behind it.
        foreign[0] ^= 0xFF;
        appendBytes(foreign, Bytes{0x0B, 0xAD, 0xCA, 0xFE, 2, 1, 0, 0, 0x05});
        queue(channel, message.command, foreign);
      }
      // The answer repeats the nonce, so the client can recognise it, and adds the new channel
      // number with the high byte first: 0C 0F FE E1 for the first client. Bit 0x04 of the last
      // byte announces CBOR support.
      Bytes answer = message.payload;
      const std::uint32_t allocated = nextChannel_++;
      for (int shift = 24; shift >= 0; shift -= 8)
        answer.push_back(static_cast<std::uint8_t>(allocated >> shift));
      appendBytes(answer, Bytes{2, 1, 0, 0, static_cast<std::uint8_t>(options_.cbor ? 0x05 : 0x01)});
      queue(channel, message.command, answer);
      return;
    }
    if (message.command != static_cast<std::uint8_t>(Command::cbor) || message.payload.empty()) {
      queue(channel, static_cast<std::uint8_t>(Command::error), Bytes{0x01});
      return;
    }
    Bytes answer;
    try {
      const CBOR parameters =
          message.payload.size() > 1 ? CBOR::decode(ByteView(message.payload).subspan(1)) : CBOR::makeMap({});
      // Recorded before the command runs, so a request that fails is listed too, while one whose
      // CBOR does not decode is not.
      requests_.push_back({message.payload[0], parameters});
      answer = command(channel, message.payload[0], parameters);
    } catch (const Failure& failure) {
      answer = Bytes{failure.status};
    } catch (const CBOR::DecodeError&) {
      answer = Bytes{0x12};
    } catch (const Error&) {
      answer = Bytes{invalidParameter};
    }
    // Nothing is sent when awaitTouch stored the reply in pending_; readReport queues it later.
    if (!answer.empty()) queue(channel, static_cast<std::uint8_t>(Command::cbor), answer);
  }

  // An empty result means the reply waits for a touch.
  Bytes command(std::uint32_t channel, std::uint8_t code, const CBOR& parameters) {
    switch (code) {
      case 0x01:
        return makeCredential(channel, parameters);
      case 0x02:
        return getAssertion(channel, parameters);
      case 0x04:
        return getInfo();
      case 0x06:
        return clientPIN(parameters);
      default:
        throw Failure(0x01);
    }
  }

  Bytes getInfo() const {
    CBOR::Array protocols;
    for (auto protocol : options_.pinProtocols) protocols.push_back(CBOR::integer(protocol));
    CBOR::Map optionMap{{CBOR::makeText("rk"), CBOR::makeBool(true)},
                        {CBOR::makeText("up"), CBOR::makeBool(true)},
                        {CBOR::makeText("clientPin"), CBOR::makeBool(options_.pin.has_value())}};
    if (options_.makeCredUvNotRqd)
      optionMap.insert_or_assign(CBOR::makeText("makeCredUvNotRqd"), CBOR::makeBool(true));
    return reply(CBOR::makeMap(
        {{CBOR::integer(1), CBOR::makeArray({CBOR::makeText("FIDO_2_0"), CBOR::makeText("FIDO_2_1")})},
         {CBOR::integer(3), CBOR::makeBytes(aaguid_)},
         {CBOR::integer(4), CBOR::makeMap(std::move(optionMap))},
         {CBOR::integer(6), CBOR::makeArray(std::move(protocols))}}));
  }

  // A missing key and a value of another type fail alike with invalidParameter. Callers that defer
  // work copy the result, because the parameters are gone when the touch comes.
  static const Bytes& bytesAt(const CBOR& parameters, std::int64_t key) {
    const CBOR* value = parameters.member(key);
    if (value == nullptr || value->bytesValue() == nullptr) throw Failure(invalidParameter);
    return *value->bytesValue();
  }

  static const std::string& textAt(const CBOR& parameters, std::int64_t key) {
    const CBOR* value = parameters.member(key);
    if (value == nullptr || value->textValue() == nullptr) throw Failure(invalidParameter);
    return *value->textValue();
  }

  // The user-verified flag when a valid pinUvAuthParam came; throws when it is wrong or when
  // the PIN is needed and missing.
  std::uint8_t verifyUser(const CBOR& parameters, std::int64_t paramKey, ByteView clientDataHash,
                          bool pinNeeded) const {
    const CBOR* param = parameters.member(paramKey);
    if (param == nullptr) {
      if (pinNeeded && options_.pin) throw Failure(pinRequired);
      return 0;
    }
    // The protocol number sits under the key after the parameter's: makeCredential passes 8 and
    // reads 9, getAssertion passes 6 and reads 7.
    const CBOR* protocol = parameters.member(paramKey + 1);
    const auto version = protocol != nullptr ? protocol->intValue() : std::nullopt;
    // The request must name the protocol under which the token was issued, so a token from
    // protocol 2 does not pass with protocol 1.
    if (!version || !token_ || tokenProtocol_ != *version || param->bytesValue() == nullptr) {
      throw Failure(pinAuthInvalid);
    }
    const CTAP2PINToken token{*token_, *version};
    if (token.authenticate(clientDataHash) != *param->bytesValue()) throw Failure(pinAuthInvalid);
    return 0x04;
  }

  Bytes makeCredential(std::uint32_t channel, const CBOR& parameters) {
    const Bytes clientDataHash = bytesAt(parameters, 1);
    const CBOR* rp = parameters.member(2);
    if (rp == nullptr || rp->member("id") == nullptr || rp->member("id")->textValue() == nullptr) {
      throw Failure(invalidParameter);
    }
    const std::string rpID = *rp->member("id")->textValue();
    const CBOR* algorithms = parameters.member(4);
    if (algorithms == nullptr || algorithms->arrayValue() == nullptr || algorithms->arrayValue()->empty()) {
      throw Failure(invalidParameter);
    }
    // Only the first algorithm in the list is looked at. A missing number equals neither -7 nor -8
    // and is refused as well.
    const CBOR* alg = algorithms->arrayValue()->front().member("alg");
    const auto algorithm = alg != nullptr ? alg->intValue() : std::nullopt;
    if (algorithm != -7 && algorithm != -8) throw Failure(unsupportedAlgorithm);
    // Checked before the wait for a touch, so a PIN error comes back at once, without keep-alives.
    const std::uint8_t verified = verifyUser(parameters, 8, clientDataHash, !options_.makeCredUvNotRqd);
    return awaitTouch(channel, [this, rpID, algorithm, verified] {
      const Bytes id = secureRandomBytes(48);
      CBOR cose;
      if (algorithm == -7) {
        ECPrivateKey key = ECPrivateKey::generate(EllipticCurve::p256);
        // An uncompressed point of 65 bytes: a marker byte, x in bytes 1 to 32 and y in bytes 33
        // to 64.
        const Bytes point = key.publicKey().x963Representation();
        cose =
            CBOR::makeMap({{CBOR::integer(1), CBOR::integer(2)},
                           {CBOR::integer(3), CBOR::integer(-7)},
                           {CBOR::integer(-1), CBOR::integer(1)},
                           {CBOR::integer(-2), CBOR::makeBytes(Bytes(point.begin() + 1, point.begin() + 33))},
                           {CBOR::integer(-3), CBOR::makeBytes(Bytes(point.begin() + 33, point.end()))}});
        credentials_.emplace(id, Credential{rpID, std::move(key)});
      } else {
        Ed25519PrivateKey key = Ed25519PrivateKey::generate();
        cose = CBOR::makeMap({{CBOR::integer(1), CBOR::integer(1)},
                              {CBOR::integer(3), CBOR::integer(-8)},
                              {CBOR::integer(-1), CBOR::integer(6)},
                              {CBOR::integer(-2), CBOR::makeBytes(key.publicKey().raw())}});
        credentials_.emplace(id, Credential{rpID, std::move(key)});
      }
      // 0x41 says that the user was present and that credential data follows; with a verified user
      // the flags become 0x45. The counter stays 0 here.
      Bytes authData = authenticatorData(rpID, static_cast<std::uint8_t>(0x41 | verified));
      appendBytes(authData, aaguid_);
      // The length of the id comes first, high byte first: 48 bytes give 00 30. The public key
      // follows the id without a length, as CBOR marks its own end.
      authData.push_back(static_cast<std::uint8_t>(id.size() >> 8));
      authData.push_back(static_cast<std::uint8_t>(id.size()));
      appendBytes(authData, id);
      cose.write(authData);
      return reply(CBOR::makeMap({{CBOR::integer(1), CBOR::makeText("none")},
                                  {CBOR::integer(2), CBOR::makeBytes(authData)},
                                  {CBOR::integer(3), CBOR::makeMap({})}}));
    });
  }

  Bytes getAssertion(std::uint32_t channel, const CBOR& parameters) {
    const std::string rpID = textAt(parameters, 1);
    const Bytes clientDataHash = bytesAt(parameters, 2);
    const CBOR* allowList = parameters.member(3);
    std::optional<Bytes> id;
    if (allowList != nullptr && allowList->arrayValue() != nullptr) {
      for (const auto& entry : *allowList->arrayValue()) {
        const CBOR* candidate = entry.member("id");
        if (candidate == nullptr || candidate->bytesValue() == nullptr) continue;
        auto found = credentials_.find(*candidate->bytesValue());
        // The search goes on after a match, so the last usable entry of the list wins. A
        // credential made for another rpID counts as unknown.
        if (found != credentials_.end() && found->second.rpID == rpID) id = found->first;
      }
    }
    if (!id) throw Failure(noCredentials);
    const CBOR* options = parameters.member(5);
    const CBOR* up = options != nullptr ? options->member("up") : nullptr;
    // Only an explicit false waives the touch. A missing value, or one that is not a boolean,
    // still asks for it.
    const bool presence = up == nullptr || up->boolValue() != false;
    // An assertion does not demand the PIN; without the parameter the reply merely lacks the
    // user-verified flag.
    const std::uint8_t verified = verifyUser(parameters, 6, clientDataHash, false);
    auto sign = [this, rpID, clientDataHash, id = *id, presence, verified] {
      const Bytes authData =
          authenticatorData(rpID, static_cast<std::uint8_t>((presence ? 0x01 : 0x00) | verified), ++counter_);
      // The signature covers the authenticator data followed by the client data hash, in that
      // order.
      Bytes signed_ = authData;
      appendBytes(signed_, clientDataHash);
      const auto& key = credentials_.at(id).key;
      const Bytes signature = std::holds_alternative<ECPrivateKey>(key)
                                  ? derSignature(std::get<ECPrivateKey>(key).sign(signed_))
                                  : std::get<Ed25519PrivateKey>(key).sign(signed_);
      return reply(CBOR::makeMap(
          {{CBOR::integer(1), CBOR::makeMap({{CBOR::makeText("id"), CBOR::makeBytes(id)},
                                             {CBOR::makeText("type"), CBOR::makeText("public-key")}})},
           {CBOR::integer(2), CBOR::makeBytes(authData)},
           {CBOR::integer(3), CBOR::makeBytes(signature)}}));
    };
    // Without a touch the reply is signed right here and queued before writeReport returns.
    return presence ? awaitTouch(channel, sign) : sign();
  }

  Bytes clientPIN(const CBOR& parameters) {
    const CBOR* protocolValue = parameters.member(1);
    const CBOR* subcommandValue = parameters.member(2);
    const auto protocol = protocolValue != nullptr ? protocolValue->intValue() : std::nullopt;
    const auto subcommand = subcommandValue != nullptr ? subcommandValue->intValue() : std::nullopt;
    if (!protocol || !subcommand ||
        std::find(options_.pinProtocols.begin(), options_.pinProtocols.end(), *protocol) ==
            options_.pinProtocols.end()) {
      throw Failure(invalidParameter);
    }
    switch (*subcommand) {
      case 0x01:
        return reply(CBOR::makeMap({{CBOR::integer(3), CBOR::integer(retries_)}}));
      case 0x02: {
        // Repeated calls give the same key until a PIN attempt uses it up.
        const Bytes point = agreementKey().publicKey().x963Representation();
        const ByteView view(point);
        return reply(CBOR::makeMap(
            {{CBOR::integer(1),
              CBOR::makeMap({{CBOR::integer(1), CBOR::integer(2)},
                             {CBOR::integer(3), CBOR::integer(-25)},
                             {CBOR::integer(-1), CBOR::integer(1)},
                             {CBOR::integer(-2), CBOR::makeBytes(Bytes(view.begin() + 1, view.begin() + 33))},
                             {CBOR::integer(-3), CBOR::makeBytes(Bytes(view.begin() + 33, view.end()))}})}}));
      }
      case 0x05:
        return pinToken(*protocol, parameters);
      default:
        throw Failure(invalidParameter);
    }
  }

  Bytes pinToken(std::int64_t protocol, const CBOR& parameters) {
    if (!options_.pin) throw Failure(pinNotSet);
    // Once the count is at zero even the correct PIN is refused, and nothing in this class raises
    // the count again.
    if (retries_ == 0) throw Failure(pinBlocked);
    const CBOR* platform = parameters.member(3);
    const Bytes* x =
        platform != nullptr && platform->member(-2) ? platform->member(-2)->bytesValue() : nullptr;
    const Bytes* y =
        platform != nullptr && platform->member(-3) ? platform->member(-3)->bytesValue() : nullptr;
    if (x == nullptr || y == nullptr) throw Failure(invalidParameter);
    // Rebuilds the uncompressed point form from the two coordinates the platform sent.
    Bytes point{0x04};
    appendBytes(point, *x);
    appendBytes(point, *y);
    const auto peer = ECPublicKey::fromX963(EllipticCurve::p256, point);
    const CTAP2SharedSecret secret = CTAP2SharedSecret::derive(protocol, agreementKey(), peer);
    const SecretBytes pinHash = secret.decrypt(bytesAt(parameters, 6));
    // The platform sends the first 16 bytes of the PIN's SHA-256 hash, encrypted, so the same cut
    // is made here.
    Bytes expected = sha256(bytesFromString(*options_.pin));
    expected.resize(16);
    // Dropped whether or not the PIN is right, so the next attempt must fetch a new key first.
    // This has to come after derive, which uses the old one.
    agreement_.reset();
    if (Bytes(pinHash.view().begin(), pinHash.view().end()) != expected) {
      --retries_;
      throw Failure(pinInvalid);
    }
    retries_ = options_.pinRetries;
    // Replaces any earlier token, so parameters made with the old one fail in verifyUser from now
    // on.
    token_ = SecretBytes(secureRandomBytes(32));
    tokenProtocol_ = protocol;
    return reply(CBOR::makeMap({{CBOR::integer(2), CBOR::makeBytes(secret.encrypt(token_->view()))}}));
  }

  const ECPrivateKey& agreementKey() {
    if (!agreement_) agreement_ = ECPrivateKey::generate(EllipticCurve::p256);
    return *agreement_;
  }

  // Gives 37 bytes: the 32-byte hash of rpID, the flags, and the counter with the high byte first.
  Bytes authenticatorData(const std::string& rpID, std::uint8_t flags, std::uint32_t counter = 0) const {
    Bytes out = sha256(bytesFromString(rpID));
    out.push_back(flags);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(counter >> shift));
    return out;
  }

  Bytes awaitTouch(std::uint32_t channel, std::function<Bytes()> complete) {
    // There is one slot for all channels, so a new request that needs a touch takes the place of
    // one still waiting.
    pending_ = Pending{channel, 0, std::move(complete)};
    return {};
  }

  // While a reply waits for the touch: one keep-alive per interval, then the reply (or the
  // key's own time-out).
  void advancePending(std::unique_lock<std::mutex>& guard, std::chrono::steady_clock::duration wait) {
    const bool touched =
        options_.touch != Touch::never && pending_->keepAlivesSent >= options_.keepAlivesBeforeTouch;
    if (!touched) {
      // The wait releases the lock, so a cancel or close can come in meanwhile. That is why
      // pending_ is checked again before it is used.
      changed_.wait_for(guard, wait, [this] { return closed_ || !outbox_.empty(); });
      if (!outbox_.empty() || closed_ || !pending_) return;
      ++pending_->keepAlivesSent;
      queue(pending_->channel, static_cast<std::uint8_t>(CTAPHIDChannel::Command::keepalive), Bytes{0x02});
      return;
    }
    // Moved to a local first, so the function lives on after pending_ is cleared. It runs with the
    // lock held and must not call the public accessors, which would lock again.
    const Pending done = std::move(*pending_);
    pending_.reset();
    queue(done.channel, static_cast<std::uint8_t>(CTAPHIDChannel::Command::cbor),
          options_.touch == Touch::timesOut ? Bytes{userActionTimeout} : done.complete());
  }

  // Must stay declared before retries_, whose starting value is read from it.
  const Options options_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  int closeCount_ = 0;
  int retries_;
  int cancels_ = 0;
  std::uint32_t nextChannel_ = 0x0C0FFEE1;
  std::uint32_t counter_ = 0;
  Bytes aaguid_;
  // One entry per 64-byte report, in the order in which readReport returns them.
  std::deque<Bytes> outbox_;
  std::map<std::uint32_t, Partial> partial_;
  std::optional<Pending> pending_;
  // Keyed by the random id given out at creation, which getAssertion looks up from the allow list.
  std::map<Bytes, Credential> credentials_;
  std::optional<ECPrivateKey> agreement_;
  std::optional<SecretBytes> token_;
  // Has a meaning only while token_ is set.
  std::int64_t tokenProtocol_ = 0;
  std::vector<Request> requests_;
};

}  // namespace cvl
