/*
 * Parses OpenSSH client configuration text into one draft per literal Host alias, plus warnings
 * tied to line numbers. parseSSHConfig checks the whole input, cuts it into lines and feeds them
 * in order to a Parse object, which remembers the drafts the current Host line opened and applies
 * each following setting to all of them. Within a draft the first accepted value of a
 * single-valued setting wins, while identity files and forwards add up. blockKeywords reads the
 * same text again, with the same line splitting, to list the keywords of one block. The drafts and
 * forwards are then turned into records by makeHost and makeRule.
 */
#include "CVLCore/Vault/SSHConfigParser.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Trust/HostPattern.h"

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

// Lines end at LF only; the CR of a CR LF pair is dropped, so both give the same lines.
std::vector<std::string_view> physicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final LF adds no empty line, while blank lines in between are kept so that line numbers stay
  // true: "a", LF, LF, "b" gives three lines. The views point into text, which must outlive them.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool isConfigWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One line as ssh reads it: the keyword, the arguments, and the text after the keyword and
// its separator (what a ProxyCommand keeps as its command).
struct LineWords {
  std::string keyword;
  std::vector<std::string> arguments;
  // A view into the parsed line, valid only as long as that text; whoever keeps it has to copy it.
  std::string_view rest;
};

// The arguments as ssh splits them: blanks separate outside quotes, single and double quotes
// group, a backslash escapes a quote, a backslash or (outside quotes) a blank, and a "#"
// where an argument would start ends the line. None when a quote is left open.
std::optional<std::vector<std::string>> splitArguments(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    // Only reached between arguments, so "a#b" stays one argument while "a #b" ends after "a".
    if (text[i] == '#') break;
    std::string argument;
    char quote = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        const char next = text[i + 1];
        // Skipping ahead makes the next statement append the escaped character instead of the
        // backslash. Otherwise the backslash itself is appended and the next character is read
        // normally, so \d stays as written.
        if (next == '\'' || next == '"' || next == '\\' || (quote == 0 && next == ' ')) ++i;
        argument += text[i];
      } else if (quote == 0 && (c == ' ' || c == '\t')) {
        break;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        // Quotes may open and close inside an argument, so a"b c"d becomes ab cd.
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else {
        argument += c;
      }
    }
    if (quote != 0) return std::nullopt;
    // An empty pair of quotes still counts as an argument, an empty one.
    out.push_back(std::move(argument));
  }
  return out;
}

// Trailing blanks, CR and FF are dropped; the keyword ends at a blank or at one "=", which
// may also follow blanks. None when a quote is left open.
std::optional<LineWords> lineWords(std::string_view line) {
  while (!line.empty() && (isConfigWhitespace(line.back()) || line.back() == '\f')) line.remove_suffix(1);
  std::size_t at = 0;
  while (at < line.size() && isConfigWhitespace(line[at])) ++at;
  LineWords words;
  while (at < line.size() && !isConfigWhitespace(line[at]) && line[at] != '=') {
    // A quoted keyword ends at its closing quote, even when no blank or "=" follows.
    if (line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      words.keyword += line.substr(at + 1, close - at - 1);
      at = close + 1;
      break;
    }
    words.keyword += line[at++];
  }
  bool separated = at < line.size() && line[at] == '=';
  if (separated) ++at;
  while (at < line.size() && isConfigWhitespace(line[at])) ++at;
  // Takes an "=" that comes after blanks, but only if none was taken before. "Port=22", "Port =
  // 22" and "Port 22" all give the argument "22", while "Port==22" gives "=22".
  if (!separated && at < line.size() && line[at] == '=') {
    ++at;
    while (at < line.size() && isConfigWhitespace(line[at])) ++at;
  }
  // Comments leave before the arguments are split; the apostrophe in "# don't" would otherwise
  // count as an open quote.
  if (words.keyword.empty() || words.keyword.front() == '#') return words;
  words.rest = line.substr(at);
  auto arguments = splitArguments(words.rest);
  if (!arguments) return std::nullopt;
  words.arguments = std::move(*arguments);
  return words;
}

// "%h" becomes the alias and "%%" one "%"; any other "%" stays as written.
std::string expandHostName(std::string_view value, std::string_view alias) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
      out += value[i + 1] == 'h' ? std::string(alias) : "%";
      // Steps over both characters, so a "%" just produced is not read again: "%%h" gives "%h",
      // not the alias.
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

// An unset host means that the text was a port alone, while an empty host means that a separator
// stood before the port; forward() treats the two differently.
struct Endpoint {
  std::optional<std::string> host;
  std::int64_t port = 0;
};

