#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "CVLCloud/AWS/AWSEC2Provider.h"
#include "CVLCloud/AWS/SigV4.h"
#include "CVLCloud/tests/SigV4Oracle.h"
#include "CVLCloud/tests/integration/FakeCloudServer.h"

namespace cvl {
namespace {

using cloudtest::FakeCloudServer;

std::map<std::string, std::string> formOf(const std::string& body) {
  std::map<std::string, std::string> form;
  for (auto& [name, value] : SigV4::parseQuery(body)) form[name] = value;
  return form;
}

std::string instanceItem(const std::string& id, const std::string& image = "") {
  return "<item><instanceId>" + id + "</instanceId><instanceState><name>running</name></instanceState>" +
         (image.empty() ? "" : "<imageId>" + image + "</imageId>") + "<ipAddress>1.2.3.4</ipAddress></item>";
}

std::string instancesBody(const std::string& items, const std::string& token = "") {
  return "<DescribeInstancesResponse><reservationSet><item><instancesSet>" + items +
         "</instancesSet></item></reservationSet>" +
         (token.empty() ? "" : "<nextToken>" + token + "</nextToken>") + "</DescribeInstancesResponse>";
}

std::string regionOf(const FakeCloudServer::Request& request) {
  const std::string auth = request.header("Authorization");
  const auto start = auth.find('/', auth.find("Credential=")) + 10;
  return auth.substr(start, auth.find('/', start) - start);
}

// Re-signs every recorded request with botocore and compares the Authorization header.
void expectBotocoreSignatures(const std::vector<FakeCloudServer::Request>& requests,
                              const AWSCredentials& creds) {
  nlohmann::json cases = nlohmann::json::array();
  for (const auto& request : requests) {
    const std::string auth = request.header("Authorization");
    const auto listStart = auth.find("SignedHeaders=") + 14;
    std::string list = auth.substr(listStart, auth.find(',', listStart) - listStart);
    nlohmann::json headers = nlohmann::json::array();
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ';');) {
      if (name == "x-amz-date" || name == "x-amz-security-token") continue;
      headers.push_back({name, request.header(name)});
    }
    nlohmann::json entry{{"method", request.method},
                         {"url", "https://" + request.header("Host") + request.path},
                         {"params", nlohmann::json::array()},
                         {"headers", headers},
                         {"body", request.body},
                         {"timestamp", request.header("X-Amz-Date")},
                         {"key", creds.accessKeyID},
                         {"secret", creds.secretAccessKey},
                         {"region", regionOf(request)},
                         {"service", "ec2"}};
    if (creds.sessionToken) entry["token"] = *creds.sessionToken;
    cases.push_back(entry);
  }
  const auto results = botocoreAuthorizations(cases);
  ASSERT_EQ(results.size(), requests.size()) << "botocore oracle did not run";
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("Authorization"), results[i]) << i;
  }
}

class AWSEC2ProviderTest : public ::testing::Test {
 protected:
  AWSEC2Provider provider(AWSCredentials creds = {"AKIDEXAMPLE", "secret/+key", std::nullopt}) {
    AWSEC2Provider::Endpoints endpoints;
    endpoints.hostOverride = server.host();
    return AWSEC2Provider(
        std::move(creds), server.http(), [] { return Date(std::chrono::milliseconds(1734567890123)); },
        endpoints);
  }
  FakeCloudServer server;
};

TEST_F(AWSEC2ProviderTest, ListsRegionsPagesAndImagesWithSignaturesBotocoreAccepts) {
  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    auto form = formOf(req.body);
    const std::string region = regionOf(req);
    if (form["Action"] == "DescribeRegions") {
      res.set_content(
          "<DescribeRegionsResponse><regionInfo><item><regionName>us-east-1</regionName></item>"
          "<item><regionName>eu-west-1</regionName></item></regionInfo></DescribeRegionsResponse>",
          "text/xml");
    } else if (form["Action"] == "DescribeInstances" && !form.contains("NextToken")) {
      res.set_content(instancesBody(instanceItem("i-" + region + "-1", "ami-b"), "tok/+="), "text/xml");
    } else if (form["Action"] == "DescribeInstances") {
      res.set_content(instancesBody(instanceItem("i-" + region + "-2", "ami-a")), "text/xml");
    } else {
      res.set_content(
          "<DescribeImagesResponse><imagesSet><item><imageId>ami-a</imageId><name>debian-12</name>"
          "</item></imagesSet></DescribeImagesResponse>",
          "text/xml");
    }
  });
  const AWSCredentials creds{"AKIDEXAMPLE", "secret/+key", "session+token/="};
  auto listing = provider(creds).listInstances({});
  ASSERT_EQ(listing.instances.size(), 4u);
  EXPECT_EQ(listing.instances[0].id, "i-eu-west-1-1");
  EXPECT_EQ(listing.instances[2].id, "i-us-east-1-1");
  EXPECT_EQ(listing.instances[1].osHint, "debian");
  EXPECT_EQ(listing.listedScopes, (std::set<std::string>{"eu-west-1", "us-east-1"}));
  EXPECT_TRUE(listing.scopeErrors.empty());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 7u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(request.header("X-Amz-Security-Token"), "session+token/=");
    EXPECT_EQ(request.body.rfind("Action=", 0), 0u);
  }
  int second = 0;
  for (const auto& request : requests) {
    if (request.body.find("NextToken") == std::string::npos) continue;
    ++second;
    EXPECT_EQ(request.body,
              "Action=DescribeInstances&Version=2016-11-15&MaxResults=1000&NextToken=tok%2F%2B%3D");
  }
  EXPECT_EQ(second, 2);
  expectBotocoreSignatures(requests, creds);
}

