#include "CVLUIModel/Hosts/PortForwardDraft.h"

#include <map>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Hosts/DraftText.h"

namespace cvl {

namespace {

std::optional<std::int64_t> numberInRange(std::string_view text, std::int64_t lowest) {
  auto number = Text::decimalInteger(text);
  if (!number || *number < lowest || *number > 65535) return std::nullopt;
  return number;
}

}  // namespace

const char* PortForwardDraftError::caseName(Case value) {
  switch (value) {
    case Case::invalidBindPort:
      return "invalidBindPort";
    case Case::invalidBindAddress:
      return "invalidBindAddress";
    case Case::missingDestination:
      return "missingDestination";
    case Case::invalidDestination:
      return "invalidDestination";
    case Case::invalidDestinationPort:
      return "invalidDestinationPort";
  }
  return "unknown";
}

PortForwardDraft::PortForwardDraft(const PortForwardRule& rule)
    : id(rule.id),
      kind(rule.forwardKind().value_or(PortForwardKind::local)),
      label(rule.label),
      bindAddress(rule.bindAddress),
      bindPort(std::to_string(rule.bindPort)),
      destinationHost(DraftText::orEmpty(rule.destinationHost)),
      destinationPort(DraftText::numberText(rule.destinationPort)),
      autoStart(rule.autoStart) {}

bool PortForwardDraft::exposesToNetwork() const {
  PortForwardRule probe;
  probe.bindAddress = DraftText::spaceTrimmed(bindAddress);
  return !probe.bindAddress.empty() && !probe.isLoopbackBind();
}

PortForwardRule PortForwardDraft::makeRule(const UUID& hostID, const std::optional<PortForwardRule>& existing) const {
  using Case = PortForwardDraftError::Case;
  auto address = DraftText::trimmed(bindAddress);
  if (DraftText::isUnusableAddress(address)) throw PortForwardDraftError(Case::invalidBindAddress);
  auto listenPort = numberInRange(DraftText::spaceTrimmed(bindPort), 0);
  if (!listenPort) throw PortForwardDraftError(Case::invalidBindPort);

  PortForwardRule rule;
  if (existing) {
    rule = *existing;
  } else {
    rule.id = id.value_or(UUID());
    rule.version = 0;
    rule.updatedAt = Date::clock::now();
    rule.deletedAt.reset();
  }
  rule.hostID = hostID;
  rule.kind = std::string(rawValue(kind));
  rule.label = DraftText::trimmed(label);
  rule.bindAddress = address;
  rule.bindPort = *listenPort;
  rule.autoStart = autoStart;
  if (kind == PortForwardKind::dynamic) {
    rule.destinationHost.reset();
    rule.destinationPort.reset();
    return rule;
  }
  auto destination = DraftText::trimmed(destinationHost);
  auto destinationPortText = DraftText::spaceTrimmed(destinationPort);
  if (destination.empty() || destinationPortText.empty()) throw PortForwardDraftError(Case::missingDestination);
  if (DraftText::isUnusableAddress(destination)) throw PortForwardDraftError(Case::invalidDestination);
  auto port = numberInRange(destinationPortText, 1);
  if (!port) throw PortForwardDraftError(Case::invalidDestinationPort);
  rule.destinationHost = destination;
  rule.destinationPort = *port;
  return rule;
}

namespace PortForwardRules {

void save(std::vector<PortForwardRule> rules, const UUID& hostID, const AppDatabase& database) {
  const auto stored = database.portForwardRules(hostID);
  std::map<UUID, const PortForwardRule*> storedByID;
  for (const auto& rule : stored) storedByID.emplace(rule.id, &rule);
  std::set<UUID> kept;
  for (auto& rule : rules) {
    rule.hostID = hostID;
    kept.insert(rule.id);
    auto match = storedByID.find(rule.id);
    if (match != storedByID.end() && *match->second == rule) continue;
    database.saveRecord(rule, Date::clock::now());
  }
  for (const auto& rule : stored) {
    if (!kept.contains(rule.id)) database.softDeleteRecord<PortForwardRule>(rule.id, Date::clock::now());
  }
}

}  // namespace PortForwardRules

}  // namespace cvl
