#include "CVLCore/Vault/SSHConfigParser.h"

#include <chrono>
#include <unordered_map>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

using Kind = SSHConfigWarning::Kind;

bool hasControlCharacter(std::string_view text) {
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::hasProperty(scalar, Text::ScalarProperty::control)) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : " ") + parts[i];
  return out;
}

// Lines split at LF, VT, FF, CR, CR LF, NEL, U+2028 and U+2029; a final break adds no line.
std::vector<std::string_view> physicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t breakLength = 0;
    if (byte == '\n' || byte == 0x0B || byte == 0x0C) {
      breakLength = 1;
    } else if (byte == '\r') {
      breakLength = at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    } else if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
      breakLength = 2;
    } else if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
      breakLength = 3;
    }
    if (breakLength == 0) {
      ++at;
      continue;
    }
    lines.push_back(text.substr(start, at - start));
    at += breakLength;
    start = at;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The tokens of one line, or none when a quote is left open.
std::optional<std::vector<std::string>> tokens(std::string_view line) {
  std::vector<std::string> done;
  std::string current;
  bool started = false;
  bool quoted = false;
  bool separatorAllowed = true;
  const auto complete = [&] {
    if (started) done.push_back(current);
    current.clear();
    started = false;
  };
  const std::vector<std::string> characters = Text::characters(line);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::string& c = characters[i];
    if (quoted) {
      if (c == "\"") {
        quoted = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == "\"") {
      if (i + 1 == characters.size()) return std::nullopt;
      quoted = true;
      started = true;
    } else if (c == " " || c == "\t" || c == "\r") {
      complete();
    } else if (c == "=" && separatorAllowed && (done.empty() || (done.size() == 1 && !started))) {
      complete();
      separatorAllowed = false;
    } else if (c == "#" && !started) {
      break;
    } else {
      current += c;
      started = true;
    }
  }
  if (quoted) return std::nullopt;
  complete();
  return done;
}

// "%h" becomes the alias and "%%" one "%"; any other "%" stays as written.
std::string expandHostName(std::string_view value, std::string_view alias) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
      out += value[i + 1] == 'h' ? std::string(alias) : "%";
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

struct Endpoint {
  std::optional<std::string> host;
  std::int64_t port = 0;
};

std::optional<Endpoint> endpoint(std::string_view text, bool listening) {
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos &&
      (slash == 0 || text.find('/', slash + 1) != std::string_view::npos)) {
    return std::nullopt;
  }
  Endpoint out;
  std::string_view portText;
  const std::size_t close = text.find(']');
  if (!text.empty() && text[0] == '[' && close != std::string_view::npos) {
    out.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty() || rest[0] != ':') return std::nullopt;
    portText = rest.substr(1);
  } else {
    const std::size_t split = text.find_last_of(":/");
    if (split == std::string_view::npos) {
      portText = text;
    } else {
      out.host = std::string(text.substr(0, split));
      portText = text.substr(split + 1);
    }
  }
  const auto port = Text::decimalInteger(portText);
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  out.port = *port;
  if (!out.host && !listening) return std::nullopt;
  return out;
}

std::optional<SSHConfigForward> forward(PortForwardKind kind, const std::vector<std::string>& arguments) {
  const std::size_t expected = kind == PortForwardKind::dynamic ? 1 : 2;
  if (arguments.size() != expected) return std::nullopt;
  const auto bind = endpoint(arguments[0], true);
  if (!bind) return std::nullopt;
  SSHConfigForward out;
  out.kind = kind;
  out.bindAddress = !bind->host ? std::string(PortForwardRule::defaultBindAddress)
                    : (bind->host->empty() || *bind->host == "*") ? "0.0.0.0"
                                                                  : *bind->host;
  out.bindPort = bind->port;
  if (kind == PortForwardKind::dynamic) return out;
  const auto destination = endpoint(arguments[1], false);
  if (!destination || destination->port < 1) return std::nullopt;
  out.destinationHost = destination->host;
  out.destinationPort = destination->port;
  if (!out.makeRule(UUID()).isValid()) return std::nullopt;
  return out;
}

bool acceptableValue(std::string_view value, std::int64_t maxLength) {
  return !value.empty() && static_cast<std::int64_t>(Text::characterCount(value)) <= maxLength &&
         !hasControlCharacter(value);
}

