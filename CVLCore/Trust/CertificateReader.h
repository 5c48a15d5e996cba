#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A cursor over a private copy of SSH wire data: big-endian integers and length-prefixed
// strings. A read that runs past the end throws SSHCertificateError::invalidFormat("truncated").
class CertificateReader {
 public:
  static CertificateReader make(ByteView bytes) { return CertificateReader(bytes); }

  std::uint32_t readUInt32();
  // Two 32-bit words, high word first.
  std::uint64_t readUInt64();
  Bytes readString();
  // A string that must be UTF-8, else invalidFormat("invalid text").
  std::string readText();

  std::size_t offset() const { return offset_; }
  bool atEnd() const { return offset_ == bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  explicit CertificateReader(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  Bytes bytes_;
  std::size_t offset_ = 0;
};

}  // namespace cvl
