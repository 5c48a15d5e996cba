#pragma once

#include <string>
#include <vector>

#include "CVLBase/Core/SecretString.h"
#include "CVLCloud/HTTP/CloudHTTP.h"
#include "CVLCloud/HTTP/CloudURL.h"
#include "CVLCloud/Provider/CloudProvider.h"

namespace cvl {

// DigitalOcean API v2: regions as scopes, every droplet of the account listed once.
class DigitalOceanProvider : public CloudProvider {
 public:
  static constexpr std::string_view apiHost = "api.digitalocean.com";
  static constexpr int pageLimit = 500;

  DigitalOceanProvider(SecretString token, CloudHTTP http);
  DigitalOceanProvider(SecretString token, CloudHTTP http, CloudEndpoint endpoint);

  CloudProviderKind kind() const override { return CloudProviderKind::digitalOcean; }
  std::vector<CloudScope> listScopes() override;
  CloudListing listInstances(const std::vector<std::string>& scopes) override;

  // The id and message of an error body, else its first 300 bytes; one line.
  static std::string errorDetail(ByteView body);

 private:
  Bytes get(const std::string& url, const std::string& scope) const;

  SecretString token_;
  CloudHTTP http_;
  CloudEndpoint endpoint_;
};

}  // namespace cvl
