#pragma once

#include <memory>
#include <set>
#include <string>
#include <variant>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/HostRoute.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Secrets/SecretStore.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"

namespace cvl {

// A host's display label: its label, else its address; neither trimmed.
std::string displayLabel(const SSHHost& host);

// Secret bytes as UTF-8 text, ill-formed sequences replaced by U+FFFD.
SecretBytes decodedSecret(const SecretBytes& bytes);

// A stored key without passphrase as a planned key: its stored secret decoded as text.
PlannedKey passphraselessKey(const SSHKeyRecord& record, const SecretBytes& stored);

// Turns a saved host into what its connection needs, reading every record and secret in
// one pass. Writes nothing and caches nothing.
class ConnectionPlanner {
 public:
  static constexpr double keepaliveInterval = 30;
  static constexpr std::int64_t keepaliveMaxMissed = 3;
  static constexpr std::int64_t shellOutputBufferLimit = 4194304;
  static constexpr std::int64_t telnetPort = 23;

  ConnectionPlanner(AppDatabase database, std::shared_ptr<SecretStore> secrets)
      : database_(std::move(database)), secrets_(std::move(secrets)) {}

  ConnectionTarget target(const UUID& hostID) const;
  ConnectionPlan plan(const UUID& hostID) const;
  MoshPlan moshPlan(const UUID& hostID) const;

  // The options every hop made from a saved host or a quick-connect target gets.
  static SSHConnectionOptions hopOptions(bool allowLegacyAlgorithms);

 private:
  DirectPlan directPlan(const SSHHost& host, HostConnectionKind kind) const;
  ConnectionPlan hopPlan(const SSHHost& host, bool jump) const;
  // A key that is not on this computer comes back as such; one that is gone from it throws.
  std::variant<PlannedKey, KeyElsewhere> plannedKey(const UUID& keyID, const std::string& ownerName) const;
  std::vector<PlannedKey> forwardableKeys(const std::set<UUID>& leaveOut) const;
  std::optional<SSHProxy> proxy(const SSHHost& host) const;
  ConnectFlowError routeError(const HostRouteError& error) const;
  std::string hostName(const UUID& hostID) const;
  std::optional<SecretBytes> readSecret(const std::string& reference) const;

  AppDatabase database_;
  std::shared_ptr<SecretStore> secrets_;
};

}  // namespace cvl
