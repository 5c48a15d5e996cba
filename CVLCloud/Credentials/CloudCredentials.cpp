#include "CVLCloud/Credentials/CloudCredentials.h"

#include <nlohmann/json.hpp>

#include "CVLBase/Core/Overloaded.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Cloud/CloudAccountDatabase.h"
#include "CVLCore/Secrets/SecretReference.h"

namespace cvl {

namespace {

std::string trim(std::string_view text) { return Text::trimmingWhitespaceAndNewlines(text); }

}  // namespace

CloudProviderKind CloudCredentials::kind() const {
  return std::visit(Overloaded{[](const AWSCredentials&) { return CloudProviderKind::aws; },
                               [](const DigitalOceanCredentials&) { return CloudProviderKind::digitalOcean; },
                               [](const AzureCredentials&) { return CloudProviderKind::azure; }},
                    value);
}

bool CloudCredentials::isComplete() const {
  return std::visit(
      Overloaded{[](const AWSCredentials& c) { return !c.accessKeyID.empty() && !c.secretAccessKey.empty(); },
                 [](const DigitalOceanCredentials& c) { return !c.token.empty(); },
                 [](const AzureCredentials& c) {
                   return !c.tenantID.empty() && !c.clientID.empty() && !c.clientSecret.empty();
                 }},
      value);
}

CloudCredentials CloudCredentials::trimmed() const {
  return std::visit(
      Overloaded{
          [](const AWSCredentials& c) {
            std::optional<std::string> token;
            if (c.sessionToken && !trim(*c.sessionToken).empty()) token = trim(*c.sessionToken);
            return CloudCredentials{AWSCredentials{trim(c.accessKeyID), trim(c.secretAccessKey), token}};
          },
          [](const DigitalOceanCredentials& c) {
            return CloudCredentials{DigitalOceanCredentials{trim(c.token)}};
          },
          [](const AzureCredentials& c) {
            return CloudCredentials{
                AzureCredentials{trim(c.tenantID), trim(c.clientID), trim(c.clientSecret)}};
          }},
      value);
}

Bytes CloudCredentials::storedJSON() const {
  nlohmann::json document{{"provider", std::string(rawValue(kind()))}};
  std::visit(Overloaded{[&](const AWSCredentials& c) {
                          document["accessKeyID"] = c.accessKeyID;
                          document["secretAccessKey"] = c.secretAccessKey.view();
                          if (c.sessionToken) document["sessionToken"] = c.sessionToken->view();
                        },
                        [&](const DigitalOceanCredentials& c) { document["token"] = c.token.view(); },
                        [&](const AzureCredentials& c) {
                          document["tenantID"] = c.tenantID;
                          document["clientID"] = c.clientID;
                          document["clientSecret"] = c.clientSecret.view();
                        }},
             value);
  std::string text;
  // "/" only occurs inside strings, where "\/" is the same character.
  for (char c : document.dump()) {
    if (c == '/') text += '\\';
    text += c;
  }
  return Bytes(text.begin(), text.end());
}

std::optional<CloudCredentials> CloudCredentials::fromStoredJSON(ByteView data) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(data.begin(), data.end());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  std::map<std::string, std::optional<std::string>> fields;
  for (const char* key : {"provider", "accessKeyID", "secretAccessKey", "sessionToken", "token", "tenantID",
                          "clientID", "clientSecret"}) {
    auto found = document.find(key);
    if (found == document.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    fields[key] = found->get<std::string>();
  }
  auto field = [&](const char* key) { return fields.contains(key) ? *fields[key] : std::string(); };
  if (!fields.contains("provider")) return std::nullopt;
  const std::string provider = field("provider");
  if (provider == "aws") {
    std::optional<std::string> token;
    if (!field("sessionToken").empty()) token = field("sessionToken");
    return CloudCredentials{AWSCredentials{field("accessKeyID"), field("secretAccessKey"), token}};
  }
  if (provider == "digitalocean") return CloudCredentials{DigitalOceanCredentials{field("token")}};
  if (provider == "azure") {
    return CloudCredentials{AzureCredentials{field("tenantID"), field("clientID"), field("clientSecret")}};
  }
  return std::nullopt;
}

std::optional<CloudCredentials> CloudCredentialStore::load(const CloudAccount& account,
                                                           SecretStore& secrets) {
  if (!account.credentialsSecretRef) return std::nullopt;
  auto bytes = secrets.read(*account.credentialsSecretRef);
  if (!bytes) return std::nullopt;
  return CloudCredentials::fromStoredJSON(ByteView(bytes->data(), bytes->size()));
}

CloudAccount CloudCredentialStore::save(const CloudAccount& account, const CloudCredentials& credentials,
                                        const AppDatabase& database, SecretStore& secrets) {
  const auto oldReference = account.credentialsSecretRef;
  const std::string newReference = SecretReference::newSecretReference();
  const Bytes document = credentials.trimmed().storedJSON();
  secrets.write(document, newReference, SecretOptions{false, false});
  CloudAccount updated = account;
  updated.credentialsSecretRef = newReference;
  CloudAccount saved;
  try {
    saved = saveCloudAccount(database, updated, std::chrono::system_clock::now());
  } catch (...) {
    try {
      secrets.remove(newReference);
    } catch (const std::exception&) {
      // An orphaned secret is harmless; the account still names the old one.
    }
    throw;
  }
  if (oldReference) {
    try {
      secrets.remove(*oldReference);
    } catch (const std::exception&) {
      // The account no longer names it.
    }
  }
  return saved;
}

}  // namespace cvl
