#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLUIModel/Connection/ConnectionPlan.h"

namespace cvl {

struct HostDraft;

// User name, host and port of a session to a host outside the library, parsed from a
// line typed into the command palette.
struct QuickConnectTarget {
  static constexpr std::int64_t defaultPort = 22;
  static constexpr std::size_t maxKeys = 3;

  std::string username;
  std::string host;
  std::int64_t port = defaultPort;

  bool operator==(const QuickConnectTarget&) const = default;

  // 'user@host', 'user@host:port', 'user@[v6]:port', 'ssh -p port user@host', 'ssh://user@host:port/'.
  static std::optional<QuickConnectTarget> parse(std::string_view text);
  std::string displayText() const;
  // A new library host on this target: label and address the host, port text empty for 22
  // (made in Hosts/HostDraft.cpp, beside the draft).
  HostDraft hostDraft() const;
  // "quick:user@host:port", never with brackets.
  std::string paletteID() const;
  static std::optional<QuickConnectTarget> fromPaletteID(std::string_view text);
  // The plan of a session on this target, offering at most maxKeys of the given keys.
  ConnectionPlan plan(const UUID& hostID, const std::vector<PlannedKey>& keys) const;

  static std::optional<std::int64_t> parsePort(std::string_view text);
  static bool isValidUsername(std::string_view text);
  static bool isValidHostname(std::string_view text);
  static bool isValidIPv6(std::string_view text);
  struct HostPort {
    std::string host;
    std::optional<std::int64_t> port;
  };
  static std::optional<HostPort> parseHostPort(std::string_view text);
};

void to_json(nlohmann::json& document, const QuickConnectTarget& target);
void from_json(const nlohmann::json& document, QuickConnectTarget& target);

}  // namespace cvl

template <>
struct std::hash<cvl::QuickConnectTarget> {
  std::size_t operator()(const cvl::QuickConnectTarget& value) const noexcept;
};
