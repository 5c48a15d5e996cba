#include "CVLSSH/Connection/KeyServices.h"

#include <cstdint>

#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl::KeyServices {

namespace {

// Reads one SSH string at `offset`; nothing when its length runs past the blob or `cap`.
std::optional<ByteView> readString(ByteView blob, std::size_t& offset, std::size_t cap) {
  if (blob.size() - offset < 4) return std::nullopt;
  const std::uint32_t length = (std::uint32_t{blob[offset]} << 24) | (std::uint32_t{blob[offset + 1]} << 16) |
                               (std::uint32_t{blob[offset + 2]} << 8) | std::uint32_t{blob[offset + 3]};
  offset += 4;
  if (length > cap || length > blob.size() - offset) return std::nullopt;
  ByteView value = blob.subspan(offset, length);
  offset += length;
  return value;
}

}  // namespace

std::optional<SSHError> checkPrivateKey(const SecretBytes&, const std::optional<SecretBytes>&) {
  return std::nullopt;
}

SSHError privateKeyUseFailure(const SecretBytes&, const std::string& lastErrorMessage) {
  return SSHError::keyUnreadable(lastErrorMessage);
}

std::optional<std::string> keyBlobAlgorithmName(ByteView blob) {
  std::size_t offset = 0;
  auto name = readString(blob, offset, 64);
  if (!name || name->empty()) return std::nullopt;
  return stringFromBytes(*name);
}

Bytes externalSignatureBytes(ByteView blob) {
  std::size_t offset = 0;
  auto name = readString(blob, offset, 64);
  if (!name) throw HardwareKeyError::invalidData("signature blob");
  if (stringFromBytes(*name).starts_with("sk-")) return Bytes(blob.begin() + offset, blob.end());
  auto signature = readString(blob, offset, 16 * 1024 * 1024);
  if (!signature) throw HardwareKeyError::invalidData("signature blob");
  if (offset != blob.size()) throw HardwareKeyError::invalidData("trailing signature bytes");
  return Bytes(signature->begin(), signature->end());
}

}  // namespace cvl::KeyServices
