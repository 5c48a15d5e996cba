/*
 * Declares the EC2 provider with its endpoint settings and request limits. The public listing
 * calls are built on private queries that sign, send and check one request at a time. The
 * credentials, transport, clock and endpoints are set in the constructor and only read afterwards,
 * which lets the region threads share one provider.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLCloud/AWS/SigV4.h"
#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLCloud/Provider/CloudProvider.h"

namespace cvl {

// EC2 over the Query API, signed with SigV4; scopes are regions.
class AWSEC2Provider : public CloudProvider {
 public:
  struct Endpoints {
    std::string scheme = "https";
    std::string publicSuffix = "amazonaws.com";
    std::string chinaSuffix = "amazonaws.com.cn";
    // Tests: one host (with port) for every region.
    std::optional<std::string> hostOverride;
  };

  static constexpr std::string_view apiVersion = "2016-11-15";
  // Region discovery is sent to this region's endpoint, whichever regions are listed later.
  static constexpr std::string_view discoveryRegion = "us-east-1";
  // Bounds the requests for one region's instances; a region needing more is reported as an error,
  // not cut short.
  static constexpr int pageLimit = 100;
  static constexpr std::size_t imageBatch = 100;
  static constexpr std::string_view contentType = "application/x-www-form-urlencoded; charset=utf-8";

  AWSEC2Provider(AWSCredentials credentials, CloudHTTP http, std::function<Date()> now);
  AWSEC2Provider(AWSCredentials credentials, CloudHTTP http, std::function<Date()> now, Endpoints endpoints);

  CloudProviderKind kind() const override { return CloudProviderKind::aws; }
  std::vector<CloudScope> listScopes() override;
  CloudListing listInstances(const std::vector<std::string>& scopes) override;

  std::string endpointHost(const std::string& region) const;
  CloudHTTPRequest signedRequest(const std::string& action, const QueryPairs& parameters,
                                 const std::string& region, Date signingTime) const;

 private:
  Bytes query(const std::string& action, const QueryPairs& parameters, const std::string& region) const;
  std::vector<std::string> regionNames() const;
  std::vector<CloudInstance> listRegionInstances(const std::string& region) const;
  std::map<std::string, std::string> describeImages(const std::set<std::string>& imageIDs,
                                                    const std::string& region) const;

  AWSCredentials credentials_;
  // Called from several region threads at once during a listing, as is the clock below, so both
  // must allow concurrent calls.
  CloudHTTP http_;
  std::function<Date()> now_;
  Endpoints endpoints_;
};

}  // namespace cvl
