/*
 * Builds an OpenSSH client configuration from the hosts, groups, identities and forwarding rules
 * in the database. exportSSHConfig loads everything in one read, gives every SSH host that can
 * have one a unique alias, and only then writes the Host blocks, because a ProxyJump line may name
 * a host further down. The helpers decide whether a value can be written and how it is quoted, and
 * return nullopt or false when it cannot. What was skipped, renamed or left out for an unreadable
 * value is listed in the Result beside the text.
 */
#include "CVLCore/Vault/SSHConfigExporter.h"

#include <algorithm>
#include <map>
#include <set>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

bool hasWhitespace(std::string_view text) {
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace)) return true;
  }
  return false;
}

// Spelled out as ranges because std::isalnum depends on the locale and is undefined for negative
// char values.
bool isASCIIAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Empty text passes, so callers test for emptiness themselves.
bool onlyHostCharacters(std::string_view text) {
  for (char c : text) {
    if (!isASCIIAlphanumeric(c) && std::string_view(".-_:[]").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// White space becomes "-", reserved characters vanish, and leading dashes are cut: "Web (prod) #1"
// gives "Web-prod-1". An empty result means that no alias can be made from this text.
std::string sanitisedAlias(std::string_view text) {
  std::string alias;
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace)) {
      // Scalars from 0x80 up are kept without the lookup, since the cast to char would cut them
      // down to an unrelated byte.
      alias += '-';
    } else if (scalar >= 0x80 || SSHConfigExporter::aliasRemovedCharacters.find(static_cast<char>(scalar)) ==
                                     std::string_view::npos) {
      Text::appendScalar(alias, scalar);
    }
  }
  alias.erase(0, std::min(alias.find_first_not_of('-'), alias.size()));
  // Double quotes are already gone, so a control character decides here. Tabs and line breaks
  // count as white space and have become dashes.
  if (SSHConfigExporter::containsQuoteOrControl(alias)) return {};
  return alias;
}

