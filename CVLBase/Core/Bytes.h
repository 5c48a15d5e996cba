/*
 * Gives raw bytes an owning type and a read-only view, with helpers that copy between them and
 * strings byte for byte, without checking any encoding.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline Bytes bytesFromString(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string stringFromBytes(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

inline void appendBytes(Bytes& to, ByteView more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace cvl
