#include "CVLCloud/Import/CloudImporter.h"

#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {

CloudImporter::CloudImporter(AppDatabase database, std::shared_ptr<SecretStore> secrets, CloudHTTP http,
                             ProviderFactory makeProvider)
    : http(std::move(http)),
      makeProvider(std::move(makeProvider)),
      database_(std::move(database)),
      secrets_(std::move(secrets)) {}

std::unique_ptr<CloudProvider> CloudImporter::providerForAccount(const CloudAccount& account) const {
  const auto kind = fromRawValue<CloudProviderKind>(account.provider);
  if (!kind) throw CloudProviderError::unsupportedProvider(account.provider);
  // A reference the app would not make (from sync or a vault) is never read.
  if (!account.credentialsSecretRef ||
      !SecretReference::isValidSecretReference(*account.credentialsSecretRef)) {
    throw CloudProviderError::missingCredentials();
  }
  std::optional<CloudCredentials> credentials;
  try {
    credentials = CloudCredentialStore::load(account, *secrets_);
  } catch (const std::exception&) {
    throw CloudProviderError::missingCredentials();
  }
  if (!credentials || credentials->kind() != *kind || !credentials->isComplete()) {
    throw CloudProviderError::missingCredentials();
  }
  return makeProvider(*credentials, http);
}

std::vector<CloudScope> CloudImporter::testConnection(const CloudCredentials& credentials) const {
  if (!credentials.trimmed().isComplete()) throw CloudProviderError::missingCredentials();
  return makeProvider(credentials, http)->listScopes();
}

std::vector<CloudScope> CloudImporter::scopes(const CloudAccount& account) const {
  return providerForAccount(account)->listScopes();
}

CloudListing CloudImporter::listing(const CloudAccount& account) const {
  return providerForAccount(account)->listInstances(account.scopes);
}

}  // namespace cvl
