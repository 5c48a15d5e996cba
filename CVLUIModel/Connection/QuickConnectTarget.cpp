/*
 * Reads a typed SSH target strictly, and writes it back as a label, a palette ID, JSON or a
 * connection plan. parse splits the line into words, takes out the ssh word and the -p option,
 * then leaves the rest to parseHostPort and the validators. fromPaletteID uses the same
 * validators, so an ID is held to the same rules as typed text. A parsing step that finds
 * something wrong returns nothing rather than a partly filled target.
 */
#include "CVLUIModel/Connection/QuickConnectTarget.h"

#include <nlohmann/json.hpp>

#include "CVLBase/Core/HashCombine.h"
#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"

namespace cvl {

namespace {

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::string current;
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace)) {
      // Runs of white space give no empty words. The clear() below is needed because a moved-from
      // string has unspecified contents.
      if (!current.empty()) result.push_back(std::move(current));
      current.clear();
    } else {
      Text::appendScalar(current, scalar);
    }
  }
  if (!current.empty()) result.push_back(std::move(current));
  return result;
}

bool isASCIIAlphanumeric(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Besides ASCII, the fullwidth forms of the digits and of A to F count as hex digits.
bool isHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

}  // namespace

// Five characters at most, sign included, keep the value below 100000, so it cannot overflow:
// "+2222" gives 2222, "+65535" is too long. A sign alone, "0" and "-5" give nothing.
std::optional<std::int64_t> QuickConnectTarget::parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::size_t index = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    index = 1;
  }
  if (index == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; index < text.size(); ++index) {
    if (text[index] < '0' || text[index] > '9') return std::nullopt;
    value = value * 10 + (text[index] - '0');
  }
  if (negative) value = -value;
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

// White space and control characters are refused, but '@' is not; parse relies on that when it
// splits at the last '@'.
bool QuickConnectTarget::isValidUsername(std::string_view text) {
  const auto count = Text::characterCount(text);
  if (count < 1 || count > 128) return false;
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::isWhitespaceOrNewline(scalar) || Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace) ||
        Text::isControlCharacter(scalar)) {
      return false;
    }
  }
  return true;
}

