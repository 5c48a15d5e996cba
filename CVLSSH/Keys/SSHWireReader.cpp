/*
 * Decodes SSH wire fields by moving one position through a borrowed buffer. The other reads are
 * built on readBytes, so its bounds check covers them all, and the views returned point into the
 * caller's bytes.
 */
#include "CVLSSH/Keys/SSHWireReader.h"

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

std::uint32_t SSHWireReader::readUInt32() {
  const ByteView word = readBytes(4);
  return (std::uint32_t{word[0]} << 24) | (std::uint32_t{word[1]} << 16) | (std::uint32_t{word[2]} << 8) |
         std::uint32_t{word[3]};
}

std::uint8_t SSHWireReader::readByte() { return readBytes(1)[0]; }

ByteView SSHWireReader::readBytes(std::int64_t count) {
  // Comparing with what remains avoids a sum that could overflow; position_ never passes the size.
  if (count < 0 || static_cast<std::uint64_t>(count) > bytes_.size() - position_) {
    throw SSHKeyError::invalidFormat("truncated data");
  }
  const ByteView out = bytes_.subspan(position_, static_cast<std::size_t>(count));
  position_ += static_cast<std::size_t>(count);
  return out;
}

ByteView SSHWireReader::readString() {
  // The length is consumed before it is judged, so a refused string leaves the position four bytes
  // on.
  const std::uint32_t length = readUInt32();
  if (length > fieldLimit) throw SSHKeyError::invalidFormat("field too long");
  return readBytes(length);
}

std::string SSHWireReader::readText() {
  const ByteView contents = readString();
  if (!Text::isValidUTF8(contents)) throw SSHKeyError::invalidFormat("invalid text");
  return stringFromBytes(contents);
}

}  // namespace cvl
