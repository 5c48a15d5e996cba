#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"

namespace cvl::test {

inline void putUInt32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
inline void putUInt64(Bytes& out, std::uint64_t value) {
  putUInt32(out, static_cast<std::uint32_t>(value >> 32));
  putUInt32(out, static_cast<std::uint32_t>(value));
}
inline void putString(Bytes& out, ByteView value) {
  putUInt32(out, static_cast<std::uint32_t>(value.size()));
  appendBytes(out, value);
}
inline void putString(Bytes& out, const std::string& value) { putString(out, bytesFromString(value)); }
inline Bytes sshString(const std::string& value) {
  Bytes out;
  putString(out, value);
  return out;
}

inline Bytes ed25519KeyBlob(const Ed25519PublicKey& key) {
  Bytes blob;
  putString(blob, std::string("ssh-ed25519"));
  putString(blob, key.raw());
  return blob;
}

// An Ed25519 user or host certificate for `subject`, signed by `ca`, field by field.
struct CertificateBuilder {
  Ed25519PrivateKey subject = Ed25519PrivateKey::generate();
  Ed25519PrivateKey ca = Ed25519PrivateKey::generate();
  std::string type = "ssh-ed25519-cert-v01@openssh.com";
  Bytes nonce = Bytes(32, 7);
  std::uint64_t serial = 42;
  std::uint32_t kind = 2;
  std::string keyID = "test certificate";
  std::vector<std::string> principals;
  std::uint64_t validAfter = 0;
  std::uint64_t validBefore = 0xFFFFFFFFFFFFFFFF;
  std::vector<std::pair<std::string, Bytes>> criticalOptions;
  std::vector<std::pair<std::string, Bytes>> extensions;
  std::string signatureAlgorithm = "ssh-ed25519";

  Bytes subjectBlob() const { return ed25519KeyBlob(subject.publicKey()); }
  Bytes caBlob() const { return ed25519KeyBlob(ca.publicKey()); }

  Bytes build() const {
    Bytes blob;
    putString(blob, type);
    putString(blob, nonce);
    putString(blob, subject.publicKey().raw());
    putUInt64(blob, serial);
    putUInt32(blob, kind);
    putString(blob, keyID);
    Bytes names;
    for (const auto& principal : principals) putString(names, principal);
    putString(blob, names);
    putUInt64(blob, validAfter);
    putUInt64(blob, validBefore);
    for (const auto* list : {&criticalOptions, &extensions}) {
      Bytes encoded;
      for (const auto& [name, data] : *list) {
        putString(encoded, name);
        putString(encoded, data);
      }
      putString(blob, encoded);
    }
    putString(blob, Bytes{});
    putString(blob, caBlob());
    Bytes signature;
    putString(signature, signatureAlgorithm);
    putString(signature, ca.sign(blob));
    putString(blob, signature);
    return blob;
  }

  std::string line(const std::string& comment = {}) const {
    auto text = type + " " + base64Encode(build());
    if (!comment.empty()) text += " " + comment;
    return text;
  }
};

}  // namespace cvl::test
