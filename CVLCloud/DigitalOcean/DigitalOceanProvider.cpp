#include "CVLCloud/DigitalOcean/DigitalOceanProvider.h"

#include <algorithm>
#include <set>

#include "CVLCloud/Provider/StrictJSON.h"
#include "CVLCore/Cloud/CloudText.h"

namespace cvl {

namespace {

using namespace StrictJSON;

struct Address {
  std::string ip;
  std::string type;
};

std::vector<Address> addresses(const JSON* networks, std::string_view family) {
  std::vector<Address> result;
  if (!networks) return result;
  if (const JSON* list = optionalArray(*networks, family)) {
    for (const auto& entry : *list)
      result.push_back({requiredString(entry, "ip_address"), requiredString(entry, "type")});
  }
  return result;
}

std::optional<std::string> firstOfType(const std::vector<Address>& list, std::string_view type) {
  for (const auto& address : list) {
    if (address.type == type) return address.ip;
  }
  return std::nullopt;
}

// Decodes one droplet strictly and maps it.
CloudInstance dropletInstance(const JSON& droplet) {
  object(droplet, "droplets");
  const std::int64_t id = requiredInt64(droplet, "id");
  const std::string name = requiredString(droplet, "name");
  const std::string status = requiredString(droplet, "status");
  std::string slug;
  if (const JSON* region = optionalObject(droplet, "region")) {
    slug = optionalString(*region, "slug").value_or("");
    optionalString(*region, "name");
  }
  std::optional<std::string> distribution, imageName, imageSlug;
  const JSON* image = optionalObject(droplet, "image");
  if (image) {
    distribution = optionalString(*image, "distribution");
    imageName = optionalString(*image, "name");
    imageSlug = optionalString(*image, "slug");
  }
  const JSON* networks = optionalObject(droplet, "networks");
  const auto v4 = addresses(networks, "v4");
  const auto v6 = addresses(networks, "v6");
  std::vector<std::string> tags;
  if (const JSON* list = optionalArray(droplet, "tags")) {
    for (const auto& tag : *list) {
      if (!tag.is_string()) throw DecodeError("expected a string for 'tags'");
      tags.push_back(tag.get<std::string>());
    }
  }
  const auto sizeSlug = optionalString(droplet, "size_slug");
  std::optional<std::string> osHint;
  if (image) {
    if (auto os = CloudOSHeuristics::serverOS(CloudText::joinPresent({distribution, imageSlug, imageName}))) {
      osHint = std::string(rawValue(*os));
    }
  }
  std::vector<std::string> details;
  if (sizeSlug) details.push_back("Size: " + *sizeSlug);
  if (image && imageName) details.push_back("Image: " + CloudText::joinPresent({distribution, imageName}));
  return CloudInstance::make(std::to_string(id), name, slug, slug, status, status == "active", false,
                             std::nullopt, firstOfType(v4, "public"), firstOfType(v6, "public"), std::nullopt,
                             firstOfType(v4, "private"), firstOfType(v6, "private"), osHint, false,
                             std::nullopt, details, tags);
}

}  // namespace

DigitalOceanProvider::DigitalOceanProvider(SecretString token, CloudHTTP http)
    : DigitalOceanProvider(std::move(token), std::move(http),
                           CloudEndpoint{"https", std::string(apiHost), {}}) {}

DigitalOceanProvider::DigitalOceanProvider(SecretString token, CloudHTTP http, CloudEndpoint endpoint)
    : token_(std::move(token)), http_(std::move(http)), endpoint_(std::move(endpoint)) {}

std::string DigitalOceanProvider::errorDetail(ByteView body) {
  try {
    const JSON document = parse(body);
    const auto id = optionalString(document, "id");
    const auto message = optionalString(document, "message");
    std::string text = id.value_or("");
    if (id && message) text += ": ";
    text += message.value_or("");
    return CloudProviderError::compactDetail(text, 300);
  } catch (const DecodeError&) {
    return CloudProviderError::bodyDetail(stringFromBytes(body));
  }
}

Bytes DigitalOceanProvider::get(const std::string& url, const std::string& scope) const {
  if (token_.empty()) throw CloudProviderError::missingCredentials();
  CloudHTTPRequest request;
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + token_.str()}, {"Accept", "application/json"}};
  auto response = http_.send(request);
  if (response.status == 403) {
    throw CloudProviderError::missingPermission(scope, "DigitalOcean token scope " + scope);
  }
  if (response.status == 401) throw CloudProviderError::invalidCredentials(errorDetail(response.data));
  if (response.status == 200) return std::move(response.data);
  throw CloudProviderError::http(response.status, errorDetail(response.data));
}

std::vector<CloudScope> DigitalOceanProvider::listScopes() {
  get(endpoint_.url("/v2/droplets", {{"page", "1"}, {"per_page", "1"}}), "droplet:read");
  const Bytes body = get(endpoint_.url("/v2/regions", {{"per_page", "200"}}), "regions:read");
  std::vector<CloudScope> scopes;
  try {
    const JSON document = parse(body);
    for (const auto& region : array(required(document, "regions"), "regions")) {
      const std::string slug = requiredString(region, "slug");
      const auto name = optionalString(region, "name");
      optionalBool(region, "available");
      scopes.push_back({slug, name ? *name + " (" + slug + ")" : slug});
    }
  } catch (const DecodeError&) {
    throw CloudProviderError::malformedResponse("regions");
  }
  std::stable_sort(scopes.begin(), scopes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return scopes;
}

CloudListing DigitalOceanProvider::listInstances(const std::vector<std::string>& scopes) {
  std::vector<CloudInstance> instances;
  std::string url = endpoint_.url("/v2/droplets", {{"page", "1"}, {"per_page", "200"}});
  bool complete = false;
  for (int pages = 0;;) {
    const Bytes body = get(url, "droplet:read");
    std::optional<std::string> next;
    try {
      const JSON document = parse(body);
      std::vector<CloudInstance> page;
      for (const auto& droplet : array(required(document, "droplets"), "droplets")) {
        page.push_back(dropletInstance(droplet));
      }
      if (const JSON* links = optionalObject(document, "links")) {
        if (const JSON* pagesObject = optionalObject(*links, "pages")) {
          next = optionalString(*pagesObject, "next");
          optionalString(*pagesObject, "last");
        }
      }
      instances.insert(instances.end(), page.begin(), page.end());
    } catch (const DecodeError& error) {
      throw CloudProviderError::malformedResponse(
          CloudProviderError::compactDetail(std::string("droplets: ") + error.what(), 300));
    }
    if (!next) {
      complete = true;
      break;
    }
    // Paging stops at a link that is not followed or at the page limit; droplets past the
    // cut are unknown, so the listing is not complete.
    auto parsed = CloudURL::parse(*next);
    if (!parsed || !endpoint_.trusts(*parsed)) break;
    if (++pages >= pageLimit) break;
    url = *next;
  }
  CloudListing listing;
  const std::set<std::string> wanted(scopes.begin(), scopes.end());
  for (auto& instance : instances) {
    if (wanted.empty() || wanted.contains(instance.scope)) listing.instances.push_back(std::move(instance));
  }
  if (!complete) {
    // Nothing may be taken for gone: no scope counts as listed.
    listing.listedScopes.emplace();
    for (const auto& scope : wanted) {
      listing.scopeErrors.insert_or_assign(
          scope, CloudProviderError::scopeUnavailable(scope, std::string(listingIncompleteDetail)));
    }
  } else if (!wanted.empty()) {
    listing.listedScopes = wanted;
  }
  return listing;
}

}  // namespace cvl
