#include "CVLCore/Cloud/CloudText.h"

#include <array>
#include <utility>
#include <vector>

#include "CVLBase/Text/Text.h"

namespace cvl {

using namespace Text;

namespace {

bool isRemovedScalar(char32_t s) {
  return s <= 0x1F || (s >= 0x7F && s <= 0x9F) || (s >= 0x200B && s <= 0x200F) ||
         (s >= 0x202A && s <= 0x202E) || (s >= 0x2060 && s <= 0x2069) || s == 0xFEFF;
}

bool isAddressScalar(char32_t s) {
  if (s > 0x7F) return false;
  if ((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z') || (s >= '0' && s <= '9')) return true;
  return s == '-' || s == '.' || s == '_' || s == ':' || s == '%';
}

struct KeywordEntry {
  std::vector<std::string_view> keywords;
  ServerOS os;
};

const std::vector<KeywordEntry>& keywordTable() {
  static const std::vector<KeywordEntry> table{
      {{"windows", "microsoftwindowsserver"}, ServerOS::windows},
      {{"ubuntu", "canonical"}, ServerOS::ubuntu},
      {{"debian"}, ServerOS::debian},
      {{"amzn", "al2023", "amazon linux", "amazon-linux"}, ServerOS::amazon},
      {{"rocky"}, ServerOS::rocky},
      {{"almalinux", "alma linux", "alma-linux"}, ServerOS::alma},
      {{"centos"}, ServerOS::centos},
      {{"fedora"}, ServerOS::fedora},
      {{"oracle linux", "oracle-linux", "oraclelinux", "ol8", "ol9"}, ServerOS::oracle},
      {{"rhel", "red hat", "redhat"}, ServerOS::rhel},
      {{"suse", "sles"}, ServerOS::opensuse},
      {{"freebsd"}, ServerOS::freebsd},
      {{"openbsd"}, ServerOS::openbsd},
      {{"alpine"}, ServerOS::alpine},
      {{"archlinux", "arch linux", "arch-linux"}, ServerOS::arch},
      {{"gentoo"}, ServerOS::gentoo},
      {{"nixos"}, ServerOS::nixos},
      {{"kali"}, ServerOS::kali},
  };
  return table;
}

}  // namespace

std::string CloudText::removingControlCharacters(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char32_t s : scalars(text)) {
    if (!isRemovedScalar(s)) appendScalar(result, s);
  }
  return result;
}

std::string CloudText::clean(std::string_view text, std::size_t maxLength) {
  return prefixCharacters(trimmingWhitespaceAndNewlines(removingControlCharacters(text)), maxLength);
}

std::optional<std::string> CloudText::address(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trimmingWhitespaceAndNewlines(*text);
  if (trimmed.empty() || trimmed.size() > 253 || trimmed.front() == '-' || trimmed.front() == '.') {
    return std::nullopt;
  }
  for (char32_t s : scalars(trimmed)) {
    if (!isAddressScalar(s)) return std::nullopt;
  }
  return trimmed;
}

std::string CloudText::joinPresent(const std::vector<std::optional<std::string>>& parts) {
  std::string result;
  for (const auto& part : parts) {
    if (!part) continue;
    if (!result.empty()) result += ' ';
    result += *part;
  }
  return result;
}

std::optional<ServerOS> CloudOSHeuristics::serverOS(std::string_view text) {
  const std::string lower = lowercased(text);
  for (const auto& entry : keywordTable()) {
    for (std::string_view keyword : entry.keywords) {
      if (lower.find(keyword) != std::string::npos) return entry.os;
    }
  }
  return std::nullopt;
}

std::string CloudOSHeuristics::defaultUsername(CloudProviderKind provider, std::optional<ServerOS> os,
                                               bool isWindows) {
  if (os == ServerOS::windows || isWindows) {
    return provider == CloudProviderKind::azure ? "azureuser" : "Administrator";
  }
  if (provider == CloudProviderKind::digitalOcean) return "root";
  if (provider == CloudProviderKind::azure) return "azureuser";
  static const std::array<std::pair<ServerOS, std::string_view>, 7> awsNames{{
      {ServerOS::debian, "admin"},
      {ServerOS::ubuntu, "ubuntu"},
      {ServerOS::centos, "centos"},
      {ServerOS::rocky, "rocky"},
      {ServerOS::fedora, "fedora"},
      {ServerOS::alpine, "alpine"},
      {ServerOS::arch, "arch"},
  }};
  for (const auto& [candidate, name] : awsNames) {
    if (os == candidate) return std::string(name);
  }
  return "ec2-user";
}

}  // namespace cvl