TEST_F(AWSEC2ProviderTest, RegionFailuresAreRecordedPerRegion) {
  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    res.set_content(instancesBody(instanceItem("i-" + regionOf(req))), "text/xml");
  });
  auto listing = provider().listInstances({"us-east-1", "us east 1"});
  EXPECT_EQ(listing.instances.size(), 1u);
  EXPECT_EQ(listing.listedScopes, (std::set<std::string>{"us-east-1"}));
  EXPECT_EQ(listing.scopeErrors.at("us east 1"),
            CloudProviderError::scopeUnavailable("us east 1", "invalid region name"));
  EXPECT_EQ(server.requests().size(), 1u);

  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    res.status = 400;
    res.set_content(regionOf(req) == "eu-west-1"
                        ? "<Response><Errors><Error><Code>OptInRequired</Code></Error></Errors></Response>"
                        : "<Response><Errors><Error><Code>InternalError</Code></Error></Errors></Response>",
                    "text/xml");
  });
  try {
    provider().listInstances({"us-west-2", "eu-west-1"});
    FAIL();
  } catch (const CloudProviderError& error) {
    EXPECT_EQ(error, CloudProviderError::scopeUnavailable("eu-west-1", "OptInRequired: "));
  }
  EXPECT_THROW(provider({"", "s", std::nullopt}).listScopes(), CloudProviderError);
}

TEST_F(AWSEC2ProviderTest, ATokenAfterTheHundredthPageLeavesTheRegionUnlisted) {
  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    if (formOf(req.body)["Action"] == "DescribeInstances") {
      res.set_content(instancesBody(instanceItem("i-" + regionOf(req)), "more"), "text/xml");
    } else {
      res.status = 500;
    }
  });
  auto ec2 = provider();
  try {
    ec2.listInstances({"us-east-1"});
    FAIL();
  } catch (const CloudProviderError& error) {
    EXPECT_EQ(error, CloudProviderError::scopeUnavailable("us-east-1", "listing incomplete"));
  }
  EXPECT_EQ(server.requests().size(), 100u);
}

TEST_F(AWSEC2ProviderTest, ImagesGoInSortedBatchesAndAFailedBatchStopsTheLookup) {
  std::string items;
  for (int i = 0; i < 250; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "ami-%03d", 249 - i);
    items += instanceItem("i-" + std::to_string(i), id);
  }
  server.setHandler([&](const FakeCloudServer::Request& req, httplib::Response& res) {
    auto form = formOf(req.body);
    if (form["Action"] == "DescribeInstances") {
      res.set_content(instancesBody(items), "text/xml");
    } else if (form["ImageId.1"] == "ami-000") {
      res.set_content(
          "<DescribeImagesResponse><imagesSet><item><imageId>ami-000</imageId><name>ubuntu</name>"
          "</item></imagesSet></DescribeImagesResponse>",
          "text/xml");
    } else {
      res.status = 403;
      res.set_content(
          "<Response><Errors><Error><Code>UnauthorizedOperation</Code></Error></Errors></Response>",
          "text/xml");
    }
  });
  auto listing = provider().listInstances({"us-east-1"});
  ASSERT_EQ(listing.instances.size(), 250u);
  EXPECT_EQ(listing.instances[249].osHint, "ubuntu");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  auto firstBatch = formOf(requests[1].body);
  EXPECT_EQ(firstBatch["ImageId.100"], "ami-099");
  EXPECT_FALSE(firstBatch.contains("ImageId.101"));
  EXPECT_EQ(formOf(requests[2].body)["ImageId.1"], "ami-100");
}

}  // namespace
}  // namespace cvl
