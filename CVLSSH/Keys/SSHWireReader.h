#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Bounds-checked reader of SSH wire types (RFC 4251) over borrowed bytes, which must outlive
// it. Every read throws SSHKeyError::invalidFormat on failure; a failed readUInt32 or readBytes
// leaves the position unchanged. Copies advance independently.
class SSHWireReader {
 public:
  // The longest string any field may declare.
  static constexpr std::uint32_t fieldLimit = 16777216;

  explicit SSHWireReader(ByteView bytes) : bytes_(bytes) {}
  // The bytes must outlive the reader, so a temporary buffer is refused.
  explicit SSHWireReader(Bytes&&) = delete;

  std::uint32_t readUInt32();
  std::uint8_t readByte();
  // `count` bytes ("truncated data" when fewer remain or the count is negative).
  ByteView readBytes(std::int64_t count);
  // A string's contents ("field too long" above fieldLimit).
  ByteView readString();
  // A string's contents as UTF-8 text ("invalid text" otherwise).
  std::string readText();

  std::int64_t position() const { return static_cast<std::int64_t>(position_); }
  bool isAtEnd() const { return position_ == bytes_.size(); }
  ByteView remaining() const { return bytes_.subspan(position_); }

 private:
  ByteView bytes_;
  std::size_t position_ = 0;
};

}  // namespace cvl
