#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "CVLCrypto/tests/unit/TestHex.h"
#include "CVLSSH/SecurityKey/CBOR.h"
#include "CVLSSH/SecurityKey/CTAP2Transport.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

// A transport that answers from a script and records what was sent. An answer either is
// the reply bytes or throws.
class CTAP2ScriptedTransport final : public CTAP2Transport {
 public:
  struct Sent {
    std::uint8_t command;
    Bytes payload;
    CBOR decoded() const { return payload.empty() ? CBOR::makeMap({}) : CBOR::decode(payload); }
  };
  using Answer = std::function<Bytes(const Sent&)>;

  static std::shared_ptr<CTAP2ScriptedTransport> replying(std::vector<Bytes> replies) {
    auto transport = std::make_shared<CTAP2ScriptedTransport>();
    for (auto& reply : replies) transport->then(std::move(reply));
    return transport;
  }

  void then(Bytes reply) {
    answers.push_back([reply = std::move(reply)](const Sent&) { return reply; });
  }
  void then(Answer answer) { answers.push_back(std::move(answer)); }

  Bytes send(std::uint8_t command, ByteView payload) override {
    sent.push_back({command, Bytes(payload.begin(), payload.end())});
    if (answers.empty()) throw HardwareKeyError::noDevice();
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer(sent.back());
  }
  void close(bool success) override { closes.push_back(success); }

  std::deque<Answer> answers;
  std::vector<Sent> sent;
  std::vector<bool> closes;
};

// A status byte followed by the encoding of `body`.
inline Bytes ctap2Reply(const CBOR& body, std::uint8_t status = 0) {
  Bytes out{status};
  body.write(out);
  return out;
}

}  // namespace cvl
