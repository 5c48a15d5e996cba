/*
 * Turns EC2's XML replies into the provider's own values and its error replies into typed errors.
 * Replies for regions and instances must have the expected root element or they raise an error,
 * while an unusable image reply yields an empty map. Instances are first read into a plain record;
 * cloudInstance later combines that record with the image text to settle the operating system
 * hint, details and tags.
 */
#include "CVLCloud/AWS/EC2Responses.h"

#include <algorithm>
#include <set>

#include "CVLBase/Text/Text.h"
#include "CVLCloud/XML/XMLElementNode.h"
#include "CVLCore/Cloud/CloudText.h"

namespace cvl {

using namespace Text;

// Accepts an Error inside an Errors element or directly under the root. Without a Code the result
// is empty and the caller falls back on the raw body; a missing Message becomes an empty text.
std::optional<EC2Responses::ErrorInfo> EC2Responses::errorInfo(ByteView body) {
  auto root = XMLElementNode::parse(body);
  if (!root) return std::nullopt;
  const XMLElementNode* error = nullptr;
  if (const XMLElementNode* errors = root->child("Errors")) error = errors->child("Error");
  if (!error) error = root->child("Error");
  if (!error) return std::nullopt;
  auto code = error->string({"Code"});
  if (!code) return std::nullopt;
  return ErrorInfo{*code, error->string({"Message"}).value_or("")};
}

CloudProviderError EC2Responses::apiError(int status, ByteView body, const std::string& permission,
                                          const std::string& region) {
  // The code in the body decides the kind of error; the HTTP status is used just when the body has
  // no readable code or the code is in none of the sets below.
  auto info = errorInfo(body);
  if (!info) return CloudProviderError::http(status, CloudProviderError::bodyDetail(stringFromBytes(body)));
  const std::string detail = CloudProviderError::compactDetail(info->code + ": " + info->message, 300);
  static const std::set<std::string> credentialCodes{"AuthFailure",
                                                     "InvalidClientTokenId",
                                                     "SignatureDoesNotMatch",
                                                     "IncompleteSignature",
                                                     "MissingAuthenticationToken",
                                                     "InvalidAccessKeyId",
                                                     "ExpiredToken",
                                                     "RequestExpired",
                                                     "UnrecognizedClientException",
                                                     "InvalidToken"};
  static const std::set<std::string> permissionCodes{"UnauthorizedOperation", "AccessDenied",
                                                     "AccessDeniedException"};
  static const std::set<std::string> scopeCodes{"OptInRequired", "InvalidRegion", "Unsupported"};
  static const std::set<std::string> throttleCodes{"RequestLimitExceeded", "Throttling",
                                                   "ThrottlingException"};
  if (credentialCodes.contains(info->code)) return CloudProviderError::invalidCredentials(detail);
  if (permissionCodes.contains(info->code)) {
    // Names the refused action, such as "ec2:DescribeInstances", in place of the service's
    // message, so the user learns what to grant.
    return CloudProviderError::missingPermission(permission,
                                                 "IAM: " + permission + " (AmazonEC2ReadOnlyAccess)");
  }
  if (scopeCodes.contains(info->code)) return CloudProviderError::scopeUnavailable(region, detail);
  if (throttleCodes.contains(info->code)) return CloudProviderError::throttled();
  return CloudProviderError::http(status, detail);
}

std::vector<std::string> EC2Responses::regionNames(ByteView body) {
  auto root = XMLElementNode::parse(body);
  // A reply of another kind must fail here; read on, it would look like an account without
  // regions.
  if (!root || root->name != "DescribeRegionsResponse") {
    throw CloudProviderError::malformedResponse("DescribeRegions");
  }
  std::vector<std::string> names;
  for (const XMLElementNode* item : root->items("regionInfo")) {
    if (auto name = item->string({"regionName"})) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Instances come grouped in reservations; the groups are flattened into one list in document
// order. An item without an ID is skipped, as nothing could identify it later.
EC2Responses::InstancePage EC2Responses::instancePage(ByteView body) {
  auto root = XMLElementNode::parse(body);
  if (!root || root->name != "DescribeInstancesResponse") {
    throw CloudProviderError::malformedResponse("DescribeInstances");
  }
  InstancePage page;
  for (const XMLElementNode* reservation : root->items("reservationSet")) {
    for (const XMLElementNode* item : reservation->items("instancesSet")) {
      auto id = item->string({"instanceId"});
      if (!id) continue;
      // Takes the first address of the first network interface that offers a readable one. It is a
      // fallback, used further down when the instance has no IPv6 address of its own.
      std::optional<std::string> interfaceAddress;
      for (const XMLElementNode* interface : item->items("networkInterfaceSet")) {
        auto addresses = interface->items("ipv6AddressesSet");
        if (addresses.empty()) continue;
        if (auto address = addresses.front()->string({"ipv6Address"})) {
          interfaceAddress = std::move(address);
          break;
        }
      }
      // Fields missing from the reply stay empty optionals, except the state, which becomes an
      // empty text and so counts as neither running nor terminated.
      Instance instance;
      instance.id = std::move(*id);
      instance.state = item->string({"instanceState", "name"}).value_or("");
      instance.imageID = item->string({"imageId"});
      instance.keyName = item->string({"keyName"});
      instance.instanceType = item->string({"instanceType"});
      instance.platform = item->string({"platform"});
      instance.platformDetails = item->string({"platformDetails"});
      instance.publicDNS = item->string({"dnsName"});
      instance.publicIP = item->string({"ipAddress"});
      instance.privateDNS = item->string({"privateDnsName"});
      instance.privateIP = item->string({"privateIpAddress"});
      instance.ipv6 = item->string({"ipv6Address"});
      if (!instance.ipv6) instance.ipv6 = std::move(interfaceAddress);
      for (const XMLElementNode* tag : item->items("tagSet")) {
        const XMLElementNode* keyNode = tag->child("key");
        // A tag needs a key that is not blank after trimming. A missing value is kept as an empty
        // text, so a tag that is just a label survives.
        if (!keyNode) continue;
        std::string key = trimmingWhitespaceAndNewlines(keyNode->text);
        if (key.empty()) continue;
        const XMLElementNode* valueNode = tag->child("value");
        std::string value = valueNode ? trimmingWhitespaceAndNewlines(valueNode->text) : std::string();
        instance.tags.emplace_back(std::move(key), std::move(value));
      }
      page.instances.push_back(std::move(instance));
    }
  }
  // An absent token tells the caller's paging loop that this was the last page.
  page.nextToken = root->string({"nextToken"});
  return page;
}

std::map<std::string, std::string> EC2Responses::imageTexts(ByteView body) {
  std::map<std::string, std::string> texts;
  auto root = XMLElementNode::parse(body);
  // Returns an empty map where the other readers throw, because an instance can be listed without
  // its image text.
  if (!root || root->name != "DescribeImagesResponse") return texts;
  for (const XMLElementNode* item : root->items("imagesSet")) {
    auto id = item->string({"imageId"});
    if (!id) continue;
    texts[*id] = CloudText::joinPresent(
        {item->string({"name"}), item->string({"description"}), item->string({"platformDetails"})});
  }
  return texts;
}

// The key must match "Name" exactly, including case; the first match wins, even if its value is
// empty.
std::optional<std::string> EC2Responses::Instance::nameTag() const {
  for (const auto& [key, value] : tags) {
    if (key == "Name") return value;
  }
  return std::nullopt;
}

CloudInstance EC2Responses::Instance::cloudInstance(const std::string& region,
                                                    const std::optional<std::string>& imageText) const {
  bool isWindows = false;
  // Either field is enough: platform must equal "windows" in any case, while platformDetails need
  // only contain it, as in "Windows with SQL Server".
  if (platform && lowercased(*platform) == "windows") {
    isWindows = true;
  } else if (lowercased(platformDetails.value_or("")).find("windows") != std::string::npos) {
    isWindows = true;
  }
  const auto guessed = CloudOSHeuristics::serverOS(CloudText::joinPresent({imageText, platformDetails}));
  std::optional<std::string> osHint;
  // What EC2 reports as Windows outranks the guess from image texts. With neither, the hint stays
  // empty.
  if (isWindows) {
    osHint = std::string(rawValue(ServerOS::windows));
  } else if (guessed) {
    osHint = std::string(rawValue(*guessed));
  }
  std::vector<std::string> details;
  if (keyName) details.push_back("Key pair: " + *keyName);
  if (instanceType) details.push_back("Type: " + *instanceType);
  std::vector<std::string> tagTexts;
  for (const auto& [key, value] : tags) {
    // The Name tag already serves as the instance's name, and keys starting with "aws:" are
    // reserved for AWS itself. Of the rest, env with value prod shows as "env=prod", and with an
    // empty value as "env".
    if (key == "Name" || hasPrefix(lowercased(key), "aws:")) continue;
    tagTexts.push_back(value.empty() ? key : key + "=" + value);
  }
  // The two state tests are separate: "stopped" is neither running nor terminated, while
  // "shutting-down" already counts as terminated.
  return CloudInstance::make(id, nameTag().value_or(""), region, region, state, state == "running",
                             state == "terminated" || state == "shutting-down", publicDNS, publicIP, ipv6,
                             privateDNS, privateIP, std::nullopt, osHint, isWindows, std::nullopt, details,
                             tagTexts);
}

}  // namespace cvl
