/*
 * Reads wire data by moving one offset forward over the copied bytes. Bounds checks subtract the
 * offset from the size instead of adding to it, so a huge length prefix cannot overflow the test.
 */
#include "CVLCore/Trust/CertificateReader.h"

#include "CVLBase/Text/Text.h"
#include "CVLCore/Trust/SSHCertificateError.h"

namespace cvl {

std::uint32_t CertificateReader::readUInt32() {
  if (bytes_.size() - offset_ < 4) throw SSHCertificateError::invalidFormat("truncated");
  std::uint32_t value = 0;
  // The first byte ends up highest: 0, 0, 1, 2 gives 258.
  for (int i = 0; i < 4; ++i) value = (value << 8) | bytes_[offset_++];
  return value;
}

std::uint64_t CertificateReader::readUInt64() {
  std::uint64_t high = readUInt32();
  return (high << 32) | readUInt32();
}

Bytes CertificateReader::readString() {
  auto start = offset_;
  auto length = readUInt32();
  if (bytes_.size() - offset_ < length) {
    // Steps back over the length prefix, so a string cut short leaves the cursor where it was.
    offset_ = start;
    throw SSHCertificateError::invalidFormat("truncated");
  }
  Bytes value(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + length));
  offset_ += length;
  return value;
}

std::string CertificateReader::readText() {
  auto text = Text::decodeUTF8Strict(readString());
  if (!text) throw SSHCertificateError::invalidFormat("invalid text");
  return *text;
}

}  // namespace cvl
