#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/HostConnectionKind.h"
#include "CVLCore/Records/MoshSettings.h"
#include "CVLCore/Records/SerialSettings.h"
#include "CVLSSH/Serial/SerialLineConfig.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"

namespace cvl {

// The stored kind text read exactly (case-sensitive, untrimmed); none for any other text.
std::optional<HostConnectionKind> connectionKind(std::string_view text);

// Unknown parity and flow-control texts become none.
SerialLineConfig serialLineConfig(const SerialSettings& settings);

// A Telnet, serial or local session.
struct DirectPlan {
  UUID hostID;
  std::string label;
  HostConnectionKind kind = HostConnectionKind::telnet;
  // Telnet: host name; serial: device path; local: shell path, empty for the login shell.
  std::string address;
  std::int64_t port = 0;
  std::optional<SerialLineConfig> serial;
  std::optional<std::string> themeName;
  std::map<std::string, std::string> environment;

  bool operator==(const DirectPlan&) const = default;
};

// An SSH plan with the host's Mosh bootstrap settings.
struct MoshPlan {
  ConnectionPlan ssh;
  MoshSettings options;

  bool operator==(const MoshPlan&) const = default;
};

struct ConnectionTarget {
  struct SSH {
    ConnectionPlan plan;
    bool operator==(const SSH&) const = default;
  };
  struct Direct {
    DirectPlan plan;
    bool operator==(const Direct&) const = default;
  };
  struct Mosh {
    MoshPlan plan;
    bool operator==(const Mosh&) const = default;
  };

  std::variant<SSH, Direct, Mosh> value;

  HostConnectionKind kind() const;
  bool operator==(const ConnectionTarget&) const = default;
};

// A host whose connection kind does not fit the operation asked for.
class ConnectionKindError : public Error {
 public:
  enum class Case {
    requiresSSH,
    jumpHostNotSSH,
    notImplemented,
    unavailableOnThisDevice,
    unknownKind,
    missingSerialDevice
  };

  static ConnectionKindError requiresSSH(std::string label, std::string kind) {
    return {Case::requiresSSH, std::move(label), std::move(kind)};
  }
  static ConnectionKindError jumpHostNotSSH(std::string label) {
    return {Case::jumpHostNotSSH, std::move(label), {}};
  }
  static ConnectionKindError notImplemented(std::string kind) {
    return {Case::notImplemented, {}, std::move(kind)};
  }
  static ConnectionKindError unavailableOnThisDevice(std::string kind) {
    return {Case::unavailableOnThisDevice, {}, std::move(kind)};
  }
  static ConnectionKindError unknownKind(std::string kind) {
    return {Case::unknownKind, {}, std::move(kind)};
  }
  static ConnectionKindError missingSerialDevice() { return {Case::missingSerialDevice, {}, {}}; }

  Case errorCase() const { return case_; }
  // The host's display label (requiresSSH, jumpHostNotSSH).
  const std::string& label() const { return label_; }
  // The stored kind text (requiresSSH, notImplemented, unavailableOnThisDevice, unknownKind).
  const std::string& kind() const { return kind_; }

  bool operator==(const ConnectionKindError& other) const {
    return case_ == other.case_ && label_ == other.label_ && kind_ == other.kind_;
  }

  static const char* caseName(Case value);

 private:
  ConnectionKindError(Case value, std::string label, std::string kind)
      : Error(caseName(value)), case_(value), label_(std::move(label)), kind_(std::move(kind)) {}

  Case case_;
  std::string label_;
  std::string kind_;
};

}  // namespace cvl
