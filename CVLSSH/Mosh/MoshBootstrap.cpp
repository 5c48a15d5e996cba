#include "CVLSSH/Mosh/MoshBootstrap.h"

#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Text/ShellQuote.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Mosh/MoshError.h"
#include "CVLSSH/Transport/SSHSession.h"

namespace cvl::MoshBootstrap {

namespace {

constexpr std::size_t errorTextLimit = 300;
constexpr std::size_t serverPathLimit = 1024;
constexpr std::size_t environmentNameLimit = 128;

bool isLineBreak(char32_t scalar) {
  return scalar == 0x0A || scalar == 0x0B || scalar == 0x0C || scalar == 0x0D || scalar == 0x85 ||
         scalar == 0x2028 || scalar == 0x2029;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  std::string current;
  const auto all = Text::scalars(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (isLineBreak(all[i])) {
      if (all[i] == 0x0D && i + 1 < all.size() && all[i + 1] == 0x0A) ++i;
      if (!current.empty()) result.push_back(std::move(current));
      current.clear();
    } else {
      Text::appendScalar(current, all[i]);
    }
  }
  if (!current.empty()) result.push_back(std::move(current));
  return result;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= line.size()) {
    const auto end = line.find(' ', start);
    const auto piece = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) result.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::optional<std::int64_t> portNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (text.size() > 6) return std::nullopt;
  const auto value = Text::decimalInteger(text);
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return value;
}

// The shell's signs of a missing program. A locale complaint ("locale: Cannot set LC_CTYPE
// to default locale: No such file or directory") is not one: it asks for the locale retry.
bool saysNotInstalled(const std::string& text, std::int32_t exitStatus) {
  if (exitStatus == 127 || text.find("command not found") != std::string::npos) return true;
  // The server's locale complaint: its output and `locale`'s errors interleave, so a bare
  // "No such file or directory" line can stand apart from the word "locale".
  if (text.find("needs a UTF-8 native locale") != std::string::npos) return false;
  for (const auto& line : lines(text)) {
    if (line.find("No such file or directory") != std::string::npos &&
        line.find("locale") == std::string::npos) {
      return true;
    }
  }
  return false;
}

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string trimmedNarrowly(std::string_view text) { return Text::trimmingWhitespace(text); }

Options Options::fromSettings(const std::optional<std::string>& serverPath,
                              const std::optional<std::string>& portRange) {
  Options options;
  const std::string path = trimmedNarrowly(serverPath.value_or(""));
  options.serverPath = path.empty() ? defaultServerPath : path;
  const std::string range = trimmedNarrowly(portRange.value_or(""));
  if (!range.empty()) options.portRange = range;
  return options;
}

bool isValidServerPath(std::string_view path) {
  if (path.empty() || path.size() > serverPathLimit || path.front() == '-') return false;
  for (char32_t scalar : Text::scalars(path)) {
    if (scalar < 0x20 || Text::isWhitespaceOrNewline(scalar) ||
        Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace)) {
      return false;
    }
  }
  return true;
}

std::optional<std::pair<std::int64_t, std::int64_t>> parsePortRange(std::string_view text) {
  const std::string trimmed = trimmedNarrowly(text);
  std::vector<std::string> parts(1);
  for (char c : trimmed) {
    if (c == ':' || c == '-') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() > 2) return std::nullopt;
  for (const auto& part : parts) {
    for (unsigned char c : part) {
      if (c >= 0x80) return std::nullopt;
    }
  }
  auto read = [](const std::string& part) -> std::optional<std::int64_t> {
    if (part.empty()) return std::nullopt;
    std::string_view digits = part;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    return Text::decimalInteger(digits);
  };
  const auto low = read(parts.front());
  const auto high = read(parts.back());
  if (!low || !high) return std::nullopt;
  if (*low < 1 || *low > 65535 || *high < 1 || *high > 65535 || *high < *low) return std::nullopt;
  return std::make_pair(*low, *high);
}

bool isValidEnvironmentName(std::string_view name) {
  for (char c : name) {
    const bool allowed = c == '_' || isASCIILetter(c) || (c >= '0' && c <= '9');
    if (!allowed) return false;
  }
  return true;
}

std::string command(const Options& options) {
  if (!isValidServerPath(options.serverPath)) throw MoshError::serverStartFailed("invalid server path");
  std::vector<std::string> arguments;
  if (Text::hasPrefix(options.serverPath, "~/")) {
    arguments.push_back("~/" + ShellQuote::quote(options.serverPath.substr(2)));
  } else {
    arguments.push_back(ShellQuote::quote(options.serverPath));
  }
  for (const char* fixed : {"new", "-s", "-c", "256"}) arguments.emplace_back(fixed);
  if (options.portRange) {
    const std::string range = trimmedNarrowly(*options.portRange);
    if (!range.empty()) {
      const auto ports = parsePortRange(range);
      if (!ports) throw MoshError::serverStartFailed("invalid port range");
      arguments.emplace_back("-p");
      arguments.push_back(ports->first == ports->second
                              ? std::to_string(ports->first)
                              : std::to_string(ports->first) + ":" + std::to_string(ports->second));
    }
  }
  arguments.emplace_back("-l");
  arguments.push_back(ShellQuote::quote("LANG=" + options.locale));
  for (const auto& [name, value] : options.environment) {
    if (name.empty() || name.size() > environmentNameLimit || name == "LANG") continue;
    if (name.front() != '_' && !isASCIILetter(name.front())) continue;
    if (!isValidEnvironmentName(name)) continue;
    arguments.emplace_back("-l");
    arguments.push_back(ShellQuote::quote(name + "=" + value));
  }
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += argument;
  }
  return line;
}

Connect parseReply(std::string_view output) {
  for (const auto& line : lines(output)) {
    const auto pieces = words(line);
    if (pieces.size() != 4 || pieces[0] != "MOSH" || pieces[1] != "CONNECT") continue;
    const auto port = portNumber(pieces[2]);
    if (!port) continue;
    return Connect{*port, MoshKey::parse(pieces[3])};
  }
  throw MoshError::serverStartFailed(Text::suffixCharacters(output, errorTextLimit));
}

Connect start(SSHSession& session, const Options& initial) {
  Options options = initial;
  bool retryAllowed = true;
  for (;;) {
    const auto result = session.execute(command(options));
    const std::string text = Text::decodeUTF8(result.output);
    try {
      return parseReply(text);
    } catch (const MoshError&) {
      if (saysNotInstalled(text, result.exitStatus)) throw MoshError::serverNotInstalled();
      if (retryAllowed && text.find("UTF-8") != std::string::npos && options.locale != fallbackLocale) {
        retryAllowed = false;
        options.locale = fallbackLocale;
        continue;
      }
      throw MoshError::serverStartFailed(
          Text::suffixCharacters(Text::trimmingWhitespaceAndNewlines(text), errorTextLimit));
    }
  }
}

}  // namespace cvl::MoshBootstrap
