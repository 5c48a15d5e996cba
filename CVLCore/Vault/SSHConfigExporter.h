#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"

namespace cvl {

// Writes the SSH hosts of the library as OpenSSH client configuration, with the values each
// host connects with. No secret is written.
class SSHConfigExporter {
 public:
  SSHConfigExporter() = delete;

  struct Result {
    std::string text;
    std::vector<UUID> skippedHostIDs;
    std::vector<UUID> nonSSHHostIDs;
    bool operator==(const Result&) const = default;
  };

  static constexpr std::string_view aliasRemovedCharacters = "#*?!,\"'\\=%";

  // One read access; only a failed read throws.
  static Result exportSSHConfig(const AppDatabase& database, Date exportTime);

  static bool containsQuoteOrControl(std::string_view text);
  static bool isWritableAddress(std::string_view text);
  // Only ASCII letters, digits and ". _ : - [ ]": nothing OpenSSH or a shell reading %h would
  // treat specially.
  static bool isWritableHostName(std::string_view text);
  static std::string quotedValue(std::string_view text);
  static std::vector<HostGroup> groupChain(const SSHHost& host, const std::vector<HostGroup>& groups);
  static std::optional<std::string> proxyCommand(const SSHHost& host);
  static std::optional<std::string> forwardLine(const PortForwardRule& rule);
};

}  // namespace cvl
