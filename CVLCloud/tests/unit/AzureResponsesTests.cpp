/*
 * Checks how Azure's JSON answers become cloud instances and errors. Sample pages go through
 * decodePage with a decoder for one entry type, and the decoded machines, interfaces and addresses
 * are then joined into instances. The error tests feed a status and a body to the mappers and
 * compare the whole error value. All of it runs on literal strings, with no network.
 */
#include <gtest/gtest.h>

#include "CVLCloud/Azure/AzureProvider.h"
#include "CVLCloud/Azure/AzureResponses.h"

namespace cvl {
namespace {

using namespace AzureResponses;

// The view borrows the string's memory, so the string has to outlive the call that uses the view.
ByteView bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only a DecodeError counts as a refusal; another exception escapes and fails the test. The entry
// type E is deduced from the decoder passed in.
template <class E>
bool decodes(const std::string& body, E (*decode)(const StrictJSON::JSON&)) {
  try {
    decodePage(bytes(body), decode);
    return true;
  } catch (const StrictJSON::DecodeError&) {
    return false;
  }
}

std::vector<CloudInstance> assemble(const std::string& machines, const std::string& nics,
                                    const std::string& ips) {
  return instances(decodePage(bytes(machines), decodeVirtualMachine).value,
                   decodePage(bytes(nics), decodeNetworkInterface).value,
                   decodePage(bytes(ips), decodePublicIP).value, "sub");
}

TEST(AzureResponses, PagesDecodeStrictly) {
  EXPECT_TRUE(decodes(R"({"value":[],"nextLink":null})", decodeSubscription));
  // A page must have its value array, while nextLink may be null or absent.
  EXPECT_FALSE(decodes(R"({"nextLink":"x"})", decodeSubscription));
  EXPECT_TRUE(decodes(R"({"value":[{"id":"a","name":"b"}]})", decodeVirtualMachine));
  // One tag with a number as its value makes the whole page fail, not just that tag or machine.
  EXPECT_FALSE(decodes(R"({"value":[{"id":"a","name":"b","tags":{"k":1}}]})", decodeVirtualMachine));
  EXPECT_TRUE(decodes(R"({"value":[{"id":"a","name":"b","tags":{}}]})", decodeVirtualMachine));
  EXPECT_FALSE(decodes(R"({"value":[{"id":"n","properties":{"primary":"true"}}]})", decodeNetworkInterface));
  // An interface may lack a virtualMachine, but one that is present needs an id.
  EXPECT_FALSE(
      decodes(R"({"value":[{"id":"n","properties":{"virtualMachine":{}}}]})", decodeNetworkInterface));
  EXPECT_FALSE(decodes(R"({"value":[{"displayName":"x"}]})", decodeSubscription));
  EXPECT_TRUE(decodes(R"({"value":[{"subscriptionId":"x"}]})", decodeSubscription));
}

TEST(AzureResponses, AssemblesMachinesWithTheirInterfacesAndAddresses) {
  // The ids differ in case between the three documents, for example /NIC/A here and /nic/a below,
  // so the join works only if it ignores case. The second machine names no interfaces; its link
  // comes from the interface's side.
  const std::string machines = R"({"value":[
    {"id":"/subscriptions/S/resourceGroups/Web-RG/providers/Microsoft.Compute/virtualMachines/VM1","name":"vm1",
     "location":"westeurope","tags":{"owner":"","env":"prod"},
     "properties":{"vmId":"ABC-1","provisioningState":"Succeeded","hardwareProfile":{"vmSize":"Standard_B1s"},
       "storageProfile":{"osDisk":{"osType":"Linux"},"imageReference":{"publisher":"Canonical","offer":"ubuntu","sku":"22_04"}},
       "osProfile":{"adminUsername":"azureadmin"},
       "networkProfile":{"networkInterfaces":[{"id":"/NIC/A"},{"id":"/nic/b"}]}}},
    {"id":"/subscriptions/S/providers/Microsoft.Compute/virtualMachines/VM2","name":"vm2",
     "properties":{"provisioningState":"succeeded","storageProfile":{"osDisk":{"osType":"WINDOWS"}}}}]})";
  const std::string nics = R"({"value":[
    {"id":"/nic/a","properties":{"ipConfigurations":[{"properties":{"privateIPAddress":"10.0.0.5"}}]}},
    {"id":"/NIC/B","properties":{"primary":true,"ipConfigurations":[
      {"properties":{"privateIPAddress":"fd00::1","privateIPAddressVersion":"IPv6"}},
      {"properties":{"privateIPAddress":"10.0.0.4","primary":true,"publicIPAddress":{"id":"/IP/1"}}},
      {"properties":{"publicIPAddress":{"id":"/ip/2"}}}]}},
    {"id":"/nic/c","properties":{"virtualMachine":{"id":"/SUBSCRIPTIONS/S/providers/Microsoft.Compute/virtualMachines/vm2"},
      "ipConfigurations":[{"properties":{"privateIPAddress":"10.1.0.9"}}]}}]})";
  // The first address has a version but no address yet, and the second has an address but no
  // version.
  const std::string ips = R"({"value":[
    {"id":"/ip/1","properties":{"publicIPAddressVersion":"IPv4"}},
    {"id":"/ip/2","properties":{"ipAddress":"20.1.1.1","dnsSettings":{"fqdn":"vm1.example"}}}]})";
  auto result = assemble(machines, nics, ips);
  ASSERT_EQ(result.size(), 2u);
  const auto& vm1 = result[0];
  EXPECT_EQ(vm1.id, "abc-1");
  EXPECT_EQ(vm1.scope, "sub");
  EXPECT_EQ(vm1.region, "westeurope");
  EXPECT_TRUE(vm1.isRunning);
  EXPECT_EQ(vm1.privateIPv4, "10.0.0.4");
  EXPECT_EQ(vm1.privateIPv6, "fd00::1");
  EXPECT_EQ(vm1.publicIPv4, std::nullopt);  // the first IPv4 public address has none yet
  // The DNS name is looked up apart from the address: the first public address has none, so the
  // name comes from the second.
  EXPECT_EQ(vm1.publicDNS, "vm1.example");
  EXPECT_EQ(vm1.osHint, "ubuntu");
  EXPECT_FALSE(vm1.isWindows);
  EXPECT_EQ(vm1.suggestedUsername, "azureadmin");
  EXPECT_EQ(vm1.details, (std::vector<std::string>{"Resource group: Web-RG", "Size: Standard_B1s"}));
  // Tags come out ordered by key, and a tag with an empty value is shown as the key alone.
  EXPECT_EQ(vm1.tags, (std::vector<std::string>{"env=prod", "owner"}));
  const auto& vm2 = result[1];
  // Without a vmId the resource id serves instead, in lower case like the vmId of the first
  // machine.
  EXPECT_EQ(vm2.id, "/subscriptions/s/providers/microsoft.compute/virtualmachines/vm2");
  // The lower-case "succeeded" does not count as running, whereas the OS type is recognised even
  // as WINDOWS.
  EXPECT_FALSE(vm2.isRunning);
  EXPECT_TRUE(vm2.isWindows);
  EXPECT_EQ(vm2.osHint, "windows");
  EXPECT_EQ(vm2.privateIPv4, "10.1.0.9");
  EXPECT_TRUE(vm2.details.empty());
}

