#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVLCloud/Provider/CloudProviderError.h"
#include "CVLCore/Cloud/CloudAccount.h"
#include "CVLCore/Cloud/CloudInstance.h"

namespace cvl {

// One region or subscription an account can list.
struct CloudScope {
  std::string id;
  std::string name;

  bool operator==(const CloudScope&) const = default;
};

struct CloudListing {
  std::vector<CloudInstance> instances;
  // The scopes this listing covers completely; none when it covers the whole account.
  std::optional<std::set<std::string>> listedScopes;
  std::map<std::string, CloudProviderError> scopeErrors;

  bool operator==(const CloudListing&) const = default;
};

// Detail of the scope error of a listing that stopped before its end (page limit, a next
// link that is not followed): its hosts beyond the cut must not be taken for gone.
inline constexpr std::string_view listingIncompleteDetail = "listing incomplete";

// A cloud back end. Operations block the calling worker thread and throw CloudProviderError only.
class CloudProvider {
 public:
  virtual ~CloudProvider() = default;

  virtual CloudProviderKind kind() const = 0;
  virtual std::vector<CloudScope> listScopes() = 0;
  // Empty scopes list every scope the credentials can see.
  virtual CloudListing listInstances(const std::vector<std::string>& scopes) = 0;
};

}  // namespace cvl
