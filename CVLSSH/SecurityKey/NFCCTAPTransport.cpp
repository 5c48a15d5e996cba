/*
 * Carries CTAP2 commands to a contactless tag as ISO 7816 APDUs. selectApplet() comes first, as
 * the commands of send() are meant for the selected applet. send() chains the message out in
 * pieces, then lets the status words of each answer decide whether to fetch more data, poll again,
 * return or throw.
 */
#include "CVLSSH/SecurityKey/NFCCTAPTransport.h"

#include <fmt/format.h>

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

namespace {

const Bytes fidoApplet{0xA0, 0x00, 0x00, 0x06, 0x47, 0x2F, 0x00, 0x01};
constexpr std::size_t pieceLimit = 255;
constexpr std::size_t responseLimit = 65536;
constexpr int pollLimit = 300;
constexpr int fullLength = 256;
constexpr int noLength = -1;

bool isSuccess(const ISO7816Tag::Response& response) { return response.sw1 == 0x90 && response.sw2 == 0x00; }

HardwareKeyError statusError(const ISO7816Tag::Response& response) {
  return HardwareKeyError::deviceError(fmt::format("NFC status {:02X}{:02X}", response.sw1, response.sw2));
}

}  // namespace

NFCCTAPTransport::NFCCTAPTransport(std::shared_ptr<ISO7816Tag> tag, std::function<void(bool)> onClose,
                                   std::function<bool()> isCancelled)
    : tag_(std::move(tag)), onClose_(std::move(onClose)), isCancelled_(std::move(isCancelled)) {}

void NFCCTAPTransport::selectApplet() {
  const auto response = tag_->sendCommand(0x00, 0xA4, 0x04, 0x00, fidoApplet, fullLength);
  if (!isSuccess(response)) throw HardwareKeyError::unavailable("FIDO applet");
  // The answer to the selection names the version the applet speaks; anything but this exact text
  // is refused.
  if (Text::decodeUTF8(response.data) != "FIDO_2_0") {
    throw HardwareKeyError::unavailable("FIDO2 (this key only speaks U2F)");
  }
}

Bytes NFCCTAPTransport::send(std::uint8_t command, ByteView payload) {
  Bytes message{command};
  appendBytes(message, payload);
  const ByteView whole(message);
  ISO7816Tag::Response answer;
  // The command byte makes the message at least 1 byte long, so `answer` is always set by this
  // loop. A message of 600 bytes goes out as 255, 255 and 90: the first two with class 0x90 and no
  // Le, the last with 0x80 and a full Le.
  for (std::size_t offset = 0; offset < whole.size(); offset += pieceLimit) {
    const auto piece = whole.subspan(offset, std::min(pieceLimit, whole.size() - offset));
    const bool last = offset + piece.size() == whole.size();
    answer = tag_->sendCommand(last ? 0x80 : 0x90, 0x10, 0x00, 0x00, piece, last ? fullLength : noLength);
    if (!last && !isSuccess(answer)) throw statusError(answer);
  }
  Bytes response;
  const auto collect = [&response](const ISO7816Tag::Response& part) {
    appendBytes(response, part.data);
    if (response.size() > responseLimit) throw HardwareKeyError::invalidData("reply too long");
  };
  int polls = 0;
  for (;;) {
    // More data is waiting, and SW2 tells how much to ask for: 61 20 requests 32 bytes, while 61
    // 00 requests the full 256.
    if (answer.sw1 == 0x61) {
      collect(answer);
      answer = tag_->sendCommand(0x00, 0xC0, 0x00, 0x00, {}, answer.sw2 == 0 ? fullLength : answer.sw2);
    } else if (answer.sw1 == 0x91 && answer.sw2 == 0x00) {
      // The key is still working. The count covers the whole send(): 300 polls go out, and one
      // more such answer ends in a time-out.
      if (++polls > pollLimit) throw HardwareKeyError::timeout();
      if (isCancelled_()) throw HardwareKeyError::cancelled();
      answer = tag_->sendCommand(0x80, 0x11, 0x00, 0x00, {}, fullLength);
    } else if (isSuccess(answer)) {
      // The closing answer can carry data too, the last part or the whole reply.
      collect(answer);
      return response;
    } else {
      throw statusError(answer);
    }
  }
}

}  // namespace cvl
