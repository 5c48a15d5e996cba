/*
 * Lists Azure subscriptions and the virtual machines in them. Both public listings go through
 * listAll, which follows page links and fetches each page with authorizedGET, which in turn gets
 * its bearer token from accessToken. HTTP error statuses and undecodable bodies become
 * CloudProviderError, and listInstances collects these per subscription instead of stopping at the
 * first.
 */
#include "CVLCloud/Azure/AzureProvider.h"

#include <algorithm>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLCloud/AWS/SigV4.h"

namespace cvl {

namespace {

// Thrown for a cut list, so that listInstances records an error for the subscription and does not
// pass off a part as the whole.
CloudProviderError incompleteListing(const std::string& subscriptionID) {
  return CloudProviderError::scopeUnavailable(subscriptionID, std::string(listingIncompleteDetail));
}

}  // namespace

AzureProvider::AzureProvider(AzureCredentials credentials, CloudHTTP http)
    : AzureProvider(std::move(credentials), std::move(http), Endpoints{}) {}

AzureProvider::AzureProvider(AzureCredentials credentials, CloudHTTP http, Endpoints endpoints)
    : credentials_(std::move(credentials)), http_(std::move(http)), endpoints_(std::move(endpoints)) {}

bool AzureProvider::isValidIdentifier(const std::string& text) {
  if (text.empty() || text.size() > 128 || text.find("..") != std::string::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

std::string AzureProvider::accessToken() const {
  {
    // The lock covers the cache read and not the HTTP call. Callers that find the cache empty at
    // the same moment each request a token, and the last one stored stays.
    std::lock_guard lock(token_->mutex);
    if (token_->value) return token_->value->str();
  }
  if (credentials_.tenantID.empty() || credentials_.clientID.empty() || credentials_.clientSecret.empty()) {
    throw CloudProviderError::missingCredentials();
  }
  // The tenant ID becomes a path segment of the token URL, so a slash or ".." must be refused
  // before the URL is built.
  if (!isValidIdentifier(credentials_.tenantID))
    throw CloudProviderError::invalidCredentials("invalid tenant ID");
  CloudHTTPRequest request;
  request.method = "POST";
  request.url = endpoints_.identity.url("/" + credentials_.tenantID + "/oauth2/v2.0/token", {});
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // formEncode escapes names and values, so a secret containing "&" or "=" stays one field.
  request.body = SigV4::formEncode({{"grant_type", "client_credentials"},
                                    {"client_id", credentials_.clientID},
                                    {"client_secret", credentials_.clientSecret.str()},
                                    {"scope", endpoints_.resourceManager.origin() + "/.default"}});
  auto response = http_.send(request);
  if (response.status != 200) throw AzureResponses::tokenError(response.status, response.data);
  std::string token;
  try {
    token = StrictJSON::requiredString(StrictJSON::parse(response.data), "access_token");
  } catch (const StrictJSON::DecodeError&) {
    throw CloudProviderError::malformedResponse("token");
  }
  // The cache test asks only whether a value is present, so an empty token stored there would be
  // handed out on later calls.
  if (token.empty()) throw CloudProviderError::malformedResponse("token");
  std::lock_guard lock(token_->mutex);
  token_->value = token;
  return token;
}

// Success is status 200 alone. The action goes to armError, which names it as the missing
// permission if the answer does not say which one was refused.
Bytes AzureProvider::authorizedGET(const std::string& url, const std::string& action) const {
  CloudHTTPRequest request;
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + accessToken()}, {"Accept", "application/json"}};
  auto response = http_.send(request);
  if (response.status == 200) return std::move(response.data);
  throw AzureResponses::armError(response.status, response.data, action);
}

// Joins the pages of one listing, with decode applied to the single elements. Any page that fails
// throws, and the pages read before it are lost; a list that merely stops early is returned with
// complete set to false.
template <class Element>
AzureProvider::Listed<Element> AzureProvider::listAll(const std::string& path, const std::string& apiVersion,
                                                      const std::string& action,
                                                      Element (*decode)(const StrictJSON::JSON&)) const {
  Listed<Element> listed;
  std::string url = endpoints_.resourceManager.url(path, {{"api-version", apiVersion}});
  for (int pages = 0;;) {
    const Bytes body = authorizedGET(url, action);
    AzureResponses::Page<Element> page;
    try {
      page = AzureResponses::decodePage(body, decode);
    } catch (const StrictJSON::DecodeError& error) {
      throw CloudProviderError::malformedResponse(
          CloudProviderError::compactDetail(action + ": " + error.what(), 300));
    }
    listed.elements.insert(listed.elements.end(), page.value.begin(), page.value.end());
    if (!page.nextLink) return listed;
    // A next link that is not followed, or the page limit, cuts the list short.
    auto next = CloudURL::parse(*page.nextLink);
    // The order of the tests counts: a link must parse before trusts can look at it, and pages
    // grows only for a link that would otherwise be followed. On the 200th page the counter
    // reaches pageLimit, so at most 200 pages are fetched. The trusts test is needed because the
    // next request carries the bearer token.
    if (!next || !endpoints_.resourceManager.trusts(*next) || ++pages >= pageLimit) {
      listed.complete = false;
      return listed;
    }
    url = *page.nextLink;
  }
}

std::vector<CloudScope> AzureProvider::listScopes() {
  const std::string action = "Microsoft.Resources/subscriptions/read";
  auto subscriptions = listAll("/subscriptions", "2022-12-01", action, AzureResponses::decodeSubscription);
  std::vector<CloudScope> scopes;
  for (const auto& subscription : subscriptions.elements) {
    // A missing state counts as Enabled.
    if (subscription.state.value_or("Enabled") == "Disabled") continue;
    scopes.push_back(
        {subscription.subscriptionId, subscription.displayName.value_or(subscription.subscriptionId)});
  }
  // Also reached when subscriptions were returned but all of them are disabled.
  if (scopes.empty()) throw CloudProviderError::missingPermission(action, "Azure role: Reader");
  // Sorts by name without regard to case, computing each lowercased key once. Equal names fall
  // back to the id, so the order does not depend on the order of the answer.
  std::vector<std::pair<std::string, CloudScope>> keyed;
  for (auto& scope : scopes) keyed.emplace_back(Text::lowercased(scope.name), std::move(scope));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
  });
  scopes.clear();
  for (auto& [key, scope] : keyed) scopes.push_back(std::move(scope));
  return scopes;
}