bool QuickConnectTarget::isValidHostname(std::string_view text) {
  if (text.empty() || text.size() > 253 || text.front() == '-' || text.front() == '.') return false;
  for (char c : text) {
    // The cast keeps bytes from 0x80 up positive; they fail the ASCII test, so non-ASCII names are
    // refused.
    if (!isASCIIAlphanumeric(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Splits an optional zone off at the first '%': "fe80::1%eth0" gives the address "fe80::1" and the
// zone "eth0". The address needs a colon, which keeps plain host names out.
bool QuickConnectTarget::isValidIPv6(std::string_view text) {
  std::vector<std::string_view> pieces;
  const auto percent = text.find('%');
  for (auto piece : {text.substr(0, percent),
                     percent == std::string_view::npos ? std::string_view{} : text.substr(percent + 1)}) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (pieces.empty()) return false;
  const auto address = pieces.front();
  if (address.find(':') == std::string_view::npos) return false;
  if (Text::characterCount(text) > 64) return false;
  if (pieces.size() == 2) {
    // The zone may hold ASCII letters and digits only, so a second '%' is refused here.
    for (char32_t scalar : Text::scalars(pieces[1])) {
      if (!isASCIIAlphanumeric(scalar)) return false;
    }
  }
  std::size_t colons = 0;
  for (char32_t scalar : Text::scalars(address)) {
    if (scalar == ':') ++colons;
    if (!isHexDigit(scalar) && scalar != ':' && scalar != '.') return false;
  }
  return colons >= 2;
}

// The number of colons decides the form. None is a bare host name, one separates host and port,
// and two or more without brackets are an IPv6 address with no port, so "::1:22" is read wholly as
// an address. A port on an IPv6 address needs brackets: "[::1]:22".
std::optional<QuickConnectTarget::HostPort> QuickConnectTarget::parseHostPort(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto host = text.substr(1, close - 1);
    if (!isValidIPv6(host)) return std::nullopt;
    const auto after = text.substr(close + 1);
    if (after.empty()) return HostPort{std::string(host), std::nullopt};
    // Only a port may follow the bracket: "[::1]22" is refused, and so is "[::1]:", whose port is
    // empty.
    if (after.front() != ':') return std::nullopt;
    const auto port = parsePort(after.substr(1));
    if (!port) return std::nullopt;
    return HostPort{std::string(host), port};
  }
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 0) {
    if (!isValidHostname(text)) return std::nullopt;
    return HostPort{std::string(text), std::nullopt};
  }
  if (colons == 1) {
    const auto colon = text.find(':');
    const auto host = text.substr(0, colon);
    const auto port = parsePort(text.substr(colon + 1));
    if (!isValidHostname(host) || !port) return std::nullopt;
    return HostPort{std::string(host), port};
  }
  if (!isValidIPv6(text)) return std::nullopt;
  return HostPort{std::string(text), std::nullopt};
}

std::optional<QuickConnectTarget> QuickConnectTarget::parse(std::string_view text) {
  auto parts = words(text);
  // Four words are the longest form: ssh, -p, the port and the target.
  if (parts.empty() || parts.size() > 4) return std::nullopt;
  if (parts.front() == "ssh") parts.erase(parts.begin());
  std::optional<std::int64_t> optionPort;
  // The option may stand before or after the target. It is removed with its value, so exactly one
  // word must remain.
  if (const auto option = std::find(parts.begin(), parts.end(), "-p"); option != parts.end()) {
    if (option + 1 == parts.end()) return std::nullopt;
    optionPort = parsePort(*(option + 1));
    if (!optionPort) return std::nullopt;
    parts.erase(option, option + 2);
  }
  if (parts.size() != 1) return std::nullopt;
  auto word = parts.front();
  // Lowercasing serves the comparison only; the user name and host keep the case they were typed
  // in.
  if (Text::hasPrefix(Text::lowercased(word), "ssh://")) word = Text::dropFirstCharacters(word, 6);
  if (!word.empty() && word.back() == '/') word.pop_back();
  // The last '@' separates the host, so "me@corp@host" has the user name "me@corp".
  const auto at = word.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  const auto username = word.substr(0, at);
  if (!isValidUsername(username)) return std::nullopt;
  const auto hostPort = parseHostPort(std::string_view(word).substr(at + 1));
  if (!hostPort) return std::nullopt;
  // A port given both ways is refused, even when the two are equal.
  if (optionPort && hostPort->port) return std::nullopt;
  return QuickConnectTarget{username, hostPort->host,
                            hostPort->port.value_or(optionPort.value_or(defaultPort))};
}

// Brackets appear only when a port follows: "root@::1" for port 22, "root@[::1]:2222" otherwise.
// parse accepts both.
std::string QuickConnectTarget::displayText() const {
  if (port == defaultPort) return username + "@" + host;
  const auto shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return username + "@" + shownHost + ":" + std::to_string(port);
}

std::string QuickConnectTarget::paletteID() const {
  return "quick:" + username + "@" + host + ":" + std::to_string(port);
}

std::optional<QuickConnectTarget> QuickConnectTarget::fromPaletteID(std::string_view text) {
  if (!Text::hasPrefix(text, "quick:")) return std::nullopt;
  const auto rest = text.substr(6);
  const auto at = rest.rfind('@');
  const auto colon = rest.rfind(':');
  // The last colon must come after the last '@', or it belongs to the user name and there is no
  // port. In "quick:root@::1:2222" it leaves the host "::1" and the port 2222.
  if (at == std::string_view::npos || colon == std::string_view::npos || at > colon) return std::nullopt;
  const auto port = parsePort(rest.substr(colon + 1));
  const auto username = rest.substr(0, at);
  const auto host = rest.substr(at + 1, colon - at - 1);
  if (!port || !isValidUsername(username) || (!isValidHostname(host) && !isValidIPv6(host)))
    return std::nullopt;
  return QuickConnectTarget{std::string(username), std::string(host), *port};
}

ConnectionPlan QuickConnectTarget::plan(const UUID& hostID, const std::vector<PlannedKey>& keys) const {
  ConnectionPlan plan;
  plan.hostID = hostID;
  plan.label = displayText();
  plan.endpoint = {host, port, username};
  // Keeps the first maxKeys keys in the caller's order; with five keys the last two are left out,
  // and min() keeps a shorter list in range.
  plan.keys.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), maxKeys)));
  plan.options = ConnectionPlanner::hopOptions(false);
  return plan;
}

void to_json(nlohmann::json& document, const QuickConnectTarget& target) {
  document = {{"username", target.username}, {"host", target.host}, {"port", target.port}};
}

// at() throws on a missing field and get_to on a wrong type. The fields are filled in turn, so a
// failure at port leaves username and host already replaced.
void from_json(const nlohmann::json& document, QuickConnectTarget& target) {
  document.at("username").get_to(target.username);
  document.at("host").get_to(target.host);
  document.at("port").get_to(target.port);
}

}  // namespace cvl

// Hashes the same three fields that operator== compares, so equal targets get equal hashes. A new
// field compared there should be considered here too.
std::size_t std::hash<cvl::QuickConnectTarget>::operator()(
    const cvl::QuickConnectTarget& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.username);
  cvl::hashCombine(seed, value.host);
  cvl::hashCombine(seed, value.port);
  return seed;
}
