/*
 * Checks how EC2's XML answers are read: errors, region names, pages of instances and image
 * descriptions. Each test builds a document as text, passes it as a byte view and compares the
 * parsed values. An instance is read in two steps, first from the page into an EC2 record and then
 * through cloudInstance, which adds the region and the image text.
 */
#include <gtest/gtest.h>

#include "CVLCloud/AWS/EC2Responses.h"

namespace cvl {
namespace {

ByteView bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The code and the message go in without XML escaping, so they must not contain markup characters.
std::string errorBody(const std::string& code, const std::string& message) {
  return "<Response><Errors><Error><Code>" + code + "</Code><Message>" + message +
         "</Message></Error></Errors></Response>";
}

TEST(EC2Responses, ApiErrorMapsCodes) {
  const std::string perm = "ec2:DescribeInstances";
  struct Case {
    int status;
    std::string body;
    CloudProviderError expected;
  };
  // The error code, matched with its exact case, is what tells these apart: AuthFailure gives the
  // same result for 401 and 403, and a 503 is throttling only with RequestLimitExceeded. An error
  // placed directly under Response is found as well. A body without a code serves as the detail
  // itself, and 1000 characters are cut to 300 without an ellipsis.
  const std::vector<Case> cases{
      {401, errorBody("AuthFailure", "bad"), CloudProviderError::invalidCredentials("AuthFailure: bad")},
      {403, errorBody("AuthFailure", "bad"), CloudProviderError::invalidCredentials("AuthFailure: bad")},
      {403, errorBody("authfailure", "bad"), CloudProviderError::http(403, "authfailure: bad")},
      {403, errorBody("UnauthorizedOperation", "no"),
       CloudProviderError::missingPermission(perm, "IAM: ec2:DescribeInstances (AmazonEC2ReadOnlyAccess)")},
      {400, errorBody("OptInRequired", "opt in"),
       CloudProviderError::scopeUnavailable("af-south-1", "OptInRequired: opt in")},
      {503, errorBody("RequestLimitExceeded", "slow"), CloudProviderError::throttled()},
      {500, errorBody("InternalError", "oops"), CloudProviderError::http(500, "InternalError: oops")},
      {400, "<Response><Error><Code>Blocked</Code></Error></Response>",
       CloudProviderError::http(400, "Blocked: ")},
      {400, errorBody("X", "line\nbreak"), CloudProviderError::http(400, "X: line break")},
      {503, "<html>\n<body>busy</body>\n</html>",
       CloudProviderError::http(503, "<html> <body>busy</body> </html>")},
      {503, std::string(1000, 'h'), CloudProviderError::http(503, std::string(300, 'h'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EC2Responses::apiError(c.status, bytes(c.body), perm, "af-south-1"), c.expected) << c.body;
  }
  // Here the limit covers code and message together: "X: " takes 3 characters, 297 of the message
  // follow, and the ellipsis comes on top.
  EXPECT_EQ(EC2Responses::apiError(400, bytes(errorBody("X", std::string(400, 'm'))), perm, "r").detail(),
            "X: " + std::string(297, 'm') + "\u2026");
}

TEST(EC2Responses, RegionNamesAreSortedAndStrict) {
  // The region with a blank name is dropped, and the rest are sorted although the document lists
  // us-west-2 first.
  const std::string body =
      "<DescribeRegionsResponse><regionInfo><item><regionName>us-west-2</regionName></item>"
      "<item><regionName>eu-west-1</regionName></item><item><regionName> </regionName></item>"
      "<item><regionName>ap-south-1</regionName></item></regionInfo></DescribeRegionsResponse>";
  EXPECT_EQ(EC2Responses::regionNames(bytes(body)),
            (std::vector<std::string>{"ap-south-1", "eu-west-1", "us-west-2"}));
  // A well-formed document of another kind throws instead of passing for an account without
  // regions.
  EXPECT_THROW(EC2Responses::regionNames(bytes("<DescribeInstancesResponse/>")), CloudProviderError);
}

TEST(EC2Responses, InstancePageReadsItemsTagsAndAddresses) {
  // The first item has no instanceId and is skipped, so three items give two instances. The blank
  // nextToken at the end counts as none; otherwise a caller would ask for another page.
  const std::string body = R"(<DescribeInstancesResponse xmlns="http://ec2.amazonaws.com/doc/2016-11-15/">
  <reservationSet><item><instancesSet>
    <item><instanceState><name>running</name></instanceState></item>
    <item><instanceId> i-1 </instanceId><instanceState><name>running</name></instanceState>
      <imageId>ami-1</imageId><keyName>deploy</keyName><instanceType>t3.micro</instanceType>
      <platformDetails>Linux/UNIX</platformDetails><dnsName>ec2-1.example</dnsName><ipAddress>1.2.3.4</ipAddress>
      <privateIpAddress>10.0.0.1</privateIpAddress>
      <networkInterfaceSet><item></item><item><ipv6AddressesSet><item><ipv6Address>2001:db8::2</ipv6Address></item>
        <item><ipv6Address>2001:db8::3</ipv6Address></item></ipv6AddressesSet></item></networkInterfaceSet>
      <tagSet><item><key>Name</key><value>web</value></item><item><key>aws:cloudformation:stack-name</key><value>x</value></item>
        <item><key>AWS:foo</key><value>y</value></item><item><key>env</key><value>prod</value></item>
        <item><key>backup</key></item><item><key> </key><value>z</value></item><item><key>name</key><value>web</value></item></tagSet>
    </item>
    <item><instanceId>i-2</instanceId><ipv6Address>2001:db8::9</ipv6Address><platform>Windows</platform>
      <networkInterfaceSet><item><ipv6AddressesSet><item><ipv6Address>2001:db8::1</ipv6Address></item></ipv6AddressesSet></item></networkInterfaceSet>
    </item>
  </instancesSet></item></reservationSet><nextToken> </nextToken></DescribeInstancesResponse>)";
  auto page = EC2Responses::instancePage(bytes(body));
  ASSERT_EQ(page.instances.size(), 2u);
  EXPECT_EQ(page.nextToken, std::nullopt);
  const auto& first = page.instances[0];
  EXPECT_EQ(first.id, "i-1");
  // The first interface is empty, so the address comes from the second one, which lists two; the
  // first of them is taken.
  EXPECT_EQ(first.ipv6, "2001:db8::2");
  // An address on the instance itself goes before those of its interfaces.
  EXPECT_EQ(page.instances[1].ipv6, "2001:db8::9");
  EXPECT_EQ(page.instances[1].state, "");

  auto instance = first.cloudInstance("eu-west-1", "ubuntu-jammy-22.04");
  EXPECT_EQ(instance.name, "web");
  // The Name tag becomes the instance name and is left out, while name in lower case stays an
  // ordinary tag. Keys that start with aws: in either case are dropped, as is the blank key. The
  // remaining tags keep the document's order.
  EXPECT_EQ(instance.tags, (std::vector<std::string>{"env=prod", "backup", "name=web"}));
  EXPECT_EQ(instance.details, (std::vector<std::string>{"Key pair: deploy", "Type: t3.micro"}));
  // The image text gives a closer hint than the instance's own platform details, which say only
  // Linux/UNIX.
  EXPECT_EQ(instance.osHint, "ubuntu");
  EXPECT_TRUE(instance.isRunning);
  EXPECT_FALSE(instance.isWindows);
  EXPECT_EQ(instance.scope, "eu-west-1");

  auto windows = page.instances[1].cloudInstance("r", std::nullopt);
  EXPECT_TRUE(windows.isWindows);
  EXPECT_EQ(windows.osHint, "windows");
  EXPECT_FALSE(windows.isRunning);
  // With no state in the document the instance is neither running nor terminated.
  EXPECT_FALSE(windows.isTerminated);
}

TEST(EC2Responses, ImageTextsJoinPresentFieldsAndLaterWins) {
  const std::string body =
      "<DescribeImagesResponse><imagesSet><item><imageId>a</imageId><name>n1</name></item>"
      "<item><imageId>b</imageId><description>only</description></item>"
      "<item><imageId>a</imageId><name>n</name><description>d</description><platformDetails>p</"
      "platformDetails></item>"
      "<item><name>orphan</name></item></imagesSet></DescribeImagesResponse>";
  // The second entry for a replaces the first instead of adding to it, and its fields are joined
  // as name, description, platform details. The entry without an id is dropped.
  EXPECT_EQ(EC2Responses::imageTexts(bytes(body)),
            (std::map<std::string, std::string>{{"a", "n d p"}, {"b", "only"}}));
  // Unreadable input gives an empty map, unlike regionNames, which throws on a document it does
  // not expect.
  EXPECT_TRUE(EC2Responses::imageTexts(bytes("not xml")).empty());
}

}  // namespace
}  // namespace cvl
