#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/PortForwardRule.h"

namespace cvl {

// Why a forwarding rule as typed cannot be stored.
class PortForwardDraftError : public Error {
 public:
  enum class Case { invalidBindPort, invalidBindAddress, missingDestination, invalidDestination, invalidDestinationPort };

  explicit PortForwardDraftError(Case value) : Error(caseName(value)), case_(value) {}

  Case errorCase() const { return case_; }
  bool operator==(const PortForwardDraftError& other) const { return case_ == other.case_; }

  static const char* caseName(Case value);

 private:
  Case case_;
};

// One forwarding rule as the user types it; numbers stay text until makeRule.
struct PortForwardDraft {
  std::optional<UUID> id;
  PortForwardKind kind = PortForwardKind::local;
  std::string label;
  std::string bindAddress = std::string(PortForwardRule::defaultBindAddress);
  std::string bindPort;
  std::string destinationHost;
  std::string destinationPort;
  bool autoStart = false;

  explicit PortForwardDraft(PortForwardKind kind = PortForwardKind::local) : kind(kind) {}
  explicit PortForwardDraft(const PortForwardRule& rule);

  // The listening address reaches beyond this device.
  bool exposesToNetwork() const;
  // Throws PortForwardDraftError at the first field that fails.
  PortForwardRule makeRule(const UUID& hostID, const std::optional<PortForwardRule>& existing) const;

  bool operator==(const PortForwardDraft&) const = default;
};

namespace PortForwardRules {

// Writes the rules of one host as a difference against the stored ones: unchanged rules are
// not written, rules left out are soft-deleted. Throws the database's error.
void save(std::vector<PortForwardRule> rules, const UUID& hostID, const AppDatabase& database);

}  // namespace PortForwardRules

}  // namespace cvl