class Parse {
 public:
  Parse(const SSHConfigParser::Limits& limits) : limits_(limits) {}

  void line(std::string_view text, std::int64_t number) {
    number_ = number;
    if (static_cast<std::int64_t>(text.size()) > limits_.maxLineLength) {
      warn(Kind::lineTooLong, "line ignored");
      return;
    }
    const auto words = tokens(text);
    if (!words) {
      warn(Kind::unbalancedQuote, "line ignored");
      return;
    }
    if (words->empty()) return;
    const std::string& keywordToken = words->front();
    const std::string keyword = Text::lowercased(keywordToken);
    const std::vector<std::string> arguments(words->begin() + 1, words->end());
    if (keyword == "host") {
      host(arguments);
    } else if (keyword == "match") {
      warn(Kind::matchBlockSkipped, joined(arguments));
      block_.clear();
    } else if (keyword == "include") {
      warn(Kind::includeSkipped, joined(arguments));
    } else if (block_.empty()) {
      return;
    } else if (keyword == "localforward" || keyword == "remoteforward" || keyword == "dynamicforward") {
      forwardLine(keyword == "localforward"    ? PortForwardKind::local
                  : keyword == "remoteforward" ? PortForwardKind::remote
                                               : PortForwardKind::dynamic,
                  keywordToken, arguments);
    } else {
      setting(keyword, keywordToken, arguments);
    }
  }

  SSHConfigImportResult result() && { return {std::move(hosts_), std::move(warnings_)}; }

 private:
  void warn(Kind kind, std::string detail) { warnings_.push_back({number_, kind, std::move(detail)}); }

  void host(const std::vector<std::string>& arguments) {
    std::vector<std::string> candidates;
    for (const std::string& argument : arguments) {
      if (!argument.empty() && argument[0] != '!' && argument.find_first_of("*?") == std::string::npos) {
        candidates.push_back(argument);
      }
    }
    block_.clear();
    if (candidates.empty()) {
      warn(Kind::wildcardBlockIgnored, joined(arguments));
      return;
    }
    for (const std::string& alias : candidates) {
      if (Text::characterCount(alias) > SSHConfigParser::maxNameCharacters || hasControlCharacter(alias)) {
        warn(Kind::invalidValue, "Host alias");
        continue;
      }
      if (const auto found = byAlias_.find(alias); found != byAlias_.end()) {
        block_.push_back(found->second);
        continue;
      }
      if (static_cast<std::int64_t>(hosts_.size()) >= limits_.maxHosts) {
        if (!reportedTooMany_) warn(Kind::tooManyHosts, "limit " + std::to_string(limits_.maxHosts));
        reportedTooMany_ = true;
        continue;
      }
      SSHHostDraft draft;
      draft.alias = alias;
      draft.line = number_;
      byAlias_.emplace(alias, hosts_.size());
      block_.push_back(hosts_.size());
      hosts_.push_back(std::move(draft));
    }
  }

  void setting(const std::string& keyword, const std::string& keywordToken,
               const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    const std::string& value = arguments.front();
    if (!acceptableValue(value, limits_.maxValueLength)) {
      warn(Kind::invalidValue, keywordToken);
      return;
    }
    for (std::size_t index : block_) apply(hosts_[index], keyword, value);
  }

