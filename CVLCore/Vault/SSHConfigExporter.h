#pragma once

#include <map>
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

  // A line of a written host that was left out because ssh could not read its value.
  struct LeftOutLine {
    enum class Reason {
      // ssh refuses a keyword without a value.
      emptyValue,
      // A jump host's alias that ProxyJump would read as a user, a port or "none".
      unreadableJumpAlias
    };
    UUID hostID;
    std::string hostLabel;
    std::string keyword;
    Reason reason = Reason::emptyValue;
    bool operator==(const LeftOutLine&) const = default;
  };

  // A written host whose label could not serve as its alias.
  struct RenamedHost {
    UUID hostID;
    std::string hostLabel;
    std::string alias;
    bool operator==(const RenamedHost&) const = default;
  };

  struct Result {
    std::string text;
    std::vector<UUID> skippedHostIDs;
    std::vector<UUID> nonSSHHostIDs;
    std::vector<LeftOutLine> leftOutLines;
    std::vector<RenamedHost> renamedHosts;
    // The label of every host read, so that callers can name the hosts above.
    std::map<UUID, std::string> hostLabels;
    bool operator==(const Result&) const = default;
  };

  // What the configuration reads specially, and what ssh refuses in a host name given on its
  // command line. A leading "-" is dropped as well: ssh would read the name as an option.
  static constexpr std::string_view aliasRemovedCharacters = "#*?!,\"'\\=%$&;(){}<>|`";

  // One read access; only a failed read throws.
  static Result exportSSHConfig(const AppDatabase& database, Date exportTime);

  static bool containsQuoteOrControl(std::string_view text);
  static bool isWritableAddress(std::string_view text);
  // Only ASCII letters, digits and ". _ : - [ ]": nothing OpenSSH or a shell reading %h would
  // treat specially.
  static bool isWritableHostName(std::string_view text);
  // In double quotes, backslashes doubled, when ssh would otherwise split or change it: it
  // holds a blank, a quote or a backslash, or begins with "#" or "=". A value holding a double
  // quote or a control character is not writable; callers check that first.
  static std::string quotedValue(std::string_view text);
  // A name ProxyJump reads as a plain host name.
  static bool isReadableJumpAlias(std::string_view alias);
  static std::vector<HostGroup> groupChain(const SSHHost& host, const std::vector<HostGroup>& groups);
  static std::optional<std::string> proxyCommand(const SSHHost& host);
  static std::optional<std::string> forwardLine(const PortForwardRule& rule);
};

}  // namespace cvl