// Reads "port", "host:port", "host/port" or "[address]:port". "8080" has no host, ":8080" an empty
// one, and "[::1]:8080" gives "::1". A listening end may omit the host; a destination may not.
std::optional<Endpoint> endpoint(std::string_view text, bool listening) {
  const std::size_t slash = text.find('/');
  // A leading slash or a second one marks a path rather than a host and port, and is refused.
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
    // The last separator is used, so the colons of an address without brackets stay in the host:
    // "::1:8080" splits into "::1" and 8080.
    const std::size_t split = text.find_last_of(":/");
    if (split == std::string_view::npos) {
      portText = text;
    } else {
      out.host = std::string(text.substr(0, split));
      portText = text.substr(split + 1);
    }
  }
  const auto port = Text::decimalInteger(portText);
  // Port 0 passes here; forward() refuses it for a destination.
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  out.port = *port;
  if (!out.host && !listening) return std::nullopt;
  return out;
}

std::optional<SSHConfigForward> forward(PortForwardKind kind, const std::vector<std::string>& arguments) {
  // A dynamic forward takes the listening end alone; the other kinds need a destination as well.
  const std::size_t expected = kind == PortForwardKind::dynamic ? 1 : 2;
  if (arguments.size() != expected) return std::nullopt;
  const auto bind = endpoint(arguments[0], true);
  if (!bind) return std::nullopt;
  SSHConfigForward out;
  out.kind = kind;
  // A bare port gets the default bind address, while an empty host or "*" asks for every IPv4
  // interface: "8080" takes the default and "*:8080" becomes 0.0.0.0.
  out.bindAddress = !bind->host ? std::string(PortForwardRule::defaultBindAddress)
                    : (bind->host->empty() || *bind->host == "*") ? "0.0.0.0"
                                                                  : *bind->host;
  out.bindPort = bind->port;
  if (kind == PortForwardKind::dynamic) return out;
  const auto destination = endpoint(arguments[1], false);
  if (!destination || destination->port < 1) return std::nullopt;
  out.destinationHost = destination->host;
  out.destinationPort = destination->port;
  // Builds a rule with a throwaway host id just to apply the rule's own validity test, then
  // discards it.
  if (!out.makeRule(UUID()).isValid()) return std::nullopt;
  return out;
}

// The length is counted in characters, not bytes. Tabs are control characters, so a quoted value
// holding one is refused.
bool acceptableValue(std::string_view value, std::int64_t maxLength) {
  return !value.empty() && static_cast<std::int64_t>(Text::characterCount(value)) <= maxLength &&
         !hasControlCharacter(value);
}

// Holds the state of one run. Lines must arrive in file order, because each setting goes to the
// block that the latest Host line opened.
class Parse {
 public:
  Parse(const SSHConfigParser::Limits& limits) : limits_(limits) {}

  void line(std::string_view text, std::int64_t number) {
    number_ = number;
    if (static_cast<std::int64_t>(text.size()) > limits_.maxLineLength) {
      warn(Kind::lineTooLong, "line ignored");
      return;
    }
    const auto words = lineWords(text);
    if (!words) {
      warn(Kind::unbalancedQuote, "line ignored");
      return;
    }
    if (words->keyword.empty() || words->keyword.front() == '#') return;
    const std::string& keywordToken = words->keyword;
    const std::string keyword = Text::lowercased(keywordToken);
    const std::vector<std::string>& arguments = words->arguments;
    if (keyword == "host") {
      host(arguments);
    } else if (keyword == "match") {
      warn(Kind::matchBlockSkipped, joined(arguments));
      // Without this, the settings below Match would be added to the hosts of the block before it.
      block_.clear();
    } else if (keyword == "include") {
      warn(Kind::includeSkipped, joined(arguments));
    } else if (block_.empty()) {
      // Settings above the first Host line or inside an ignored block belong to no draft and pass
      // without a warning.
      return;
    } else if (keyword == "proxycommand") {
      // Kept whole as ssh keeps it, only to be shown.
      if (!arguments.empty()) {
        // Takes the raw rest of the line, since joining the split arguments would lose the quotes
        // and backslashes of the command.
        for (std::size_t index : block_) proxyCommand(hosts_[index], words->rest);
      }
    } else if (keyword == "localforward" || keyword == "remoteforward" || keyword == "dynamicforward") {
      forwardLine(keyword == "localforward"    ? PortForwardKind::local
                  : keyword == "remoteforward" ? PortForwardKind::remote
                                               : PortForwardKind::dynamic,
                  keywordToken, arguments);
    } else {
      setting(keyword, keywordToken, arguments);
    }
  }

  // Moves both lists out, so it can be called only on an object that is given up.
  SSHConfigImportResult result() && { return {std::move(hosts_), std::move(warnings_)}; }

 private:
  void warn(Kind kind, std::string detail) { warnings_.push_back({number_, kind, std::move(detail)}); }

