#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

enum class PortForwardKind { local, remote, dynamic };

template <>
struct EnumRawValues<PortForwardKind> {
  static constexpr std::array<std::pair<PortForwardKind, std::string_view>, 3> cases{{
      {PortForwardKind::local, "local"},
      {PortForwardKind::remote, "remote"},
      {PortForwardKind::dynamic, "dynamic"},
  }};
};

// A saved port forward of one host. The kind is kept as text so that unknown kinds survive.
struct PortForwardRule {
  static constexpr std::string_view databaseTableName = "portForward";
  static constexpr std::string_view defaultBindAddress = "127.0.0.1";
  static constexpr std::size_t maxHostBytes = 255;
  static constexpr std::size_t maxLabelBytes = 1024;

  UUID id;
  UUID hostID;
  std::string kind;
  std::string label;
  std::string bindAddress = std::string(defaultBindAddress);
  std::int64_t bindPort = 0;
  std::optional<std::string> destinationHost;
  std::optional<std::int64_t> destinationPort;
  bool autoStart = false;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  PortForwardRule() = default;
  PortForwardRule(UUID id, UUID hostID, PortForwardKind kind, std::string label, std::string bindAddress,
                  std::int64_t bindPort, std::optional<std::string> destinationHost,
                  std::optional<std::int64_t> destinationPort, bool autoStart, Date updatedAt,
                  std::uint64_t version, std::optional<Date> deletedAt);

  std::optional<PortForwardKind> forwardKind() const;
  bool isValid() const;
  // "L 127.0.0.1:15432 → dbserver:5432", "D [::1]:1080", "? …" for an unknown kind.
  std::string summary() const;
  // host:port, with an unbracketed IPv6 address put in brackets.
  static std::string endpointText(std::string_view host, std::int64_t port);
  bool isLoopbackBind() const;
  // The in-memory list order: labels by the localized standard comparison, then port, then id text.
  static bool sortsBefore(const PortForwardRule& a, const PortForwardRule& b);

  bool operator==(const PortForwardRule&) const = default;
};

template <class V>
void fields(V& v, PortForwardRule& r) {
  v("id", r.id);
  v("hostID", r.hostID);
  v("kind", r.kind);
  v("label", r.label, Defaulted{});
  v("bindAddress", r.bindAddress, Defaulted{});
  v("bindPort", r.bindPort);
  v("destinationHost", r.destinationHost);
  v("destinationPort", r.destinationPort);
  v("autoStart", r.autoStart, Defaulted{});
  syncFields(v, r);
}

}  // namespace cvl
