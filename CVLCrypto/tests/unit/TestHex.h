/*
 * Decodes spaced hex into bytes and copies secrets out into ordinary bytes, so that tests can
 * compare both with plain equality.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// Hex test vectors, spaces allowed for readability.
inline Bytes hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  auto bytes = hexDecode(compact);
  // A mistyped vector stops the test here instead of failing a later comparison.
  if (!bytes) throw std::invalid_argument("bad hex in test vector");
  return *bytes;
}

inline Bytes plain(const SecretBytes& secret) { return Bytes(secret.view().begin(), secret.view().end()); }

}  // namespace cvl