TEST(AzureResponses, MapsErrors) {
  const std::string act = "Microsoft.Compute/virtualMachines/read";
  struct Case {
    int status;
    std::string body;
    CloudProviderError expected;
  };
  // SubscriptionNotFound means a missing permission with 403 but an unavailable scope with 404, so
  // the status is weighed along with the code. For AuthorizationFailed the action quoted in the
  // message replaces act; if its closing quote is missing, act is used. A body with a code but no
  // message keeps the raw body as the detail.
  const std::vector<Case> arm{
      {401, "whatever", CloudProviderError::invalidCredentials("whatever")},
      {403, R"({"error":{"code":"SubscriptionNotFound","message":"m"}})",
       CloudProviderError::missingPermission(act, "Azure role: Reader")},
      {404, R"({"error":{"code":"SubscriptionNotFound","message":"m"}})",
       CloudProviderError::scopeUnavailable("", "SubscriptionNotFound: m")},
      {400, R"({"error":{"code":"ExpiredAuthenticationToken","message":"m"}})",
       CloudProviderError::invalidCredentials("ExpiredAuthenticationToken: m")},
      {400,
       R"({"error":{"code":"AuthorizationFailed","message":"no authorization to perform action 'Microsoft.Network/networkInterfaces/read' over"}})",
       CloudProviderError::missingPermission("Microsoft.Network/networkInterfaces/read",
                                             "Azure role: Reader")},
      {400, R"({"error":{"code":"AuthorizationFailed","message":"perform action 'unterminated"}})",
       CloudProviderError::missingPermission(act, "Azure role: Reader")},
      {409, R"({"error":{"code":"Conflict"}})",
       CloudProviderError::http(409, R"(Conflict: {"error":{"code":"Conflict"}})")},
  };
  for (const auto& c : arm) EXPECT_EQ(armError(c.status, bytes(c.body), act), c.expected) << c.body;
  // The token endpoint sends error as a plain string, not as an object. A body that is not JSON
  // still gives a detail, folded into one line.
  const std::vector<Case> token{
      {400, R"({"error":"invalid_grant","error_description":"bad secret"})",
       CloudProviderError::invalidCredentials("invalid_grant: bad secret")},
      {503, R"({"error":"temporarily_unavailable"})",
       CloudProviderError::http(503, "temporarily_unavailable")},
      {503, "down\nfor maintenance", CloudProviderError::http(503, "down for maintenance")},
  };
  for (const auto& c : token) EXPECT_EQ(tokenError(c.status, bytes(c.body)), c.expected) << c.body;
  // A quoted action of 201 characters is too long to be accepted, and a path that ends at
  // resourceGroups has no name to return.
  EXPECT_EQ(deniedAction("perform action '" + std::string(201, 'a') + "'"), std::nullopt);
  EXPECT_EQ(resourceGroup("/subscriptions/S/resourceGroups"), std::nullopt);
}

TEST(AzureProvider, IdentifiersAreNarrowAndNeverClimb) {
  for (const std::string good : {"0b1f6471-1bf0-4dda-aec3-cb9272f09590", "contoso.onmicrosoft.com", "a"}) {
    EXPECT_TRUE(AzureProvider::isValidIdentifier(good)) << good;
  }
  // Single dots are allowed, as in contoso.onmicrosoft.com, but two in a row are not. Slashes,
  // underscores, spaces, non-ASCII letters, empty text and 129 characters are refused too.
  for (const std::string& bad :
       std::vector<std::string>{"", "a/b", "a_b", "a b", "\u00E9", "..", "a..b", std::string(129, 'a')}) {
    EXPECT_FALSE(AzureProvider::isValidIdentifier(bad)) << bad;
  }
}

}  // namespace
}  // namespace cvl
