#pragma once

#include <optional>
#include <set>
#include <string>

#include "CVLBase/Core/UUID.h"
#include "CVLCloud/Credentials/CloudCredentials.h"
#include "CVLCore/Cloud/CloudAccount.h"

namespace cvl {

// The editable state of one cloud account while its editor is open. Every provider's
// credential texts are kept; only those of `provider` are used.
struct CloudAccountDraft {
  std::optional<UUID> id;
  CloudProviderKind provider = CloudProviderKind::aws;
  std::string label;
  std::string accessKeyID;
  std::string secretAccessKey;
  std::string sessionToken;
  std::string token;
  std::string tenantID;
  std::string clientID;
  std::string clientSecret;
  std::set<std::string> scopes;
  CloudAccountOptions options;
  std::optional<CloudAccount> original;
  std::optional<CloudCredentials> originalCredentials;

  static CloudAccountDraft forNewAccount(CloudProviderKind provider);
  // `credentials` as read from the secret store; none when they could not be read.
  static CloudAccountDraft forStoredAccount(const CloudAccount& account,
                                            const std::optional<CloudCredentials>& credentials);

  // The provider's credentials, trimmed.
  CloudCredentials credentials() const;
  bool isValid() const;
  CloudAccount makeAccount() const;

  bool operator==(const CloudAccountDraft&) const = default;
};

}  // namespace cvl