// Falls back to the address when nothing usable is left of the label, for example when it is empty
// or "###".
std::optional<std::string> aliasCandidate(const SSHHost& host) {
  for (const std::string* text : {&host.label, &host.address}) {
    std::string candidate = sanitisedAlias(*text);
    if (!candidate.empty()) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool SSHConfigExporter::containsQuoteOrControl(std::string_view text) {
  for (char32_t scalar : Text::scalars(text)) {
    if (scalar == U'"' || Text::hasProperty(scalar, Text::ScalarProperty::control)) return true;
  }
  return false;
}

bool SSHConfigExporter::isWritableAddress(std::string_view text) {
  // ssh expands percent tokens in some values, so an address holding "%" could change its meaning.
  return !text.empty() && !containsQuoteOrControl(text) && !hasWhitespace(text) &&
         text.find('%') == std::string_view::npos;
}

bool SSHConfigExporter::isWritableHostName(std::string_view text) {
  return !text.empty() && onlyHostCharacters(text);
}

std::string SSHConfigExporter::quotedValue(std::string_view text) {
  // Empty text is not plain either and comes out as a pair of quotes. Backslashes are doubled only
  // in the quoted form, because a backslash alone already forces quoting.
  const bool plain = !text.empty() && text.front() != '#' && text.front() != '=' && !hasWhitespace(text) &&
                     text.find_first_of("'\"\\") == std::string_view::npos;
  if (plain) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool SSHConfigExporter::isReadableJumpAlias(std::string_view alias) {
  // Aliases are joined with commas and written without quotes, so one that quotedValue would alter
  // cannot be used.
  return !alias.empty() && quotedValue(alias) == alias && !containsQuoteOrControl(alias) &&
         alias.find_first_of("@:[],%") == std::string_view::npos && Text::lowercased(alias) != "none" &&
         !Text::hasPrefix(Text::lowercased(alias), "ssh://");
}

// Lists the host's own group first, then its parent, and so on outwards. A group id that is not in
// the list ends the chain.
std::vector<HostGroup> SSHConfigExporter::groupChain(const SSHHost& host,
                                                     const std::vector<HostGroup>& groups) {
  std::map<UUID, const HostGroup*> byID;
  for (const HostGroup& group : groups) byID.emplace(group.id, &group);
  std::vector<HostGroup> chain;
  std::optional<UUID> next = host.groupID;
  // The length limit also ends the walk when parent ids form a loop.
  while (next && chain.size() < HostGroup::maxChainLength) {
    const auto found = byID.find(*next);
    if (found == byID.end()) break;
    chain.push_back(*found->second);
    next = found->second->parentID;
  }
  return chain;
}

// Gives a command only for an http or socks5 proxy with a host, a port and no user name; nc calls
// these protocols "connect" and "5".
std::optional<std::string> SSHConfigExporter::proxyCommand(const SSHHost& host) {
  if (!host.proxyType || (*host.proxyType != "http" && *host.proxyType != "socks5")) return std::nullopt;
  if (!host.proxyHost || host.proxyHost->empty() || !host.proxyPort || host.proxyUsername)
    return std::nullopt;
  // ssh hands the command to a shell, so the proxy host is held to plain host characters on top of
  // the address test.
  if (!isWritableAddress(*host.proxyHost) || !onlyHostCharacters(*host.proxyHost)) return std::nullopt;
  return "ProxyCommand nc -X " + std::string(*host.proxyType == "http" ? "connect" : "5") + " -x " +
         PortForwardRule::endpointText(*host.proxyHost, *host.proxyPort) + " %h %p";
}

std::optional<std::string> SSHConfigExporter::forwardLine(const PortForwardRule& rule) {
  if (!rule.isValid() || !isWritableAddress(rule.bindAddress)) return std::nullopt;
  const std::string bind = PortForwardRule::endpointText(rule.bindAddress, rule.bindPort);
  // A dynamic forward has only a listening end, so it returns before the destination is required.
  if (rule.kind == "dynamic") return "DynamicForward " + quotedValue(bind);
  if (rule.kind != "local" && rule.kind != "remote") return std::nullopt;
  if (!rule.destinationHost || !rule.destinationPort || !isWritableAddress(*rule.destinationHost))
    return std::nullopt;
  return std::string(rule.kind == "local" ? "LocalForward " : "RemoteForward ") + quotedValue(bind) + " " +
         quotedValue(PortForwardRule::endpointText(*rule.destinationHost, *rule.destinationPort));
}

SSHConfigExporter::Result SSHConfigExporter::exportSSHConfig(const AppDatabase& database, Date exportTime) {
  struct Library {
    std::vector<SSHHost> hosts;
    std::vector<HostGroup> groups;
    std::vector<Identity> identities;
    std::vector<PortForwardRule> rules;
  };
  // Copies all four lists in a single read, so the work below runs on local data and its pointers
  // into library stay valid to the end of the function.
  const Library library = database.writer().read([](Database& db) {
    Library read;
    auto hosts = AppDatabase::liveRecords<SSHHost>();
    // This order also settles who keeps a contested alias: the host that comes first gets it
    // without a suffix.
    hosts.sql += " ORDER BY label";
    read.hosts = hosts.fetchAll(db);
    read.groups = AppDatabase::liveRecords<HostGroup>().fetchAll(db);
    read.identities = AppDatabase::liveRecords<Identity>().fetchAll(db);
    auto rules = AppDatabase::liveRecords<PortForwardRule>();
    rules.sql += " ORDER BY label, bindPort";
    read.rules = rules.fetchAll(db);
    return read;
  });

  Result result;
  std::vector<const SSHHost*> sshHosts;
  for (const SSHHost& host : library.hosts) {
    result.hostLabels.emplace(host.id, host.label);
    if (host.connectionKind == "ssh") {
      sshHosts.push_back(&host);
    } else {
      result.nonSSHHostIDs.push_back(host.id);
    }
  }
  std::map<UUID, const Identity*> identities;
  for (const Identity& identity : library.identities) identities.emplace(identity.id, &identity);
  std::map<UUID, std::vector<const PortForwardRule*>> rulesByHost;
  for (const PortForwardRule& rule : library.rules) rulesByHost[rule.hostID].push_back(&rule);

  // Complete before any block is written. A host without an entry here is skipped later and cannot
  // be named as a jump host.
  std::map<UUID, std::string> aliases;
  std::set<std::string> taken;
  for (const SSHHost* host : sshHosts) {
    const auto candidate = aliasCandidate(*host);
    if (!candidate) continue;
    std::string alias = *candidate;
    // Names are compared in lower case, but their spelling is kept. "Web", "web" and "WEB", met in
    // this order, become "Web", "web-2" and "WEB-3".
    for (int suffix = 2; taken.contains(Text::lowercased(alias)); ++suffix) {
      alias = *candidate + "-" + std::to_string(suffix);
    }
    taken.insert(Text::lowercased(alias));
    aliases.emplace(host->id, alias);
  }

  result.text = "# Exported by CorvelSSH on " + DateCoding::internetDateTime(exportTime) +
                ".\n# Passwords and private keys are not included.\n";
  for (const SSHHost* host : sshHosts) {
    const EffectiveHostSettings effective =
        EffectiveHostSettings::resolve(*host, groupChain(*host, library.groups));
    std::optional<std::string> user = effective.username;
    // The identity supplies the user name only when the resolved settings have none. An identity
    // missing from the live records leaves the user unset, and no User line follows.
    if (!user && effective.identityID) {
      if (const auto found = identities.find(*effective.identityID); found != identities.end()) {
        user = found->second->username;
      }
    }
    // Decided before anything is appended, so a skipped host leaves no partial block in the text.
    const auto alias = aliases.find(host->id);
    // The address reaches HostName and, through %h, any ProxyCommand: only plain host characters.
    if (alias == aliases.end() || !isWritableHostName(effective.address) ||
        (user && containsQuoteOrControl(*user))) {
      result.skippedHostIDs.push_back(host->id);
      continue;
    }
    std::string& text = result.text;
    if (alias->second != host->label) result.renamedHosts.push_back({host->id, host->label, alias->second});
    text += "\nHost " + alias->second + "\n    HostName " + effective.address + "\n";
    // 22 is the port ssh uses by default, so the line would add nothing.
    if (effective.port != 22) text += "    Port " + std::to_string(effective.port) + "\n";
    const auto leaveOut = [&](std::string keyword, LeftOutLine::Reason reason) {
      result.leftOutLines.push_back({host->id, host->label, std::move(keyword), reason});
    };
    if (user && user->empty()) {
      leaveOut("User", LeftOutLine::Reason::emptyValue);
    } else if (user) {
      text += "    User " + quotedValue(*user) + "\n";
    }
    // Jump hosts take precedence; the proxy is considered only when there are none.
    if (effective.jumpHostIDs.empty()) {
      if (const auto command = proxyCommand(*host)) text += "    " + *command + "\n";
    } else {
      std::string jumps;
      bool writable = true;
      bool readable = true;
      for (const UUID& id : effective.jumpHostIDs) {
        const auto jump = aliases.find(id);
        // The list is written whole or not at all, because a shortened one would describe a
        // different route. A host that names itself or a host without an alias ends the loop.
        if (id == host->id || jump == aliases.end()) {
          writable = false;
          break;
        }
        readable = readable && isReadableJumpAlias(jump->second);
        jumps += (jumps.empty() ? "" : ",") + jump->second;
      }
      if (writable && !readable) {
        leaveOut("ProxyJump", LeftOutLine::Reason::unreadableJumpAlias);
      } else if (writable) {
        text += "    ProxyJump " + jumps + "\n";
      }
    }
    if (host->agentForwarding) text += "    ForwardAgent yes\n";
    if (const auto rules = rulesByHost.find(host->id); rules != rulesByHost.end()) {
      for (const PortForwardRule* rule : rules->second) {
        if (const auto line = forwardLine(*rule)) text += "    " + *line + "\n";
      }
    }
  }
  return result;
}

}  // namespace cvl