  // A negated pattern that matches an alias keeps the whole block off that alias.
  void host(const std::vector<std::string>& arguments) {
    std::vector<std::string> candidates;
    for (const std::string& argument : arguments) {
      // Only literal names can become drafts; patterns and negations are passed over here.
      if (argument.empty() || argument[0] == '!' || argument.find_first_of("*?") != std::string::npos)
        continue;
      // Looks at every argument whatever its position, so "Host web !web" and "Host !web web" both
      // yield no candidate.
      const bool negated = std::any_of(arguments.begin(), arguments.end(), [&](const std::string& pattern) {
        return pattern.size() > 1 && pattern[0] == '!' &&
               HostPattern::wildcardMatch(argument, std::string_view(pattern).substr(1));
      });
      if (!negated) candidates.push_back(argument);
    }
    // Cleared before the early return, so a block with no usable alias collects no settings.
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
      // An alias seen in an earlier block reopens its draft. This comes before the limit test, so
      // known hosts still take settings once maxHosts is reached.
      if (const auto found = byAlias_.find(alias); found != byAlias_.end()) {
        block_.push_back(found->second);
        continue;
      }
      if (static_cast<std::int64_t>(hosts_.size()) >= limits_.maxHosts) {
        // Warned about once per run, however many aliases go over the limit.
        if (!reportedTooMany_) warn(Kind::tooManyHosts, "limit " + std::to_string(limits_.maxHosts));
        reportedTooMany_ = true;
        continue;
      }
      SSHHostDraft draft;
      draft.alias = alias;
      draft.line = number_;
      // Positions are stored instead of pointers, because growing hosts_ may move the drafts. The
      // size before push_back is the position of the new draft.
      byAlias_.emplace(alias, hosts_.size());
      block_.push_back(hosts_.size());
      hosts_.push_back(std::move(draft));
    }
  }

  void setting(const std::string& keyword, const std::string& keywordToken,
               const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    // Only the first argument counts; further ones are ignored.
    const std::string& value = arguments.front();
    // Checked once for the line, so this warning appears once even if the block has several
    // aliases. The warnings in apply() are given per draft.
    if (!acceptableValue(value, limits_.maxValueLength)) {
      warn(Kind::invalidValue, keywordToken);
      return;
    }
    for (std::size_t index : block_) apply(hosts_[index], keyword, value);
  }

  void apply(SSHHostDraft& draft, const std::string& keyword, const std::string& value) {
    if (keyword == "hostname") {
      // The first value wins, so an earlier block takes precedence over a later one for the same
      // alias.
      if (draft.hostName) return;
      // ssh keeps an over-long first value too, and then refuses the host.
      std::string expanded = expandHostName(value, draft.alias);
      if (Text::characterCount(expanded) > SSHConfigParser::maxNameCharacters)
        warn(Kind::invalidValue, "HostName");
      draft.hostName = std::move(expanded);
    } else if (keyword == "port") {
      if (draft.port) return;
      const auto port = Text::decimalInteger(value);
      if (!port || *port < 1 || *port > 65535) {
        // Leaves the port unset, so a later Port line can still fill it. The quoted value is cut
        // to 16 characters to keep the warning short.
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
      // "none" names no file and does not clear those already listed.
      if (Text::lowercased(value) == "none") return;
      if (std::find(draft.identityFiles.begin(), draft.identityFiles.end(), value) !=
          draft.identityFiles.end())
        return;
      // Files beyond the limit are dropped without a warning; the order of the kept ones is the
      // order in the text.
      if (draft.identityFiles.size() < SSHConfigParser::maxIdentityFiles)
        draft.identityFiles.push_back(value);
    } else if (keyword == "forwardagent") {
      // Any value other than "yes" is stored as false, which also stops later lines from changing
      // it.
      if (!draft.forwardAgent) draft.forwardAgent = Text::lowercased(value) == "yes";
    } else if (keyword == "proxyjump") {
      // Of ProxyJump and ProxyCommand the first one given takes effect.
      if (!draft.proxyJump && !draft.proxyCommand)
        draft.proxyJump = Text::lowercased(value) == "none" ? "" : value;
    }
  }

  // A first "ProxyCommand none" stops both later ProxyCommand and ProxyJump lines, while a
  // "ProxyJump none" before it stops only later ProxyJump lines.
  void proxyCommand(SSHHostDraft& draft, std::string_view command) {
    if (draft.proxyCommand || draft.proxyCommandLine != 0 || (draft.proxyJump && !draft.proxyJump->empty()))
      return;
    // Line numbers start at 1, so a value other than 0 records that a ProxyCommand was met. After
    // "none" this is the only trace of it, as proxyCommand stays unset.
    draft.proxyCommandLine = number_;
    if (Text::lowercased(command) == "none") {
      // Set but empty, this blocks a later ProxyJump and yields no jump hosts. Nothing is lost,
      // since the test above lets only an unset or empty value through.
      draft.proxyJump = "";
    } else {
      draft.proxyCommand = std::string(command);
    }
  }

  void forwardLine(PortForwardKind kind, const std::string& keywordToken,
                   const std::vector<std::string>& arguments) {
    std::optional<SSHConfigForward> parsed;
    const bool valuesAcceptable = std::all_of(
        arguments.begin(), arguments.end(),
        [&](const std::string& argument) { return acceptableValue(argument, limits_.maxValueLength); });
    // Parsed once for the line, then copied to each draft of the block.
    if (valuesAcceptable) parsed = forward(kind, arguments);
    if (!parsed) {
      warn(Kind::invalidValue, keywordToken);
      return;
    }
    for (std::size_t index : block_) {
      auto& forwards = hosts_[index].forwards;
      // A forward already in the draft, or one beyond the limit, is passed over for this draft
      // without a warning; the other drafts are still tried.
      if (forwards.size() >= SSHConfigParser::maxForwards ||
          std::find(forwards.begin(), forwards.end(), *parsed) != forwards.end()) {
        continue;
      }
      forwards.push_back(*parsed);
    }
  }

  // Held by reference, so the limits must outlive the parse; parseSSHConfig keeps both within one
  // call.
  const SSHConfigParser::Limits& limits_;
  std::int64_t number_ = 0;
  std::vector<SSHHostDraft> hosts_;
  std::vector<SSHConfigWarning> warnings_;
  // Keys keep their case, so "Web" and "web" are two drafts.
  std::unordered_map<std::string, std::size_t> byAlias_;
  // Positions in hosts_ of the drafts the last Host line opened; empty when ignored.
  std::vector<std::size_t> block_;
  bool reportedTooMany_ = false;
};

}  // namespace

