/*
 * Decodes Azure JSON into records and joins machines, network interfaces and public addresses into
 * CloudInstance values. The decode functions come first and throw DecodeError when a value has the
 * wrong shape. instances then indexes interfaces and addresses by resource id, and instance walks
 * from a machine to its interfaces, their IP configurations and the public addresses behind them.
 * tokenError and armError stand apart: they read failed answers, choose the kind of error and fall
 * back to the raw body when the JSON is of no use.
 */
#include "CVLCloud/Azure/AzureResponses.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Cloud/CloudText.h"

namespace cvl {

using namespace StrictJSON;
using namespace AzureResponses;

namespace {

Reference decodeReference(const JSON& json) { return {requiredString(object(json, "reference"), "id")}; }

// An absent object gives null, but one that is present must carry an id, or decodeReference
// throws.
std::optional<Reference> optionalReference(const JSON& json, std::string_view key) {
  if (const JSON* found = optionalObject(json, key)) return decodeReference(*found);
  return std::nullopt;
}

// The keys are lowercased because Azure resource ids ignore letter case, and two listings may
// spell the same id differently. The pointers lead into the vectors passed to instances, so the
// maps must not outlive that call, nor may the vectors change meanwhile.
struct Lookups {
  std::unordered_map<std::string, const PublicIP*> publicIPs;
  std::unordered_map<std::string, const NetworkInterface*> interfaces;
  std::unordered_map<std::string, std::vector<const NetworkInterface*>> interfacesByMachine;
};

// Picks one IPv4 and one IPv6 address from a list that is already in order of preference. The
// member pointers let public and private address records share the code. An item without a version
// counts as IPv4.
template <class Properties, class Field, class Version>
std::pair<std::optional<std::string>, std::optional<std::string>> addressPair(
    const std::vector<const Properties*>& list, Field address, Version version) {
  std::optional<std::string> v4, v6;
  bool foundV4 = false;
  for (const Properties* item : list) {
    const auto& itemVersion = item->*version;
    const bool isV6 = itemVersion && Text::lowercased(*itemVersion) == "ipv6";
    // The first IPv4 item settles v4 even if its address is null, while the search for IPv6 goes
    // on until an item has an address. The list [v4 null, v4 A, v6 null, v6 B] therefore gives
    // null and B.
    if (!isV6 && !foundV4) {
      v4 = item->*address;
      foundV4 = true;
    }
    if (isV6 && !v6) v6 = item->*address;
  }
  return {v4, v6};
}

// Properties and their parts are optional, so each read is guarded; a machine without any still
// gives an entry with its id, name and tags.
CloudInstance instance(const VirtualMachine& machine, const Lookups& lookups,
                       const std::string& subscriptionID) {
  using Properties = VirtualMachine::Properties;
  const Properties* props = machine.properties ? &*machine.properties : nullptr;
  std::vector<const NetworkInterface*> interfaces;
  if (props && props->networkInterfaces) {
    for (const auto& reference : *props->networkInterfaces) {
      if (auto found = lookups.interfaces.find(Text::lowercased(reference.id));
          found != lookups.interfaces.end()) {
        interfaces.push_back(found->second);
      }
    }
  }
  // Looks from the other side: if the machine names no interface found in the listing, those whose
  // virtualMachine points back to it are used. A single match above is enough to skip this.
  if (interfaces.empty()) {
    if (auto found = lookups.interfacesByMachine.find(Text::lowercased(machine.id));
        found != lookups.interfacesByMachine.end()) {
      interfaces = found->second;
    }
  }
  // Primary interfaces move to the front, and the rest keep their order. The address and DNS
  // choices below favour earlier entries, so this order decides which address is shown. A missing
  // flag counts as not primary.
  std::stable_partition(interfaces.begin(), interfaces.end(), [](const NetworkInterface* nic) {
    return nic->properties && nic->properties->primary.value_or(false);
  });
  std::vector<const NetworkInterface::IPConfiguration*> configurations;
  for (const NetworkInterface* nic : interfaces) {
    std::vector<const NetworkInterface::IPConfiguration*> own;
    if (nic->properties && nic->properties->ipConfigurations) {
      for (const auto& entry : *nic->properties->ipConfigurations) {
        if (entry) own.push_back(&*entry);
      }
    }
    // The partition runs per interface, so a primary configuration of the second interface still
    // follows all those of the first. With a and primary b on one interface and primary c on the
    // next, the order is b, a, c.
    std::stable_partition(own.begin(), own.end(), [](const NetworkInterface::IPConfiguration* c) {
      return c->primary.value_or(false);
    });
    configurations.insert(configurations.end(), own.begin(), own.end());
  }
  std::vector<const PublicIP::Properties*> publicAddresses;
  for (const auto* configuration : configurations) {
    // Configurations without a public address, or with one not found in the listing, are passed
    // over; the others keep their order.
    if (!configuration->publicIPAddress) continue;
    if (auto found = lookups.publicIPs.find(Text::lowercased(configuration->publicIPAddress->id));
        found != lookups.publicIPs.end() && found->second->properties) {
      publicAddresses.push_back(&*found->second->properties);
    }
  }
  std::string imageText;
  if (props && props->storageProfile && props->storageProfile->imageReference) {
    const auto& image = *props->storageProfile->imageReference;
    imageText = CloudText::joinPresent({image.publisher, image.offer, image.sku});
  }
  std::optional<ServerOS> os;
  bool isWindows = false;
  // An osType of "windows" in any letter case is decisive. For any other or missing value the
  // publisher, offer and sku of the image go to the heuristic.
  if (props && props->storageProfile && props->storageProfile->osType &&
      Text::lowercased(*props->storageProfile->osType) == "windows") {
    os = ServerOS::windows;
    isWindows = true;
  } else {
    os = CloudOSHeuristics::serverOS(imageText);
  }
  std::vector<std::string> details;
  if (auto group = AzureResponses::resourceGroup(machine.id)) details.push_back("Resource group: " + *group);
  // The size is an optional within an optional: the outer one tells whether hardwareProfile was
  // present, the inner one whether it held a vmSize. Both must be set before the text is read.
  if (props && props->hardwareVMSize && *props->hardwareVMSize)
    details.push_back("Size: " + **props->hardwareVMSize);
  const std::string state = props ? props->provisioningState.value_or("") : "";
  // The resource id stands in for a missing or empty vmId. Lowercasing then keeps the id the same
  // when only its letter case differs between answers.
  std::string id = props && props->vmId && !props->vmId->empty() ? *props->vmId : machine.id;
  id = Text::lowercased(id);
  // Running follows the provisioning state; the power state is not read.
  const bool running = state.empty() || state == "Succeeded" || state == "Updating";
  // States are compared with exact case, and one such as "Failed" makes the machine neither
  // running nor terminated.
  const bool terminated = state == "Deleting";
  std::optional<std::string> publicDNS;
  // The first address that has a name wins, and this need not be the address chosen as publicV4.
  for (const auto* address : publicAddresses) {
    if (address->fqdn) {
      publicDNS = address->fqdn;
      break;
    }
  }
  auto [publicV4, publicV6] = addressPair(publicAddresses, &PublicIP::Properties::ipAddress,
                                          &PublicIP::Properties::publicIPAddressVersion);
  auto [privateV4, privateV6] =
      addressPair(configurations, &NetworkInterface::IPConfiguration::privateIPAddress,
                  &NetworkInterface::IPConfiguration::privateIPAddressVersion);
  std::vector<std::string> tags;
  if (machine.tags) {
    // A tag env with the value prod becomes "env=prod"; with an empty value it becomes "env".
    for (const auto& [key, value] : *machine.tags) tags.push_back(value.empty() ? key : key + "=" + value);
  }
  std::optional<std::string> osHint;
  if (os) osHint = std::string(rawValue(*os));
  std::optional<std::string> user;
  if (props && props->osProfile) user = props->osProfile->adminUsername;
  return CloudInstance::make(id, machine.name, subscriptionID, machine.location.value_or(""), state, running,
                             terminated, publicDNS, publicV4, publicV6, std::nullopt, privateV4, privateV6,
                             osHint, isWindows, user, details, tags);
}

}  // namespace

AzureResponses::Subscription AzureResponses::decodeSubscription(const JSON& json) {
  object(json, "subscription");
  return {requiredString(json, "subscriptionId"), optionalString(json, "displayName"),
          optionalString(json, "state")};
}

AzureResponses::VirtualMachine AzureResponses::decodeVirtualMachine(const JSON& json) {
  object(json, "virtualMachine");
  VirtualMachine machine;
  machine.id = requiredString(json, "id");
  machine.name = requiredString(json, "name");
  machine.location = optionalString(json, "location");
  if (const JSON* tags = optionalObject(json, "tags")) {
    machine.tags.emplace();
    for (const auto& [key, value] : tags->items()) {
      // One tag that is not a string fails the whole machine, and the exception leaves the decoder
      // without a partial result.
      if (!value.is_string()) throw DecodeError("expected a string for tag '" + key + "'");
      (*machine.tags)[key] = value.get<std::string>();
    }
  }
  if (const JSON* p = optionalObject(json, "properties")) {
    VirtualMachine::Properties props;
    props.vmId = optionalString(*p, "vmId");
    props.provisioningState = optionalString(*p, "provisioningState");
    if (const JSON* storage = optionalObject(*p, "storageProfile")) {
      VirtualMachine::Properties::Storage s;
      if (const JSON* disk = optionalObject(*storage, "osDisk")) {
        // Records that osDisk was there even when it has no osType.
        s.hasOSDisk = true;
        s.osType = optionalString(*disk, "osType");
      }
      if (const JSON* image = optionalObject(*storage, "imageReference")) {
        s.imageReference = VirtualMachine::Properties::ImageReference{optionalString(*image, "publisher"),
                                                                      optionalString(*image, "offer"),
                                                                      optionalString(*image, "sku")};
      }
      props.storageProfile = s;
    }
    if (const JSON* os = optionalObject(*p, "osProfile")) {
      props.osProfile = VirtualMachine::Properties::OSProfile{optionalString(*os, "computerName"),
                                                              optionalString(*os, "adminUsername")};
    }
    if (const JSON* hardware = optionalObject(*p, "hardwareProfile")) {
      props.hardwareVMSize = optionalString(*hardware, "vmSize");
    }
    if (const JSON* network = optionalObject(*p, "networkProfile")) {
      if (const JSON* list = optionalArray(*network, "networkInterfaces")) {
        // Set before the loop, so an empty array stays distinct from a missing one. instance
        // treats both alike and turns to interfacesByMachine.
        props.networkInterfaces.emplace();
        for (const auto& reference : *list) props.networkInterfaces->push_back(decodeReference(reference));
      }
    }
    machine.properties = std::move(props);
  }
  return machine;
}

AzureResponses::NetworkInterface AzureResponses::decodeNetworkInterface(const JSON& json) {
  object(json, "networkInterface");
  NetworkInterface nic;
  nic.id = requiredString(json, "id");
  if (const JSON* p = optionalObject(json, "properties")) {
    NetworkInterface::Properties props;
    props.primary = optionalBool(*p, "primary");
    if (const JSON* list = optionalArray(*p, "ipConfigurations")) {
      props.ipConfigurations.emplace();
      for (const auto& entry : *list) {
        object(entry, "ipConfigurations");
        // An entry without properties is stored as null, which keeps one item per JSON entry;
        // instance skips the nulls.
        std::optional<NetworkInterface::IPConfiguration> configuration;
        if (const JSON* c = optionalObject(entry, "properties")) {
          configuration = NetworkInterface::IPConfiguration{
              optionalString(*c, "privateIPAddress"), optionalString(*c, "privateIPAddressVersion"),
              optionalBool(*c, "primary"), optionalReference(*c, "publicIPAddress")};
        }
        props.ipConfigurations->push_back(std::move(configuration));
      }
    }
    props.virtualMachine = optionalReference(*p, "virtualMachine");
    nic.properties = std::move(props);
  }
  return nic;
}

AzureResponses::PublicIP AzureResponses::decodePublicIP(const JSON& json) {
  object(json, "publicIPAddress");
  PublicIP ip;
  ip.id = requiredString(json, "id");
  if (const JSON* p = optionalObject(json, "properties")) {
    PublicIP::Properties props;
    props.ipAddress = optionalString(*p, "ipAddress");
    props.publicIPAddressVersion = optionalString(*p, "publicIPAddressVersion");
    if (const JSON* dns = optionalObject(*p, "dnsSettings")) {
      props.hasDNSSettings = true;
      props.fqdn = optionalString(*dns, "fqdn");
    }
    ip.properties = std::move(props);
  }
  return ip;
}

// Builds the indexes once and then looks up each machine, instead of searching both lists per
// machine. The result has one entry per machine, in the order given.
std::vector<CloudInstance> AzureResponses::instances(const std::vector<VirtualMachine>& machines,
                                                     const std::vector<NetworkInterface>& interfaces,
                                                     const std::vector<PublicIP>& publicIPs,
                                                     const std::string& subscriptionID) {
  Lookups lookups;
  // try_emplace keeps the first entry if an id occurs twice.
  for (const auto& ip : publicIPs) lookups.publicIPs.try_emplace(Text::lowercased(ip.id), &ip);
  for (const auto& nic : interfaces) {
    lookups.interfaces.try_emplace(Text::lowercased(nic.id), &nic);
    if (nic.properties && nic.properties->virtualMachine) {
      // A machine can have several interfaces, so they are gathered in listing order.
      lookups.interfacesByMachine[Text::lowercased(nic.properties->virtualMachine->id)].push_back(&nic);
    }
  }
  std::vector<CloudInstance> result;
  result.reserve(machines.size());
  for (const auto& machine : machines) result.push_back(instance(machine, lookups, subscriptionID));
  return result;
}

// Takes the segment after "resourceGroups", in any letter case:
// "/subscriptions/s1/resourceGroups/web/providers" splits into five components, the third matches,
// and the result is "web". Null if the marker is absent or nothing follows it.
std::optional<std::string> AzureResponses::resourceGroup(const std::string& resourceID) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // The last component sets slash to the text's size, which moves start one past it and ends the
  // loop. Empty components are not stored, so doubled slashes do no harm.
  while (start <= resourceID.size()) {
    auto slash = resourceID.find('/', start);
    if (slash == std::string::npos) slash = resourceID.size();
    if (slash > start) components.push_back(resourceID.substr(start, slash - start));
    start = slash + 1;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (Text::lowercased(components[i]) == "resourcegroups") {
      if (i + 1 < components.size()) return components[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

CloudProviderError AzureResponses::tokenError(int status, ByteView body) {
  std::optional<std::string> error, description;
  try {
    const JSON document = parse(body);
    error = optionalString(document, "error");
    description = optionalString(document, "error_description");
  } catch (const DecodeError&) {
    // Both fields are read in one try block, so a description of the wrong type discards the error
    // code too, and the raw body is reported instead.
    error.reset();
  }
  if (!error) return CloudProviderError::http(status, CloudProviderError::bodyDetail(stringFromBytes(body)));
  std::string text = *error;
  if (description) text += ": " + *description;
  const std::string detail = CloudProviderError::compactDetail(text, 300);
  // These OAuth codes give invalidCredentials whatever the HTTP status was; other codes keep the
  // status.
  static const std::vector<std::string> credentialErrors{"invalid_client", "unauthorized_client",
                                                         "invalid_request", "invalid_grant", "invalid_scope"};
  if (std::find(credentialErrors.begin(), credentialErrors.end(), *error) != credentialErrors.end()) {
    return CloudProviderError::invalidCredentials(detail);
  }
  return CloudProviderError::http(status, detail);
}

// The checks run from sign-in to permission to subscription, and the first match wins: a 401 with
// the code "AuthorizationFailed" is reported as invalid credentials. A code can also decide alone,
// without the matching status.
CloudProviderError AzureResponses::armError(int status, ByteView body, const std::string& action) {
  std::string code;
  std::optional<std::string> message;
  try {
    const JSON document = parse(body);
    if (const JSON* error = optionalObject(document, "error")) {
      code = optionalString(*error, "code").value_or("");
      message = optionalString(*error, "message");
    }
  } catch (const DecodeError&) {
    code.clear();
    message.reset();
  }
  // Without a message, the first 300 bytes of the body take its place. The cut counts bytes and
  // can split a character, so decodeUTF8 has to come after it.
  const std::string messageText = message ? *message : Text::decodeUTF8(stringFromBytes(body).substr(0, 300));
  const std::string detail =
      CloudProviderError::compactDetail(code.empty() ? messageText : code + ": " + messageText, 300);
  if (status == 401 || code == "InvalidAuthenticationToken" || code == "ExpiredAuthenticationToken") {
    return CloudProviderError::invalidCredentials(detail);
  }
  if (status == 403 || code == "AuthorizationFailed") {
    // The action quoted in the message is preferred, since it names what was actually refused; the
    // caller's action is the fallback.
    return CloudProviderError::missingPermission(deniedAction(messageText).value_or(action),
                                                 "Azure role: Reader");
  }
  static const std::vector<std::string> scopeCodes{"SubscriptionNotFound", "InvalidSubscriptionId",
                                                   "SubscriptionNotRegistered",
                                                   "ReadOnlyDisabledSubscription", "DisabledSubscription"};
  if (std::find(scopeCodes.begin(), scopeCodes.end(), code) != scopeCodes.end()) {
    // The subscription id is not known here. AzureProvider::listInstances supplies it by calling
    // withScope on the error it catches.
    return CloudProviderError::scopeUnavailable("", detail);
  }
  return CloudProviderError::http(status, detail);
}

// Reads the quoted action out of the message. In "to perform action 'X/read' over" the
// 16-character marker starts at 3, so the action runs from 19 to the closing quote at 25 and gives
// "X/read".
std::optional<std::string> AzureResponses::deniedAction(const std::string& message) {
  static const std::string marker = "perform action '";
  const auto start = message.find(marker);
  if (start == std::string::npos) return std::nullopt;
  const auto from = start + marker.size();
  const auto end = message.find('\'', from);
  if (end == std::string::npos) return std::nullopt;
  std::string action = message.substr(from, end - from);
  // An empty or overlong action is dropped, and armError then uses its own.
  if (action.empty() || Text::characterCount(action) > 200) return std::nullopt;
  return action;
}

}  // namespace cvl
