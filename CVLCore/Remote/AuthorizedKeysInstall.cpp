#include "CVLCore/Remote/AuthorizedKeysInstall.h"

#include <algorithm>
#include <array>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/ShellQuote.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/SnippetText.h"
#include "CVLCore/Remote/TextFields.h"

namespace cvl::AuthorizedKeysInstall {

namespace {

constexpr std::array<std::string_view, 12> scriptCommands{
    "umask 077",
    "d=\"$HOME/.ssh\"",
    "f=\"$d/authorized_keys\"",
    "mkdir -p \"$d\" || exit 1",
    "chmod 700 \"$d\" || exit 1",
    "if [ ! -f \"$f\" ]; then : > \"$f\" || exit 1; fi",
    "chmod 600 \"$f\" || exit 1",
    "if grep -qxF -- \"$1\" \"$f\"; then echo CVL-KEY-PRESENT; exit 0; fi",
    "if [ -s \"$f\" ] && [ -n \"$(tail -c 1 \"$f\")\" ]; then printf '\\n' >> \"$f\" || exit 1; fi",
    "printf '%s\\n' \"$1\" >> \"$f\" || exit 1",
    "if command -v restorecon >/dev/null 2>&1; then restorecon -R \"$d\" >/dev/null 2>&1; fi",
    "echo CVL-KEY-ADDED",
};

constexpr std::array<std::string_view, 4> algorithmPrefixes{"ssh-", "ecdsa-sha2-", "sk-ssh-",
                                                            "sk-ecdsa-sha2-"};

bool isAlgorithmCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '@' ||
         c == '.';
}

}  // namespace

const std::string& script() {
  static const std::string text = [] {
    std::string joined;
    for (auto command : scriptCommands) {
      if (!joined.empty()) joined += "; ";
      joined += command;
    }
    return joined;
  }();
  return text;
}

std::string validatedKeyLine(std::string_view publicKeyLine) {
  auto line = Text::trimmingWhitespaceAndNewlines(publicKeyLine);
  auto scalars = Text::scalars(line);
  if (line.empty() || line.size() > maxKeyLineBytes ||
      std::any_of(scalars.begin(), scalars.end(), SnippetText::isControlScalar)) {
    throw Error::invalidPublicKey();
  }
  auto fields = TextFields::split(line, ' ', 3);
  if (fields.size() < 2) throw Error::invalidPublicKey();
  auto algorithm = fields[0];
  bool knownPrefix = std::any_of(algorithmPrefixes.begin(), algorithmPrefixes.end(),
                                 [&](std::string_view prefix) { return algorithm.starts_with(prefix); });
  if (!knownPrefix || !std::all_of(algorithm.begin(), algorithm.end(), isAlgorithmCharacter)) {
    throw Error::invalidPublicKey();
  }
  auto key = base64Decode(fields[1]);
  if (!key || key->empty()) throw Error::invalidPublicKey();
  return line;
}

std::string installCommand(std::string_view publicKeyLine) {
  auto line = validatedKeyLine(publicKeyLine);
  return "sh -c " + ShellQuote::quote(script()) + " corvel-install-key " + ShellQuote::quote(line);
}

Outcome parseInstallOutput(std::string_view output, std::int32_t exitStatus) {
  bool added = false;
  bool present = false;
  for (const auto& line : TextFields::nonEmptyLines(output)) {
    auto trimmed = TextFields::trimmingSpacesAndTabs(line);
    added = added || trimmed == addedMarker;
    present = present || trimmed == presentMarker;
  }
  if (exitStatus == 0 && added) return Outcome::added();
  if (exitStatus == 0 && present) return Outcome::alreadyPresent();
  return Outcome::failed(exitStatus, Text::prefixCharacters(output, maxKeptOutputCharacters));
}

}  // namespace cvl::AuthorizedKeysInstall
