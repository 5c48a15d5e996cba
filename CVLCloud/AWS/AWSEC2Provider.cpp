/*
 * Lists EC2 regions and instances by sending signed form posts and handing the XML replies to
 * EC2Responses. A listing starts one thread per region, and each thread reads its region's pages,
 * then looks up the image texts that help to name the operating system. Results meet in a vector
 * that is read once the threads have been joined. One region's failure is recorded beside the
 * others' instances, and the whole listing fails when no region succeeded.
 */
#include "CVLCloud/AWS/AWSEC2Provider.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "CVLCloud/AWS/EC2Responses.h"

namespace cvl {

namespace {

// The name becomes part of the host and the URL, so a dot, slash, colon or space is refused before
// either is built.
bool isValidRegionName(const std::string& region) {
  if (region.empty()) return false;
  return std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

AWSEC2Provider::AWSEC2Provider(AWSCredentials credentials, CloudHTTP http, std::function<Date()> now)
    : AWSEC2Provider(std::move(credentials), std::move(http), std::move(now), Endpoints{}) {}

AWSEC2Provider::AWSEC2Provider(AWSCredentials credentials, CloudHTTP http, std::function<Date()> now,
                               Endpoints endpoints)
    : credentials_(std::move(credentials)),
      http_(std::move(http)),
      now_(std::move(now)),
      endpoints_(std::move(endpoints)) {}

std::string AWSEC2Provider::endpointHost(const std::string& region) const {
  if (endpoints_.hostOverride) return *endpoints_.hostOverride;
  // A prefix test: "cn-north-1" gives ec2.cn-north-1.amazonaws.com.cn, and "eu-west-1" gives
  // ec2.eu-west-1.amazonaws.com. An override skips both forms.
  const bool china = region.rfind("cn-", 0) == 0;
  return "ec2." + region + "." + (china ? endpoints_.chinaSuffix : endpoints_.publicSuffix);
}

CloudHTTPRequest AWSEC2Provider::signedRequest(const std::string& action, const QueryPairs& parameters,
                                               const std::string& region, Date signingTime) const {
  if (!isValidRegionName(region)) throw CloudProviderError::scopeUnavailable(region, "invalid region name");
  const std::string host = endpointHost(region);
  QueryPairs form{{"Action", action}, {"Version", std::string(apiVersion)}};
  form.insert(form.end(), parameters.begin(), parameters.end());
  SigV4Request request;
  request.method = "POST";
  request.path = "/";
  request.headers = {{"Host", host}, {"Content-Type", std::string(contentType)}};
  request.body = SigV4::formEncode(form);
  // Signing needs the final host, headers and body. The signature covers them, so changing one
  // afterwards would make the service refuse the request.
  SigV4::sign(request, credentials_, SigV4::Options(region, "ec2", signingTime));

  CloudHTTPRequest http;
  http.method = "POST";
  http.url = endpoints_.scheme + "://" + host + "/";
  // The signed bytes are moved, not encoded again, so what is sent is what was signed.
  http.body = std::move(request.body);
  for (auto& header : request.headers) {
    // The transport writes Host from the URL.
    if (header.name == "Host") continue;
    http.headers.emplace_back(std::move(header.name), std::move(header.value));
  }
  return http;
}

Bytes AWSEC2Provider::query(const std::string& action, const QueryPairs& parameters,
                            const std::string& region) const {
  // Empty keys fail here, before the clock is read or a request goes out.
  if (credentials_.accessKeyID.empty() || credentials_.secretAccessKey.empty()) {
    throw CloudProviderError::missingCredentials();
  }
  // The clock is read for every request, so late pages of a long listing do not carry an ageing
  // signature time.
  const Date signingTime = now_();
  auto response = http_.send(signedRequest(action, parameters, region, signingTime));
  if (response.status == 200) return std::move(response.data);
  // The action also names the permission reported on refusal, for example "ec2:DescribeInstances".
  throw EC2Responses::apiError(response.status, response.data, "ec2:" + action, region);
}

std::vector<std::string> AWSEC2Provider::regionNames() const {
  return EC2Responses::regionNames(query("DescribeRegions", {}, std::string(discoveryRegion)));
}

std::vector<CloudScope> AWSEC2Provider::listScopes() {
  std::vector<CloudScope> scopes;
  for (auto& name : regionNames()) scopes.push_back({name, name});
  return scopes;
}

CloudListing AWSEC2Provider::listInstances(const std::vector<std::string>& scopes) {
  // An empty scope list means all the regions that discovery returns.
  const std::vector<std::string> regions = scopes.empty() ? regionNames() : scopes;
  using Outcome = std::variant<std::vector<CloudInstance>, CloudProviderError>;
  std::vector<std::pair<std::string, std::optional<Outcome>>> results;
  // All entries are added before a thread starts. The workers keep references into this vector,
  // and growing it later would leave them dangling.
  for (const auto& region : regions) results.emplace_back(region, std::nullopt);
  {
    // The threads are joined at the end of this block, so the code below reads results without a
    // lock.
    std::vector<std::jthread> workers;
    workers.reserve(results.size());
    for (auto& result : results) {
      // Each worker writes to its own entry alone. Errors are stored there because an exception
      // leaving a thread function would end the process.
      workers.emplace_back([this, &result] {
        try {
          result.second = listRegionInstances(result.first);
        } catch (const CloudProviderError& error) {
          result.second = error;
        } catch (const std::exception& error) {
          result.second = CloudProviderError::network(error.what());
        }
      });
    }
  }
  // Regions finish in no fixed order; sorting makes the output, and the choice of error thrown
  // below, repeatable.
  std::stable_sort(results.begin(), results.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  CloudListing listing;
  // Creates an empty set at once, so the set is present even if no region is added to it.
  listing.listedScopes.emplace();
  for (auto& [region, outcome] : results) {
    // The optional can be dereferenced because a worker stores either instances or an error before
    // it ends normally.
    if (auto* instances = std::get_if<std::vector<CloudInstance>>(&*outcome)) {
      listing.instances.insert(listing.instances.end(), instances->begin(), instances->end());
      listing.listedScopes->insert(region);
    } else {
      listing.scopeErrors.insert_or_assign(region, std::get<CloudProviderError>(*outcome));
    }
  }
  // With one region listed and another failed, the listing returns with the failure in
  // scopeErrors. If all failed, the error of the first region by name is thrown. No regions at all
  // gives an empty listing.
  if (listing.listedScopes->empty() && !results.empty()) {
    throw std::get<CloudProviderError>(*results.front().second);
  }
  return listing;
}

std::vector<CloudInstance> AWSEC2Provider::listRegionInstances(const std::string& region) const {
  std::vector<EC2Responses::Instance> instances;
  QueryPairs parameters{{"MaxResults", "1000"}};
  // The count starts at 0, so a token left after page 99, the hundredth request, raises the error
  // instead of asking again.
  for (int page = 0;; ++page) {
    auto read = EC2Responses::instancePage(query("DescribeInstances", parameters, region));
    instances.insert(instances.end(), read.instances.begin(), read.instances.end());
    if (!read.nextToken) break;
    // A token left after the last page allowed: the region is not listed completely, so none
    // of its hosts may be taken for gone.
    if (page + 1 >= pageLimit) {
      throw CloudProviderError::scopeUnavailable(region, std::string(listingIncompleteDetail));
    }
    parameters = {{"MaxResults", "1000"}, {"NextToken", *read.nextToken}};
  }
  // The set asks once for an image that many instances share.
  std::set<std::string> imageIDs;
  for (const auto& instance : instances) {
    if (instance.imageID) imageIDs.insert(*instance.imageID);
  }
  const auto images = describeImages(imageIDs, region);
  std::vector<CloudInstance> result;
  result.reserve(instances.size());
  for (const auto& instance : instances) {
    std::optional<std::string> imageText;
    if (instance.imageID) {
      // An image without a text, or one whose lookup failed, leaves imageText empty; the instance
      // is still listed.
      if (auto found = images.find(*instance.imageID); found != images.end()) imageText = found->second;
    }
    result.push_back(instance.cloudInstance(region, imageText));
  }
  return result;
}

std::map<std::string, std::string> AWSEC2Provider::describeImages(const std::set<std::string>& imageIDs,
                                                                  const std::string& region) const {
  std::map<std::string, std::string> images;
  const std::vector<std::string> sorted(imageIDs.begin(), imageIDs.end());
  // With a batch size of 100, 250 IDs go out as 100, 100 and 50.
  for (std::size_t start = 0; start < sorted.size(); start += imageBatch) {
    QueryPairs parameters;
    for (std::size_t i = start; i < std::min(sorted.size(), start + imageBatch); ++i) {
      // Numbering restarts at 1 in each batch: the ID at index 100 is ImageId.1 of the second
      // request.
      parameters.emplace_back("ImageId." + std::to_string(i - start + 1), sorted[i]);
    }
    Bytes body;
    try {
      // A provider error ends the lookup but keeps the texts from earlier batches. Other
      // exceptions pass through to the caller.
      body = query("DescribeImages", parameters, region);
    } catch (const CloudProviderError&) {
      return images;  // image texts only refine the OS guess
    }
    for (auto& [id, text] : EC2Responses::imageTexts(body)) images[id] = std::move(text);
  }
  return images;
}

}  // namespace cvl
