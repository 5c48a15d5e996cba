#include "CVLCore/Cloud/CloudAccount.h"

#include <algorithm>

#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

std::string_view displayName(CloudProviderKind kind) {
  switch (kind) {
    case CloudProviderKind::aws:
      return "AWS EC2";
    case CloudProviderKind::digitalOcean:
      return "DigitalOcean";
    case CloudProviderKind::azure:
      return "Microsoft Azure";
  }
  return {};
}

CloudAccount::CloudAccount(UUID id, CloudProviderKind kind, std::string label,
                           std::optional<std::string> credentialsSecretRef, std::vector<std::string> scopes,
                           CloudAccountOptions options, std::optional<Date> lastRefreshAt, Date updatedAt,
                           std::uint64_t version, std::optional<Date> deletedAt)
    : id(id),
      provider(rawValue(kind)),
      label(std::move(label)),
      credentialsSecretRef(std::move(credentialsSecretRef)),
      scopes(std::move(scopes)),
      options(std::move(options)),
      lastRefreshAt(lastRefreshAt),
      updatedAt(updatedAt),
      version(version),
      deletedAt(deletedAt) {}

std::optional<CloudProviderKind> CloudAccount::providerKind() const {
  return fromRawValue<CloudProviderKind>(provider);
}

bool CloudAccount::isValid() const {
  if (provider.empty() || provider.size() > maxProviderBytes) return false;
  if (label.size() > maxLabelBytes) return false;
  if (scopes.size() > maxScopes) return false;
  if (std::any_of(scopes.begin(), scopes.end(),
                  [](const std::string& scope) { return scope.empty() || scope.size() > maxScopeBytes; })) {
    return false;
  }
  const auto& excluded = options.excludedInstanceIDs;
  if (excluded.size() > maxExcludedInstanceIDs) return false;
  if (std::any_of(excluded.begin(), excluded.end(), [](const std::string& instanceID) {
        return instanceID.size() > maxExcludedInstanceIDBytes;
      })) {
    return false;
  }
  return !options.defaultUsername || options.defaultUsername->size() <= maxDefaultUsernameBytes;
}

UUID CloudAccount::deterministicID(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) joined += '\x1F';
    joined += parts[index];
  }
  auto digest = sha256(bytesFromString(joined));
  UUID::Storage bytes;
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return UUID(bytes);
}

UUID CloudAccount::scopedID(std::string_view kind, std::string_view value) const {
  return deterministicID({id.uuidString(), std::string(kind), std::string(value)});
}

}  // namespace cvl
