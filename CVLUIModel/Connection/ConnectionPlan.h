#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLSSH/Transport/SSHConnectionOptions.h"
#include "CVLSSH/Transport/SSHEndpoint.h"
#include "CVLSSH/Transport/SSHRoute.h"

namespace cvl {

// One private key made ready for a connection. The key text stays in secret memory.
struct PlannedKey {
  UUID keyID;
  std::string name;
  SecretBytes pem;
  bool hasPassphrase = false;
  std::optional<std::string> certificate;
  SSHKeyStorage storage = SSHKeyStorage::software;
  std::string publicKey;

  bool operator==(const PlannedKey&) const = default;
};

// A key the host names that is not on this computer: a TPM or device-only key of another
// computer. Like a key file that is gone, it is left out and the host's other ways in are tried.
struct KeyElsewhere {
  UUID keyID;
  // The key's name where its record is here; empty where only the other computer knows it.
  std::string name;

  bool operator==(const KeyElsewhere&) const = default;
};

// Everything the connect flow needs to reach one SSH host, read in one pass before connecting.
struct ConnectionPlan {
  UUID hostID;
  std::string label;
  SSHEndpoint endpoint;
  std::optional<std::string> themeName;
  std::vector<PlannedKey> keys;
  std::vector<SecretBytes> storedPasswords;
  SSHConnectionOptions options;
  std::vector<ConnectionPlan> jumpHosts;
  std::optional<SSHProxy> proxy;
  bool agentForwarding = false;
  std::vector<PlannedKey> agentKeys;
  std::vector<KeyElsewhere> keysElsewhere;

  bool operator==(const ConnectionPlan&) const = default;
};

// The errors of planning and connecting; each names what the user has to fix.
class ConnectFlowError : public Error {
 public:
  enum class Case {
    missingKey,
    missingJumpHost,
    jumpHostCycle,
    jumpHostMissingUsername,
    hostNotFound,
    missingUsername,
    cancelled,
    tooManyJumpHosts,
    keyOnAnotherComputer,
  };

  static constexpr int maxJumpHosts = 8;

  static ConnectFlowError missingKey(std::string name) { return {Case::missingKey, std::move(name), {}}; }
  static ConnectFlowError missingJumpHost(std::string referencedBy) {
    return {Case::missingJumpHost, std::move(referencedBy), {}};
  }
  static ConnectFlowError jumpHostCycle(std::vector<std::string> labels) {
    return {Case::jumpHostCycle, {}, std::move(labels)};
  }
  static ConnectFlowError jumpHostMissingUsername(std::string label) {
    return {Case::jumpHostMissingUsername, std::move(label), {}};
  }
  static ConnectFlowError hostNotFound() { return {Case::hostNotFound, {}, {}}; }
  static ConnectFlowError missingUsername() { return {Case::missingUsername, {}, {}}; }
  static ConnectFlowError cancelled() { return {Case::cancelled, {}, {}}; }
  static ConnectFlowError tooManyJumpHosts() { return {Case::tooManyJumpHosts, {}, {}}; }
  // The server took none of the host's other ways in, and its key is on another computer; the
  // name is the key's when known here, the label the host's.
  static ConnectFlowError keyOnAnotherComputer(std::string name, std::string hostLabel) {
    return {Case::keyOnAnotherComputer, std::move(name), {std::move(hostLabel)}};
  }

  Case errorCase() const { return case_; }
  // The key name, the referring host's label or the jump host's label.
  const std::string& name() const { return name_; }
  // The hosts along a loop, the repeated one last; the host of a key on another computer.
  const std::vector<std::string>& labels() const { return labels_; }

  bool operator==(const ConnectFlowError& other) const {
    return case_ == other.case_ && name_ == other.name_ && labels_ == other.labels_;
  }

  static const char* caseName(Case value);

 private:
  ConnectFlowError(Case value, std::string name, std::vector<std::string> labels)
      : Error(caseName(value)), case_(value), name_(std::move(name)), labels_(std::move(labels)) {}

  Case case_;
  std::string name_;
  std::vector<std::string> labels_;
};

}  // namespace cvl
