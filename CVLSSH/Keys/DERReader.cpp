/*
 * Steps through DER elements of an expected tag, returning views into the borrowed bytes and
 * advancing only once an element has passed its checks.
 */
#include "CVLSSH/Keys/DERReader.h"

#include "CVLSSH/Keys/SSHKeyError.h"

namespace cvl {

ByteView DERReader::readElement(std::uint8_t tag) {
  const auto bad = [] { return SSHKeyError::invalidFormat("bad DER"); };
  std::size_t at = position_;
  if (bytes_.size() - at < 2 || bytes_[at] != tag) throw bad();
  const std::uint8_t first = bytes_[at + 1];
  at += 2;
  std::uint64_t length = first;
  // The low seven bits count the length bytes that follow: 82 01 00 means 256.
  if (first >= 0x80) {
    const std::size_t count = first & 0x7f;
    if (count < 1 || count > 4 || bytes_.size() - at < count) throw bad();
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes_[at + i];
    at += count;
  }
  // Comparing with what is left avoids a sum that could overflow.
  if (length > bytes_.size() - at) throw bad();
  position_ = at + static_cast<std::size_t>(length);
  return bytes_.subspan(at, static_cast<std::size_t>(length));
}

}  // namespace cvl
