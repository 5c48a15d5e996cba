/*
 * Creates identifiers from random bytes or from hyphenated text, and turns them back into
 * upper-case text or a hash. Parsing accepts either letter case and does not check the version or
 * variant bits.
 */
#include "CVLBase/Core/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

namespace {

// Offsets of the hyphens in the 8-4-4-4-12 form.
constexpr std::size_t kHyphens[] = {8, 13, 18, 23};
constexpr std::size_t kTextLength = 36;

}  // namespace

// Straight from the kernel's generator: an identifier needs no more, and a start that draws
// identifiers does not load and seed OpenSSL's generator for them.
UUID::UUID() {
  std::size_t filled = 0;
  while (filled < bytes_.size()) {
    const auto got = getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
    // A signal may interrupt the call before any byte arrives, so it is retried; a short read just
    // continues from the filled part.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw Error("the system random generator failed");
    filled += static_cast<std::size_t>(got);
  }
  // Sets version 4 and the RFC variant, so 0xFF becomes 0x4F here and 0xBF in byte 8.
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  std::string digits;
  digits.reserve(32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next < std::size(kHyphens) && i == kHyphens[next]) {
      if (text[i] != '-') return std::nullopt;
      ++next;
    } else {
      digits += text[i];
    }
  }
  // The 32 characters left give 16 bytes; a misplaced hyphen fails here as a non-hex digit.
  std::optional<Bytes> bytes = hexDecode(digits);
  if (!bytes) return std::nullopt;
  Storage storage;
  std::memcpy(storage.data(), bytes->data(), storage.size());
  return UUID(storage);
}

std::string UUID::uuidString() const {
  std::string hex = hexEncode(bytes_, true);
  // The offsets refer to the finished text, so they must be inserted in ascending order.
  for (std::size_t at : kHyphens) hex.insert(at, 1, '-');
  return hex;
}

}  // namespace cvl

std::size_t std::hash<cvl::UUID>::operator()(const cvl::UUID& id) const noexcept {
  std::uint64_t high;
  std::uint64_t low;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  // Multiplying one half first keeps equal halves from cancelling to zero in the XOR.
  return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
