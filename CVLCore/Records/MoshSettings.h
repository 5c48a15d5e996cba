#pragma once

#include <optional>
#include <string>

namespace cvl {

// Where a host's mosh server lives and which UDP ports it may use.
struct MoshSettings {
  std::optional<std::string> serverPath;
  std::optional<std::string> portRange;

  static constexpr std::size_t maxServerPathBytes = 1024;
  static constexpr std::size_t maxPortRangeBytes = 32;

  bool isValid() const;
  // Each field absent or empty.
  bool isEmpty() const;

  bool operator==(const MoshSettings&) const = default;
};

template <class V>
void fields(V& v, MoshSettings& r) {
  v("serverPath", r.serverPath);
  v("portRange", r.portRange);
}

}  // namespace cvl
