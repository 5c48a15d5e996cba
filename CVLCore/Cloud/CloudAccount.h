#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/RawValueEnum.h"
#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Records/SyncableRecord.h"

namespace cvl {

enum class CloudProviderKind { aws, digitalOcean, azure };

template <>
struct EnumRawValues<CloudProviderKind> {
  static constexpr std::array<std::pair<CloudProviderKind, std::string_view>, 3> cases{{
      {CloudProviderKind::aws, "aws"},
      {CloudProviderKind::digitalOcean, "digitalocean"},
      {CloudProviderKind::azure, "azure"},
  }};
};

// "AWS EC2", "DigitalOcean", "Microsoft Azure".
std::string_view displayName(CloudProviderKind kind);

enum class CloudAddressPreference { publicDNS, publicIP, privateIP };

template <>
struct EnumRawValues<CloudAddressPreference> {
  static constexpr std::array<std::pair<CloudAddressPreference, std::string_view>, 3> cases{{
      {CloudAddressPreference::publicDNS, "publicDNS"},
      {CloudAddressPreference::publicIP, "publicIP"},
      {CloudAddressPreference::privateIP, "privateIP"},
  }};
};

// How an import of the account makes hosts. Read key by key: a bad value takes its default.
struct CloudAccountOptions {
  CloudAddressPreference addressPreference = CloudAddressPreference::publicDNS;
  bool fallbackToPrivate = false;
  bool regionSubgroups = true;
  bool importTags = true;
  std::optional<std::string> defaultUsername;
  bool deleteGoneHosts = false;
  bool includeStopped = true;
  std::vector<std::string> excludedInstanceIDs;

  bool operator==(const CloudAccountOptions&) const = default;
};

template <class V>
void fields(V& v, CloudAccountOptions& r) {
  v("addressPreference", r.addressPreference, Lenient{});
  v("fallbackToPrivate", r.fallbackToPrivate, Lenient{});
  v("regionSubgroups", r.regionSubgroups, Lenient{});
  v("importTags", r.importTags, Lenient{});
  v("defaultUsername", r.defaultUsername, Lenient{});
  v("deleteGoneHosts", r.deleteGoneHosts, Lenient{});
  v("includeStopped", r.includeStopped, Lenient{});
  v("excludedInstanceIDs", r.excludedInstanceIDs, Lenient{});
}

// An account at a cloud provider whose machines are imported as hosts. The credentials live
// in the secret store under credentialsSecretRef; the provider stays as stored text.
struct CloudAccount {
  static constexpr std::string_view databaseTableName = "cloudAccount";
  static constexpr std::size_t maxScopes = 500;
  static constexpr std::size_t maxExcludedInstanceIDs = 10000;
  static constexpr std::size_t maxProviderBytes = 32;
  static constexpr std::size_t maxLabelBytes = 1024;
  static constexpr std::size_t maxScopeBytes = 256;
  static constexpr std::size_t maxExcludedInstanceIDBytes = 512;
  static constexpr std::size_t maxDefaultUsernameBytes = 256;

  struct Columns {
    static constexpr std::string_view provider = "provider";
  };

  UUID id;
  std::string provider;
  std::string label;
  std::optional<std::string> credentialsSecretRef;
  std::vector<std::string> scopes;
  CloudAccountOptions options;
  std::optional<Date> lastRefreshAt;
  Date updatedAt;
  std::uint64_t version = 0;
  std::optional<Date> deletedAt;

  CloudAccount() = default;
  CloudAccount(UUID id, CloudProviderKind kind, std::string label,
               std::optional<std::string> credentialsSecretRef, std::vector<std::string> scopes,
               CloudAccountOptions options, std::optional<Date> lastRefreshAt, Date updatedAt,
               std::uint64_t version = 0, std::optional<Date> deletedAt = std::nullopt);

  std::optional<CloudProviderKind> providerKind() const;
  // The field limits, in UTF-8 bytes; the id, the provider's name and the reference are not checked.
  bool isValid() const;

  // A version-8 UUID of the first 16 bytes of the SHA-256 of the parts joined by U+001F, so
  // every device derives the same ids.
  static UUID deterministicID(const std::vector<std::string>& parts);
  // The account's id text, the kind word and the value.
  UUID scopedID(std::string_view kind, std::string_view value) const;
  UUID hostID(std::string_view instanceID) const { return scopedID("host", instanceID); }
  UUID linkID(std::string_view instanceID) const { return scopedID("link", instanceID); }
  UUID importGroupID() const { return scopedID("group", ""); }
  UUID regionGroupID(std::string_view region) const { return scopedID("region", region); }

  bool operator==(const CloudAccount&) const = default;
};

template <class V>
void fields(V& v, CloudAccount& r) {
  v("id", r.id);
  v("provider", r.provider);
  v("label", r.label, Defaulted{});
  v("credentialsSecretRef", r.credentialsSecretRef);
  v("scopes", r.scopes, Defaulted{});
  v("options", r.options, Defaulted{});
  v("lastRefreshAt", r.lastRefreshAt);
  syncFields(v, r);
}

}  // namespace cvl
