#pragma once

#include <optional>
#include <string>
#include <variant>

#include "CVLBase/Core/Bytes.h"
#include "CVLCloud/AWS/SigV4.h"
#include "CVLCloud/Azure/AzureProvider.h"
#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

struct DigitalOceanCredentials {
  SecretString token;
  bool operator==(const DigitalOceanCredentials&) const = default;
};

// The credentials of one account, kept in the secret store as a small JSON document.
struct CloudCredentials {
  std::variant<AWSCredentials, DigitalOceanCredentials, AzureCredentials> value;

  CloudProviderKind kind() const;
  bool isComplete() const;
  CloudCredentials trimmed() const;
  // Compact, keys sorted, "/" written as "\/".
  Bytes storedJSON() const;
  static std::optional<CloudCredentials> fromStoredJSON(ByteView data);

  bool operator==(const CloudCredentials&) const = default;
};

namespace CloudCredentialStore {

// None without a reference, without an item or for an unreadable document; store errors pass up.
std::optional<CloudCredentials> load(const CloudAccount& account, SecretStore& secrets);
// Writes a fresh secret, points the account at it, then drops the old one.
CloudAccount save(const CloudAccount& account, const CloudCredentials& credentials,
                  const AppDatabase& database, SecretStore& secrets);

}  // namespace CloudCredentialStore

}  // namespace cvl
