#pragma once

#include <optional>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The byte stream under a Telnet shell. Calls block their thread; failures are SSHError.
class TelnetByteStream {
 public:
  virtual ~TelnetByteStream() = default;

  // Hands every byte to the connection.
  virtual void send(ByteView bytes) = 0;
  // The next received bytes; an empty chunk when nothing arrived but the stream goes on;
  // nothing at the end of the stream or once it was closed.
  virtual std::optional<Bytes> receive() = 0;
  // Ends the connection; a receive or send in progress returns.
  virtual void close() = 0;
};

}  // namespace cvl