CloudListing AzureProvider::listInstances(const std::vector<std::string>& scopes) {
  std::vector<std::string> ids = scopes;
  // An empty argument stands for the subscriptions that listScopes returns. That call lies outside
  // the try block below, so its failure ends the whole listing.
  if (ids.empty()) {
    for (const auto& scope : listScopes()) ids.push_back(scope.id);
  }
  CloudListing listing;
  listing.listedScopes.emplace();
  std::optional<CloudProviderError> firstError;
  for (const auto& id : ids) {
    try {
      auto instances = listSubscriptionInstances(id);
      listing.instances.insert(listing.instances.end(), instances.begin(), instances.end());
      // Reached only when the subscription was read in full, so one without machines counts as
      // listed and a failed one does not.
      listing.listedScopes->insert(id);
    } catch (const CloudProviderError& error) {
      const CloudProviderError scoped = error.withScope(id);
      listing.scopeErrors.insert_or_assign(id, scoped);
      if (!firstError) firstError = scoped;
    }
  }
  // One success is enough for a result: if A fails and B works, B's machines come back with A's
  // error in scopeErrors. If both fail, A's error is thrown.
  if (listing.listedScopes->empty() && firstError) throw *firstError;
  return listing;
}

std::vector<CloudInstance> AzureProvider::listSubscriptionInstances(const std::string& id) const {
  if (!isValidIdentifier(id)) throw CloudProviderError::scopeUnavailable(id, "invalid subscription id");
  const std::string prefix = "/subscriptions/" + id + "/providers";
  auto machines = listAll(prefix + "/Microsoft.Compute/virtualMachines", "2024-07-01",
                          "Microsoft.Compute/virtualMachines/read", AzureResponses::decodeVirtualMachine);
  if (!machines.complete) throw incompleteListing(id);
  // Without machines the address lists are not needed, so their requests and read permissions are
  // not either.
  if (machines.elements.empty()) return {};
  auto interfaces =
      listAll(prefix + "/Microsoft.Network/networkInterfaces", "2024-05-01",
              "Microsoft.Network/networkInterfaces/read", AzureResponses::decodeNetworkInterface);
  auto publicIPs = listAll(prefix + "/Microsoft.Network/publicIPAddresses", "2024-05-01",
                           "Microsoft.Network/publicIPAddresses/read", AzureResponses::decodePublicIP);
  // Cut address lists would give machines wrong addresses: the subscription is not listed.
  if (!interfaces.complete || !publicIPs.complete) throw incompleteListing(id);
  return AzureResponses::instances(machines.elements, interfaces.elements, publicIPs.elements, id);
}

}  // namespace cvl
