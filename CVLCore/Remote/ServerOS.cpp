#include "CVLCore/Remote/ServerOS.h"

#include <algorithm>
#include <array>
#include <utility>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/TextFields.h"

namespace cvl {

namespace {

constexpr std::string_view unameMarker = "--- uname";

constexpr std::array<std::pair<std::string_view, ServerOS>, 25> osReleaseIDs{{
    {"debian", ServerOS::debian},
    {"ubuntu", ServerOS::ubuntu},
    {"raspbian", ServerOS::raspbian},
    {"linuxmint", ServerOS::mint},
    {"kali", ServerOS::kali},
    {"pop", ServerOS::pop},
    {"centos", ServerOS::centos},
    {"rhel", ServerOS::rhel},
    {"rocky", ServerOS::rocky},
    {"almalinux", ServerOS::alma},
    {"fedora", ServerOS::fedora},
    {"ol", ServerOS::oracle},
    {"amzn", ServerOS::amazon},
    {"opensuse", ServerOS::opensuse},
    {"opensuse-leap", ServerOS::opensuse},
    {"opensuse-tumbleweed", ServerOS::opensuse},
    {"sles", ServerOS::opensuse},
    {"suse", ServerOS::opensuse},
    {"alpine", ServerOS::alpine},
    {"arch", ServerOS::arch},
    {"archarm", ServerOS::arch},
    {"manjaro", ServerOS::manjaro},
    {"gentoo", ServerOS::gentoo},
    {"nixos", ServerOS::nixos},
    {"freebsd", ServerOS::freebsd},
}};

constexpr std::array<std::pair<std::string_view, ServerOS>, 5> kernelNames{{
    {"darwin", ServerOS::macos},
    {"freebsd", ServerOS::freebsd},
    {"openbsd", ServerOS::openbsd},
    {"netbsd", ServerOS::netbsd},
    {"linux", ServerOS::linux},
}};

template <std::size_t N>
std::optional<ServerOS> lookUp(const std::array<std::pair<std::string_view, ServerOS>, N>& table,
                               std::string_view word) {
  for (const auto& [text, os] : table) {
    if (text == word) return os;
  }
  return std::nullopt;
}

bool isKeyCharacter(char32_t scalar) {
  return scalar == '_' || Text::hasProperty(scalar, Text::ScalarProperty::letter) ||
         Text::hasProperty(scalar, Text::ScalarProperty::numeric);
}

}  // namespace

std::string_view displayName(ServerOS os) {
  static constexpr std::array<std::string_view, 26> names{
      "Debian",       "Ubuntu",    "Raspberry Pi OS", "Linux Mint",
      "Kali Linux",   "Pop!_OS",   "CentOS",          "Red Hat Enterprise Linux",
      "Rocky Linux",  "AlmaLinux", "Fedora",          "Oracle Linux",
      "Amazon Linux", "openSUSE",  "Alpine Linux",    "Arch Linux",
      "Manjaro",      "Gentoo",    "NixOS",           "FreeBSD",
      "OpenBSD",      "NetBSD",    "macOS",           "Windows",
      "Linux",        "?"};
  return names[static_cast<std::size_t>(os)];
}

std::optional<ServerOS> serverOSFromOSReleaseID(std::string_view word) {
  return lookUp(osReleaseIDs, Text::lowercased(word));
}

std::map<std::string, std::string> parseOSRelease(std::string_view text) {
  std::map<std::string, std::string> values;
  for (const auto& line : TextFields::nonEmptyLines(text)) {
    auto equals = line.find('=');
    if (equals == std::string::npos || line.front() == '#') continue;
    auto key = std::string(TextFields::trimmingSpacesAndTabs(std::string_view(line).substr(0, equals)));
    auto value = std::string(TextFields::trimmingSpacesAndTabs(std::string_view(line).substr(equals + 1)));
    auto valueCharacters = Text::characters(value);
    if (valueCharacters.size() > 1 && valueCharacters.front() == valueCharacters.back() &&
        (valueCharacters.front() == "\"" || valueCharacters.front() == "'")) {
      value = value.substr(1, value.size() - 2);
    }
    auto keyScalars = Text::scalars(key);
    if (key.empty() || !std::all_of(keyScalars.begin(), keyScalars.end(), isKeyCharacter)) continue;
    values[key] = value;
  }
  return values;
}

std::optional<ServerOS> detectServerOS(std::string_view probeOutput) {
  auto marker = probeOutput.find(unameMarker);
  auto osRelease = probeOutput.substr(0, marker);
  std::string kernel;
  if (marker != std::string_view::npos) {
    auto rest = probeOutput.substr(marker + unameMarker.size());
    kernel = Text::lowercased(Text::trimmingWhitespaceAndNewlines(rest.substr(0, rest.find(unameMarker))));
  }
  auto values = parseOSRelease(osRelease);
  if (auto id = values.find("ID"); id != values.end()) {
    if (auto os = serverOSFromOSReleaseID(id->second)) return os;
  }
  if (auto like = values.find("ID_LIKE"); like != values.end()) {
    for (auto word : TextFields::split(like->second, ' ')) {
      if (auto os = serverOSFromOSReleaseID(word)) return os;
    }
  }
  if (auto os = lookUp(kernelNames, kernel)) return os;
  auto lowered = Text::lowercased(probeOutput);
  if (lowered.find("is not recognized as an internal or external command") != std::string::npos ||
      lowered.find("is not recognized as the name of a cmdlet") != std::string::npos) {
    return ServerOS::windows;
  }
  if (!values.empty()) return ServerOS::linux;
  return std::nullopt;
}

ServerOS serverOSFromHint(const std::optional<std::string>& hint) {
  if (!hint || hint->empty()) return ServerOS::unknown;
  return fromRawValue<ServerOS>(*hint).value_or(ServerOS::linux);
}

}  // namespace cvl
