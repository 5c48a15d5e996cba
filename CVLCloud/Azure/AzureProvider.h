/*
 * Declares the CloudProvider for Azure, which signs in with an application's client credentials
 * and lists machines by subscription. The public listings rest on private const helpers, from
 * listAll down to accessToken. These can still fill the token cache, because it sits behind a
 * pointer.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/SecretString.h"
#include "CVLCloud/Azure/AzureResponses.h"
#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLCloud/HTTP/CloudURL.h"
#include "CVLCloud/Provider/CloudProvider.h"

namespace cvl {

// accessToken needs all three when it has to request a token, and throws if one is empty.
struct AzureCredentials {
  std::string tenantID;
  std::string clientID;
  SecretString clientSecret;

  bool operator==(const AzureCredentials&) const = default;
};

// Azure Resource Manager with a client-credentials token; scopes are subscriptions.
class AzureProvider : public CloudProvider {
 public:
  struct Endpoints {
    CloudEndpoint identity{"https", "login.microsoftonline.com", std::nullopt};
    CloudEndpoint resourceManager{"https", "management.azure.com", std::nullopt};
  };

  // Counts the pages of one listAll call, not of the whole provider.
  static constexpr int pageLimit = 200;

  AzureProvider(AzureCredentials credentials, CloudHTTP http);
  AzureProvider(AzureCredentials credentials, CloudHTTP http, Endpoints endpoints);

  CloudProviderKind kind() const override { return CloudProviderKind::azure; }
  std::vector<CloudScope> listScopes() override;
  CloudListing listInstances(const std::vector<std::string>& scopes) override;

  // 1 to 128 ASCII letters, digits, "-" and "."; never ".." (it would climb out of the path).
  static bool isValidIdentifier(const std::string& text);

 private:
  // The mutex guards value, which stays null until a first token has been fetched.
  struct TokenCache {
    std::mutex mutex;
    std::optional<SecretString> value;
  };
  template <class Element>
  struct Listed {
    std::vector<Element> elements;
    bool complete = true;
  };

  std::string accessToken() const;
  Bytes authorizedGET(const std::string& url, const std::string& action) const;
  // The body is in the .cpp file, so new uses belong there too.
  template <class Element>
  Listed<Element> listAll(const std::string& path, const std::string& apiVersion, const std::string& action,
                          Element (*decode)(const StrictJSON::JSON&)) const;
  std::vector<CloudInstance> listSubscriptionInstances(const std::string& subscriptionID) const;

  AzureCredentials credentials_;
  CloudHTTP http_;
  Endpoints endpoints_;
  // A copy of the provider would share this cache and its token.
  std::shared_ptr<TokenCache> token_ = std::make_shared<TokenCache>();
};

}  // namespace cvl
