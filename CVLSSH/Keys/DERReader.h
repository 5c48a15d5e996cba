#pragma once

#include <cstddef>
#include <cstdint>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Minimal DER reader, as much as PKCS #1 needs, over borrowed bytes.
class DERReader {
 public:
  explicit DERReader(ByteView bytes) : bytes_(bytes) {}

  // The contents of the next element, which must carry `tag`; SSHKeyError::invalidFormat
  // "bad DER" otherwise. Long lengths of 1 to 4 bytes are read; minimal form is not required.
  ByteView readElement(std::uint8_t tag);
  bool isAtEnd() const { return position_ == bytes_.size(); }

 private:
  ByteView bytes_;
  std::size_t position_ = 0;
};

}  // namespace cvl
