#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cvl {

class UUID {
 public:
  using Storage = std::array<std::uint8_t, 16>;

  // A random version-4 UUID from the system's CSPRNG.
  UUID();
  explicit UUID(const Storage& bytes) : bytes_(bytes) {}

  // Accepts the 8-4-4-4-12 hex form in either case.
  static std::optional<UUID> fromString(std::string_view text);

  // Upper-case 8-4-4-4-12 text.
  std::string uuidString() const;
  const Storage& bytes() const { return bytes_; }

  auto operator<=>(const UUID&) const = default;
  bool operator==(const UUID&) const = default;

 private:
  Storage bytes_;
};

}  // namespace cvl

template <>
struct std::hash<cvl::UUID> {
  std::size_t operator()(const cvl::UUID& id) const noexcept;
};
