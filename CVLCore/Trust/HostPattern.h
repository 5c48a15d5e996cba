#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// OpenSSH-style host pattern lists: comma-separated globs with "*" and "?", "!" negating.
namespace cvl::HostPattern {

inline constexpr std::size_t maxListBytes = 1024;

// The pattern matches the whole text, byte by byte and case-sensitively.
bool wildcardMatch(std::string_view text, std::string_view pattern);
// The list applies to the host (any case) on the port; on a port other than 22 the form
// "[host]:port" is a candidate besides the bare host. A matching negation decides at once.
bool matches(std::string_view list, std::string_view host, std::int64_t port);
// Printable ASCII without blanks, at most 1024 bytes, with at least one plain pattern.
bool isValidList(std::string_view list);

}  // namespace cvl::HostPattern
