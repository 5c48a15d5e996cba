#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// FIPS 180-4 hashes (SHA-1 only for legacy "ssh-rsa" signatures).
enum class DigestAlgorithm { sha1, sha256, sha384, sha512 };

std::size_t digestLength(DigestAlgorithm algorithm);

Bytes digest(DigestAlgorithm algorithm, ByteView data);
inline Bytes sha256(ByteView data) { return digest(DigestAlgorithm::sha256, data); }
inline Bytes sha384(ByteView data) { return digest(DigestAlgorithm::sha384, data); }
inline Bytes sha512(ByteView data) { return digest(DigestAlgorithm::sha512, data); }

// "SHA256:" and the unpadded base64 of the key blob's SHA-256, as OpenSSH prints fingerprints.
std::string sha256Fingerprint(ByteView keyBlob);

// Incremental hashing over data that arrives in parts.
class DigestContext {
 public:
  explicit DigestContext(DigestAlgorithm algorithm);
  DigestContext(DigestContext&&) noexcept;
  DigestContext& operator=(DigestContext&&) noexcept;
  ~DigestContext();

  void update(ByteView data);
  // The digest of everything given so far; the context starts over afterwards.
  Bytes finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cvl
