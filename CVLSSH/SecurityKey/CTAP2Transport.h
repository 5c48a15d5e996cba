#pragma once

#include <cstdint>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// One way to carry CTAP2 commands to an authenticator.
class CTAP2Transport {
 public:
  virtual ~CTAP2Transport() = default;

  // One exchange: the command byte and its encoded parameters go out; the reply (status
  // byte, then the encoded response) comes back. Blocks the caller; throws HardwareKeyError.
  virtual Bytes send(std::uint8_t command, ByteView payload) = 0;
  // Ends the use of the transport and releases the key; called once, after the last exchange.
  virtual void close(bool success) = 0;
};

}  // namespace cvl
