#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHHost.h"

namespace cvl {

struct SSHConfigForward {
  PortForwardKind kind = PortForwardKind::local;
  std::string bindAddress;
  std::int64_t bindPort = 0;
  std::optional<std::string> destinationHost;
  std::optional<std::int64_t> destinationPort;

  bool operator==(const SSHConfigForward&) const = default;

  PortForwardRule makeRule(const UUID& hostID) const;
};

// One proposed host: a concrete alias of a Host line with the settings read for it.
struct SSHHostDraft {
  std::string alias;
  std::optional<std::string> hostName;
  std::optional<std::int64_t> port;
  std::optional<std::string> user;
  std::vector<std::string> identityFiles;
  // The empty text when the first ProxyJump was "none".
  std::optional<std::string> proxyJump;
  // The command of a ProxyCommand that takes effect (not "none", no ProxyJump before it), as
  // written; the library has no such route, so the import says that it leaves it out.
  std::optional<std::string> proxyCommand;
  // The line of the ProxyCommand that took effect, "none" included; 0 without one.
  std::int64_t proxyCommandLine = 0;
  std::vector<SSHConfigForward> forwards;
  std::optional<bool> forwardAgent;
  std::int64_t line = 0;

  bool operator==(const SSHHostDraft&) const = default;

  // hostName, else the alias.
  std::string effectiveAddress() const;
  // The host names ProxyJump names: user and port removed, a bracketed part kept whole.
  std::vector<std::string> proxyJumpHosts() const;
  std::vector<std::string> jumpAliases() const { return proxyJumpHosts(); }
  SSHHost makeHost(const std::optional<UUID>& groupID) const;
};

struct SSHConfigWarning {
  enum class Kind {
    includeSkipped,
    matchBlockSkipped,
    wildcardBlockIgnored,
    invalidValue,
    lineTooLong,
    unbalancedQuote,
    tooManyHosts,
    // A ProxyJump naming a host neither the file nor the library defines.
    unresolvedJumpHost,
    // A ProxyCommand, which the library cannot keep: the host would connect directly.
    proxyCommandIgnored
  };

  std::int64_t line = 0;
  Kind kind = Kind::invalidValue;
  std::string detail;

  bool operator==(const SSHConfigWarning&) const = default;
};

template <>
struct EnumRawValues<SSHConfigWarning::Kind> {
  using Kind = SSHConfigWarning::Kind;
  static constexpr std::array<std::pair<Kind, std::string_view>, 9> cases{{
      {Kind::includeSkipped, "includeSkipped"},
      {Kind::matchBlockSkipped, "matchBlockSkipped"},
      {Kind::wildcardBlockIgnored, "wildcardBlockIgnored"},
      {Kind::invalidValue, "invalidValue"},
      {Kind::lineTooLong, "lineTooLong"},
      {Kind::unbalancedQuote, "unbalancedQuote"},
      {Kind::tooManyHosts, "tooManyHosts"},
      {Kind::unresolvedJumpHost, "unresolvedJumpHost"},
      {Kind::proxyCommandIgnored, "proxyCommandIgnored"},
  }};
};

struct SSHConfigImportResult {
  std::vector<SSHHostDraft> hosts;
  std::vector<SSHConfigWarning> warnings;

  bool operator==(const SSHConfigImportResult&) const = default;
};

class SSHConfigParseError : public Error {
 public:
  enum class Case { inputTooLarge, binaryContent };

  static SSHConfigParseError inputTooLarge(std::int64_t limit) {
    return SSHConfigParseError(Case::inputTooLarge, limit,
                               "inputTooLarge(limit: " + std::to_string(limit) + ")");
  }
  static SSHConfigParseError binaryContent() {
    return SSHConfigParseError(Case::binaryContent, 0, "binaryContent");
  }

  Case errorCase() const { return case_; }
  std::int64_t limit() const { return limit_; }
  bool operator==(const SSHConfigParseError& other) const {
    return case_ == other.case_ && limit_ == other.limit_;
  }

 private:
  SSHConfigParseError(Case errorCase, std::int64_t limit, std::string description)
      : Error(std::move(description)), case_(errorCase), limit_(limit) {}
  Case case_;
  std::int64_t limit_;
};

// Reads OpenSSH client configuration text into host drafts. A pure function: it reads no
// file, follows no Include and never merges wildcard defaults or Match blocks into hosts.
class SSHConfigParser {
 public:
  SSHConfigParser() = delete;

  struct Limits {
    std::int64_t maxBytes = 1048576;
    std::int64_t maxLineLength = 4096;
    std::int64_t maxHosts = 2000;
    std::int64_t maxValueLength = 1024;

    static Limits standard() { return {}; }
    bool operator==(const Limits&) const = default;
  };

  static constexpr std::size_t maxIdentityFiles = 32;
  static constexpr std::size_t maxForwards = 32;
  static constexpr std::size_t maxNameCharacters = 255;

  static SSHConfigImportResult parseSSHConfig(std::string_view text, const Limits& limits);
  // The keywords of the lines after the Host or Match line of that number, up to the next Host
  // or Match line: what a skipped block holds. Each once, as first written.
  static std::vector<std::string> blockKeywords(std::string_view text, std::int64_t line);
};

}  // namespace cvl
