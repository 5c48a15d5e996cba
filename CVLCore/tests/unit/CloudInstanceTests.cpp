#include <gtest/gtest.h>

#include "CVLCore/Cloud/CloudInstance.h"
#include "CVLCore/Cloud/CloudText.h"

namespace cvl {
namespace {

CloudInstance withAddresses(std::optional<std::string> publicDNS, std::optional<std::string> publicIPv4,
                            std::optional<std::string> privateIPv4, std::optional<std::string> privateIPv6) {
  return CloudInstance::make("i", "n", "s", "r", "running", true, false, publicDNS, publicIPv4, std::nullopt,
                             std::nullopt, privateIPv4, privateIPv6, std::nullopt, false, std::nullopt, {},
                             {});
}

TEST(CloudText, RemovesControlAndInvisibleScalars) {
  const std::string controls = std::string("a\tb\nc") + '\0' +
                               "d\x7F"
                               "e\u0085f\u009Fg";
  EXPECT_EQ(CloudText::removingControlCharacters(controls), "abcdefg");
  const std::string kept = "\u200A\u00A0\u2028\u202F\u206A";
  EXPECT_EQ(CloudText::removingControlCharacters(kept), kept);
  EXPECT_EQ(CloudText::removingControlCharacters("a\u200Bb\u202Ec\u2066d\uFEFFe"), "abcde");
  EXPECT_EQ(CloudText::clean("  abc  ", 2), "ab");
  EXPECT_EQ(CloudText::clean("\x01\x02", 10), "");
}

TEST(CloudText, AcceptsOnlyPlausibleAddresses) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {std::string(253, 'a'), std::string(253, 'a')},
      {std::string(254, 'a'), std::nullopt},
      {" host.example\n", "host.example"},
      {"a\tb", std::nullopt},
      {"-a", std::nullopt},
      {".a", std::nullopt},
      {"a.", "a."},
      {"fe80::1%en0", "fe80::1%en0"},
      {"[fe80::1]", std::nullopt},
      {"h\u00E9st", std::nullopt},
      {"a\u2013b", std::nullopt},
      {"my_host:22", "my_host:22"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudText::address(c.text), c.expected) << c.text;
  EXPECT_EQ(CloudText::address(std::nullopt), std::nullopt);
}

TEST(CloudOSHeuristics, FirstKeywordEntryWins) {
  struct Case {
    std::string text;
    std::optional<ServerOS> os;
  };
  const std::vector<Case> cases{
      {"ubuntu on windows", ServerOS::windows},
      {"debian ubuntu", ServerOS::ubuntu},
      {"rhel rocky", ServerOS::rocky},
      {"RHEL", ServerOS::rhel},
      {"xol9y", ServerOS::oracle},
      {"arch", std::nullopt},
      {"Raspberry Pi OS", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CloudOSHeuristics::serverOS(c.text), c.os) << c.text;
  using K = CloudProviderKind;
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::azure, ServerOS::windows, false), "azureuser");
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::azure, std::nullopt, false), "azureuser");
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::digitalOcean, std::nullopt, false), "root");
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::digitalOcean, std::nullopt, true), "Administrator");
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::aws, ServerOS::ubuntu, true), "Administrator");
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::aws, ServerOS::debian, false), "admin");
  EXPECT_EQ(CloudOSHeuristics::defaultUsername(K::aws, ServerOS::kali, false), "ec2-user");
}

TEST(CloudInstance, MakeCleansCapsAndFilters) {
  std::vector<std::string> details(40, "d");
  details[2] = "  ";
  auto instance =
      CloudInstance::make(" id\n", std::string(200, 'n'), " s ", std::string(80, 'r'), " st ", false, false,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          " os ", false, "   ", details, {"a", " ", "b\tc"});
  EXPECT_EQ(instance.id, " id\n");
  EXPECT_EQ(instance.scope, " s ");
  EXPECT_EQ(instance.state, " st ");
  EXPECT_EQ(instance.osHint, " os ");
  EXPECT_EQ(instance.name, std::string(128, 'n'));
  EXPECT_EQ(instance.region, std::string(64, 'r'));
  EXPECT_EQ(instance.suggestedUsername, std::nullopt);
  EXPECT_EQ(instance.details.size(), 31u);
  EXPECT_EQ(instance.tags, (std::vector<std::string>{"a", "", "bc"}));

  const std::string name = std::string(127, 'x') + " tail";
  EXPECT_EQ(CloudInstance::make("i", name, "", "", "", false, false, {}, {}, {}, {}, {}, {}, {}, false,
                                std::string(70, 'u'), {}, {})
                .name,
            std::string(127, 'x') + " ");
}

TEST(CloudInstance, PreferredAddressFollowsThePreference) {
  CloudAccountOptions options;
  options.addressPreference = CloudAddressPreference::publicDNS;
  EXPECT_EQ(withAddresses("dns", "1.2.3.4", "10.0.0.1", std::nullopt).preferredAddress(options), "dns");
  EXPECT_EQ(withAddresses(std::nullopt, std::nullopt, std::nullopt, "fd00::1").preferredAddress(options),
            std::nullopt);
  options.fallbackToPrivate = true;
  EXPECT_EQ(withAddresses(std::nullopt, std::nullopt, std::nullopt, "fd00::1").preferredAddress(options),
            "fd00::1");
  options.addressPreference = CloudAddressPreference::publicIP;
  EXPECT_EQ(withAddresses("dns", "1.2.3.4", std::nullopt, std::nullopt).preferredAddress(options), "1.2.3.4");
  options.addressPreference = CloudAddressPreference::privateIP;
  EXPECT_EQ(withAddresses("dns", "1.2.3.4", std::nullopt, std::nullopt).preferredAddress(options),
            std::nullopt);
}

}  // namespace
}  // namespace cvl
