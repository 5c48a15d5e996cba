#include "CVLCloud/Import/CloudProviders.h"

#include "CVLCloud/AWS/AWSEC2Provider.h"
#include "CVLCloud/Azure/AzureProvider.h"
#include "CVLCloud/DigitalOcean/DigitalOceanProvider.h"

namespace cvl {

std::unique_ptr<CloudProvider> CloudProviders::make(const CloudCredentials& credentials,
                                                    const CloudHTTP& http) {
  const CloudCredentials trimmed = credentials.trimmed();
  if (const auto* aws = std::get_if<AWSCredentials>(&trimmed.value)) {
    return std::make_unique<AWSEC2Provider>(*aws, http, [] { return std::chrono::system_clock::now(); });
  }
  if (const auto* ocean = std::get_if<DigitalOceanCredentials>(&trimmed.value)) {
    return std::make_unique<DigitalOceanProvider>(ocean->token, http);
  }
  return std::make_unique<AzureProvider>(std::get<AzureCredentials>(trimmed.value), http);
}

}  // namespace cvl
