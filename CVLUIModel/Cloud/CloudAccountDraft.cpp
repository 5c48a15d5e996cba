/*
 * Converts between a stored cloud account with its credentials and the flat text fields an editor
 * works on. A draft starts from a provider or a stored account; credentials() and makeAccount()
 * later build the values to save from whatever the fields then hold. The original account and
 * credentials travel with the draft, so that saving can keep untouched fields and detect unchanged
 * credentials.
 */
#include "CVLUIModel/Cloud/CloudAccountDraft.h"

#include <chrono>
#include <variant>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

// Spaces and tabs only: a label of line breaks still counts as typed.
bool hasVisibleLabel(const std::string& label) {
  const auto first = label.find_first_not_of(" \t");
  return first != std::string::npos;
}

}  // namespace

CloudAccountDraft CloudAccountDraft::forNewAccount(CloudProviderKind provider) {
  CloudAccountDraft draft;
  draft.provider = provider;
  draft.label = std::string(displayName(provider));
  return draft;
}

CloudAccountDraft CloudAccountDraft::forStoredAccount(const CloudAccount& account,
                                                      const std::optional<CloudCredentials>& credentials) {
  CloudAccountDraft draft;
  draft.id = account.id;
  // Any other provider text leaves the draft at its default kind, aws.
  if (account.provider == "digitalocean") {
    draft.provider = CloudProviderKind::digitalOcean;
  } else if (account.provider == "azure") {
    draft.provider = CloudProviderKind::azure;
  }
  draft.label = account.label;
  draft.scopes = std::set<std::string>(account.scopes.begin(), account.scopes.end());
  draft.options = account.options;
  draft.original = account;
  draft.originalCredentials = credentials;
  if (credentials) {
    // The stored credentials choose the fields to fill by their own type, independently of
    // `draft.provider`; the fields of the other types stay empty.
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, AWSCredentials>) {
            draft.accessKeyID = value.accessKeyID;
            draft.secretAccessKey = value.secretAccessKey.str();
            draft.sessionToken = value.sessionToken ? value.sessionToken->str() : std::string();
          } else if constexpr (std::is_same_v<T, DigitalOceanCredentials>) {
            draft.token = value.token.str();
          } else {
            draft.tenantID = value.tenantID;
            draft.clientID = value.clientID;
            draft.clientSecret = value.clientSecret.str();
          }
        },
        credentials->value);
  }
  return draft;
}

CloudCredentials CloudAccountDraft::credentials() const {
  CloudCredentials built;
  switch (provider) {
    case CloudProviderKind::aws:
      // An empty session token field means no token, the reverse of the mapping in
      // forStoredAccount.
      built.value =
          AWSCredentials{accessKeyID, secretAccessKey,
                         sessionToken.empty() ? std::nullopt : std::optional<std::string>(sessionToken)};
      break;
    case CloudProviderKind::digitalOcean:
      built.value = DigitalOceanCredentials{token};
      break;
    case CloudProviderKind::azure:
      built.value = AzureCredentials{tenantID, clientID, clientSecret};
      break;
  }
  return built.trimmed();
}

bool CloudAccountDraft::isValid() const { return credentials().isComplete() && hasVisibleLabel(label); }

CloudAccount CloudAccountDraft::makeAccount() const {
  CloudAccount account;
  // Starting from the original keeps what the draft does not edit, such as the id, the provider
  // text and the reference to the stored secret. Only a new account gets a fresh id and date here.
  if (original) {
    account = *original;
  } else {
    account.id = UUID();
    account.provider = std::string(rawValue(provider));
    account.updatedAt = std::chrono::system_clock::now();
  }
  account.label = Text::trimmingWhitespaceAndNewlines(label);
  // Coming from a set, the scopes are sorted and free of duplicates, whatever order the stored
  // account had.
  account.scopes = std::vector<std::string>(scopes.begin(), scopes.end());
  account.options = options;
  if (options.defaultUsername) {
    // A default username of only whitespace is stored as none, not as empty text.
    std::string trimmed = Text::trimmingWhitespaceAndNewlines(*options.defaultUsername);
    account.options.defaultUsername =
        trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
  }
  return account;
}

}  // namespace cvl