SSHConfigImportResult SSHConfigParser::parseSSHConfig(std::string_view text, const Limits& limits) {
  // The size is tested before the text is scanned; a text of exactly maxBytes passes.
  if (static_cast<std::int64_t>(text.size()) > limits.maxBytes)
    throw SSHConfigParseError::inputTooLarge(limits.maxBytes);
  if (text.find('\0') != std::string_view::npos) throw SSHConfigParseError::binaryContent();
  Parse parse(limits);
  std::int64_t number = 0;
  // Incremented before use, so the first line is number 1.
  for (std::string_view line : physicalLines(text)) parse.line(line, ++number);
  return std::move(parse).result();
}

std::vector<std::string> SSHConfigParser::blockKeywords(std::string_view text, std::int64_t line) {
  const auto lines = physicalLines(text);
  std::vector<std::string> keywords;
  std::vector<std::string> seen;
  for (auto at = static_cast<std::size_t>(std::max<std::int64_t>(line, 0)); at < lines.size(); ++at) {
    const auto words = lineWords(lines[at]);
    // Lines with an open quote are skipped, just as line() ignores them.
    if (!words || words->keyword.empty() || words->keyword.front() == '#') continue;
    const std::string keyword = Text::lowercased(words->keyword);
    if (keyword == "host" || keyword == "match") break;
    if (std::find(seen.begin(), seen.end(), keyword) != seen.end()) continue;
    seen.push_back(keyword);
    // Repeats are found in lower case, but the spelling returned is that of the first occurrence.
    keywords.push_back(words->keyword);
  }
  return keywords;
}

std::string SSHHostDraft::effectiveAddress() const { return hostName ? *hostName : alias; }

// Reduces each hop to its host name: "ops@gate:2222, inner" gives "gate" and "inner". An unset or
// empty ProxyJump gives no names, and empty parts between commas are passed over.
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
      // Cuts at the last "@", so a user name may contain one itself.
      if (const std::size_t at = part.rfind('@'); at != std::string_view::npos) part.remove_prefix(at + 1);
      // The colons inside brackets belong to the address, so such a part is kept whole, including
      // any port.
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

// Fills in the connection basics only. Identity files, proxy settings and forwards stay in the
// draft, and forwards become records through makeRule.
SSHHost SSHHostDraft::makeHost(const std::optional<UUID>& groupID) const {
  SSHHost host;
  host.label = alias;
  host.address = effectiveAddress();
  host.port = port;
  host.username = user;
  host.groupID = groupID;
  // An absent ForwardAgent counts as off, which is also the default of ssh.
  host.agentForwarding = forwardAgent.value_or(false);
  host.connectionKind = "ssh";
  host.updatedAt = std::chrono::system_clock::now();
  return host;
}

// Each call creates a new rule id, so two calls for the same forward give two distinct rules.
PortForwardRule SSHConfigForward::makeRule(const UUID& hostID) const {
  return PortForwardRule(UUID(), hostID, kind, "", bindAddress, bindPort, destinationHost, destinationPort,
                         false, std::chrono::system_clock::now(), 0, std::nullopt);
}

}  // namespace cvl