  void apply(SSHHostDraft& draft, const std::string& keyword, const std::string& value) {
    if (keyword == "hostname") {
      if (draft.hostName) return;
      std::string expanded = expandHostName(value, draft.alias);
      if (Text::characterCount(expanded) > SSHConfigParser::maxNameCharacters) {
        warn(Kind::invalidValue, "HostName");
      } else {
        draft.hostName = std::move(expanded);
      }
    } else if (keyword == "port") {
      if (draft.port) return;
      const auto port = Text::decimalInteger(value);
      if (!port || *port < 1 || *port > 65535) {
        warn(Kind::invalidValue, "Port " + Text::prefixCharacters(value, 16));
      } else {
        draft.port = *port;
      }
    } else if (keyword == "user") {
      if (draft.user) return;
      if (Text::characterCount(value) > SSHConfigParser::maxNameCharacters) {
        warn(Kind::invalidValue, "User");
      } else {
        draft.user = value;
      }
    } else if (keyword == "identityfile") {
      if (Text::lowercased(value) == "none") return;
      if (std::find(draft.identityFiles.begin(), draft.identityFiles.end(), value) !=
          draft.identityFiles.end())
        return;
      if (draft.identityFiles.size() < SSHConfigParser::maxIdentityFiles)
        draft.identityFiles.push_back(value);
    } else if (keyword == "forwardagent") {
      if (!draft.forwardAgent) draft.forwardAgent = Text::lowercased(value) == "yes";
    } else if (keyword == "proxyjump") {
      if (!draft.proxyJump) draft.proxyJump = Text::lowercased(value) == "none" ? "" : value;
    } else if (keyword == "proxycommand") {
      // Of ProxyJump and ProxyCommand the first one given takes effect.
      if (!draft.proxyJump && !draft.proxyCommand && Text::lowercased(value) != "none")
        draft.proxyCommand = value;
    }
  }

  void forwardLine(PortForwardKind kind, const std::string& keywordToken,
                   const std::vector<std::string>& arguments) {
    std::optional<SSHConfigForward> parsed;
    const bool valuesAcceptable = std::all_of(
        arguments.begin(), arguments.end(),
        [&](const std::string& argument) { return acceptableValue(argument, limits_.maxValueLength); });
    if (valuesAcceptable) parsed = forward(kind, arguments);
    if (!parsed) {
      warn(Kind::invalidValue, keywordToken);
      return;
    }
    for (std::size_t index : block_) {
      auto& forwards = hosts_[index].forwards;
      if (forwards.size() >= SSHConfigParser::maxForwards ||
          std::find(forwards.begin(), forwards.end(), *parsed) != forwards.end()) {
        continue;
      }
      forwards.push_back(*parsed);
    }
  }

  const SSHConfigParser::Limits& limits_;
  std::int64_t number_ = 0;
  std::vector<SSHHostDraft> hosts_;
  std::vector<SSHConfigWarning> warnings_;
  std::unordered_map<std::string, std::size_t> byAlias_;
  // Positions in hosts_ of the drafts the last Host line opened; empty when ignored.
  std::vector<std::size_t> block_;
  bool reportedTooMany_ = false;
};

}  // namespace

SSHConfigImportResult SSHConfigParser::parseSSHConfig(std::string_view text, const Limits& limits) {
  if (static_cast<std::int64_t>(text.size()) > limits.maxBytes)
    throw SSHConfigParseError::inputTooLarge(limits.maxBytes);
  if (text.find('\0') != std::string_view::npos) throw SSHConfigParseError::binaryContent();
  Parse parse(limits);
  std::int64_t number = 0;
  for (std::string_view line : physicalLines(text)) parse.line(line, ++number);
  return std::move(parse).result();
}

std::string SSHHostDraft::effectiveAddress() const { return hostName ? *hostName : alias; }

std::vector<std::string> SSHHostDraft::proxyJumpHosts() const {
  std::vector<std::string> names;
  if (!proxyJump || proxyJump->empty()) return names;
  std::string_view rest = *proxyJump;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    if (!part.empty()) {
      while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
      while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
      if (const std::size_t at = part.rfind('@'); at != std::string_view::npos) part.remove_prefix(at + 1);
      if (!(!part.empty() && part.front() == '[')) {
        if (const std::size_t colon = part.rfind(':'); colon != std::string_view::npos)
          part = part.substr(0, colon);
      }
      names.emplace_back(part);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

SSHHost SSHHostDraft::makeHost(const std::optional<UUID>& groupID) const {
  SSHHost host;
  host.label = alias;
  host.address = effectiveAddress();
  host.port = port;
  host.username = user;
  host.groupID = groupID;
  host.agentForwarding = forwardAgent.value_or(false);
  host.connectionKind = "ssh";
  host.updatedAt = std::chrono::system_clock::now();
  return host;
}

PortForwardRule SSHConfigForward::makeRule(const UUID& hostID) const {
  return PortForwardRule(UUID(), hostID, kind, "", bindAddress, bindPort, destinationHost, destinationPort,
                         false, std::chrono::system_clock::now(), 0, std::nullopt);
}

}  // namespace cvl
