#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLCloud/Provider/CloudProviderError.h"
#include "CVLCloud/Provider/StrictJSON.h"
#include "CVLCore/Cloud/CloudInstance.h"

namespace cvl {

// Azure Resource Manager payloads, decoded strictly, and their mapping into instances and errors.
namespace AzureResponses {

struct Reference {
  std::string id;
};

struct Subscription {
  std::string subscriptionId;
  std::optional<std::string> displayName;
  std::optional<std::string> state;
};

struct VirtualMachine {
  struct Properties {
    struct ImageReference {
      std::optional<std::string> publisher, offer, sku;
    };
    struct Storage {
      std::optional<std::string> osType;  // osDisk.osType
      bool hasOSDisk = false;
      std::optional<ImageReference> imageReference;
    };
    struct OSProfile {
      std::optional<std::string> computerName, adminUsername;
    };
    std::optional<std::string> vmId;
    std::optional<std::string> provisioningState;
    std::optional<Storage> storageProfile;
    std::optional<OSProfile> osProfile;
    std::optional<std::optional<std::string>> hardwareVMSize;  // present hardwareProfile, its vmSize
    std::optional<std::vector<Reference>> networkInterfaces;
  };
  std::string id;
  std::string name;
  std::optional<std::string> location;
  std::optional<std::map<std::string, std::string>> tags;
  std::optional<Properties> properties;
};

struct NetworkInterface {
  struct IPConfiguration {
    std::optional<std::string> privateIPAddress;
    std::optional<std::string> privateIPAddressVersion;
    std::optional<bool> primary;
    std::optional<Reference> publicIPAddress;
  };
  struct Properties {
    std::optional<bool> primary;
    // Entries without properties are kept as none.
    std::optional<std::vector<std::optional<IPConfiguration>>> ipConfigurations;
    std::optional<Reference> virtualMachine;
  };
  std::string id;
  std::optional<Properties> properties;
};

struct PublicIP {
  struct Properties {
    std::optional<std::string> ipAddress;
    std::optional<std::string> publicIPAddressVersion;
    bool hasDNSSettings = false;
    std::optional<std::string> fqdn;
  };
  std::string id;
  std::optional<Properties> properties;
};

template <class Element>
struct Page {
  std::vector<Element> value;
  std::optional<std::string> nextLink;
};

// Throw StrictJSON::DecodeError.
Subscription decodeSubscription(const StrictJSON::JSON& json);
VirtualMachine decodeVirtualMachine(const StrictJSON::JSON& json);
NetworkInterface decodeNetworkInterface(const StrictJSON::JSON& json);
PublicIP decodePublicIP(const StrictJSON::JSON& json);

template <class Element>
Page<Element> decodePage(ByteView body, Element (*decodeElement)(const StrictJSON::JSON&)) {
  const auto document = StrictJSON::parse(body);
  Page<Element> page;
  for (const auto& element : StrictJSON::array(StrictJSON::required(document, "value"), "value")) {
    page.value.push_back(decodeElement(element));
  }
  page.nextLink = StrictJSON::optionalString(document, "nextLink");
  return page;
}

std::vector<CloudInstance> instances(const std::vector<VirtualMachine>& machines,
                                     const std::vector<NetworkInterface>& interfaces,
                                     const std::vector<PublicIP>& publicIPs,
                                     const std::string& subscriptionID);
std::optional<std::string> resourceGroup(const std::string& resourceID);
CloudProviderError tokenError(int status, ByteView body);
CloudProviderError armError(int status, ByteView body, const std::string& action);
std::optional<std::string> deniedAction(const std::string& message);

}  // namespace AzureResponses

}  // namespace cvl
