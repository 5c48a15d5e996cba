#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/SecurityKey/CTAP2Transport.h"

namespace cvl {

// A connected contactless tag that takes ISO 7816-4 command APDUs.
class ISO7816Tag {
 public:
  struct Response {
    Bytes data;
    std::uint8_t sw1 = 0;
    std::uint8_t sw2 = 0;
  };

  virtual ~ISO7816Tag() = default;
  // `expectedLength` 256 asks for up to 256 bytes, -1 sends no Le. Throws on a
  // transmission failure.
  virtual Response sendCommand(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                               ByteView data, int expectedLength) = 0;
};

// CTAP2 over the FIDO NFC binding: command chaining, GET RESPONSE and status polling.
// Nothing creates one on this platform; a platform with an NFC reader supplies the tag.
class NFCCTAPTransport final : public CTAP2Transport {
 public:
  NFCCTAPTransport(std::shared_ptr<ISO7816Tag> tag, std::function<void(bool)> onClose,
                   std::function<bool()> isCancelled);

  // Selects the FIDO applet and checks that it speaks FIDO2; throws HardwareKeyError or
  // the tag's error.
  void selectApplet();
  Bytes send(std::uint8_t command, ByteView payload) override;
  void close(bool success) override { onClose_(success); }

 private:
  std::shared_ptr<ISO7816Tag> tag_;
  std::function<void(bool)> onClose_;
  std::function<bool()> isCancelled_;
};

}  // namespace cvl
