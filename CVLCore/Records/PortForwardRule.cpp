#include "CVLCore/Records/PortForwardRule.h"

#include <fmt/format.h>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

bool isPort(std::int64_t port, std::int64_t lowest) { return port >= lowest && port <= 65535; }

}  // namespace

PortForwardRule::PortForwardRule(UUID id, UUID hostID, PortForwardKind kind, std::string label,
                                 std::string bindAddress, std::int64_t bindPort,
                                 std::optional<std::string> destinationHost,
                                 std::optional<std::int64_t> destinationPort, bool autoStart, Date updatedAt,
                                 std::uint64_t version, std::optional<Date> deletedAt)
    : id(id),
      hostID(hostID),
      kind(rawValue(kind)),
      label(std::move(label)),
      bindAddress(std::move(bindAddress)),
      bindPort(bindPort),
      destinationHost(std::move(destinationHost)),
      destinationPort(destinationPort),
      autoStart(autoStart),
      updatedAt(updatedAt),
      version(version),
      deletedAt(deletedAt) {}

std::optional<PortForwardKind> PortForwardRule::forwardKind() const {
  return fromRawValue<PortForwardKind>(kind);
}

bool PortForwardRule::isValid() const {
  if (!isPort(bindPort, 0)) return false;
  if (bindAddress.empty() || bindAddress.size() > maxHostBytes) return false;
  if (label.size() > maxLabelBytes) return false;
  if (kind == "local" || kind == "remote") {
    if (!destinationHost || destinationHost->empty() || destinationHost->size() > maxHostBytes) return false;
    if (!destinationPort || !isPort(*destinationPort, 1)) return false;
  }
  return true;
}

std::string PortForwardRule::endpointText(std::string_view host, std::int64_t port) {
  if (host.find(':') != std::string_view::npos && !host.starts_with("["))
    return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::string PortForwardRule::summary() const {
  auto bind = endpointText(bindAddress, bindPort);
  auto destination = endpointText(destinationHost.value_or(""), destinationPort.value_or(0));
  if (kind == "local") return "L " + bind + " \u2192 " + destination;
  if (kind == "remote") return "R " + bind + " \u2192 " + destination;
  if (kind == "dynamic") return "D " + bind;
  return "? " + bind;
}

bool PortForwardRule::isLoopbackBind() const {
  auto address = Text::lowercased(bindAddress);
  return address == "localhost" || address == "::1" || address == "[::1]" || address.starts_with("127.");
}

bool PortForwardRule::sortsBefore(const PortForwardRule& a, const PortForwardRule& b) {
  if (int order = Text::localizedStandardCompare(a.label, b.label); order != 0) return order < 0;
  if (a.bindPort != b.bindPort) return a.bindPort < b.bindPort;
  return a.id.uuidString() < b.id.uuidString();
}

}  // namespace cvl
