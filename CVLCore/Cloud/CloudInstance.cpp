#include "CVLCore/Cloud/CloudInstance.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Cloud/CloudText.h"

namespace cvl {

using namespace Text;

CloudInstance CloudInstance::make(
    std::string id, std::string_view name, std::string scope, std::string_view region, std::string state,
    bool isRunning, bool isTerminated, std::optional<std::string> publicDNS,
    std::optional<std::string> publicIPv4, std::optional<std::string> publicIPv6,
    std::optional<std::string> privateDNS, std::optional<std::string> privateIPv4,
    std::optional<std::string> privateIPv6, std::optional<std::string> osHint, bool isWindows,
    std::optional<std::string> suggestedUsername, const std::vector<std::string>& details,
    const std::vector<std::string>& tags) {
  CloudInstance instance;
  instance.id = std::move(id);
  instance.name = CloudText::clean(name, maxNameLength);
  instance.scope = std::move(scope);
  instance.region = CloudText::clean(region, maxRegionLength);
  instance.state = std::move(state);
  instance.isRunning = isRunning;
  instance.isTerminated = isTerminated;
  instance.publicDNS = CloudText::address(publicDNS);
  instance.publicIPv4 = CloudText::address(publicIPv4);
  instance.publicIPv6 = CloudText::address(publicIPv6);
  instance.privateDNS = CloudText::address(privateDNS);
  instance.privateIPv4 = CloudText::address(privateIPv4);
  instance.privateIPv6 = CloudText::address(privateIPv6);
  instance.osHint = std::move(osHint);
  instance.isWindows = isWindows;
  if (suggestedUsername) {
    std::string user = trimmingWhitespaceAndNewlines(CloudText::clean(*suggestedUsername, maxUsernameLength));
    if (!user.empty()) instance.suggestedUsername = std::move(user);
  }
  const std::size_t detailCount = std::min(details.size(), maxDetails);
  for (std::size_t i = 0; i < detailCount; ++i) {
    std::string detail = CloudText::clean(details[i], maxDetailLength);
    if (!detail.empty()) instance.details.push_back(std::move(detail));
  }
  instance.tags.reserve(tags.size());
  for (const auto& tag : tags) instance.tags.push_back(CloudText::clean(tag, maxTagLength));
  return instance;
}

std::optional<std::string> CloudInstance::preferredAddress(const CloudAccountOptions& options) const {
  using Field = std::optional<std::string> CloudInstance::*;
  auto firstOf = [this](std::initializer_list<Field> fields) -> std::optional<std::string> {
    for (Field field : fields) {
      if (this->*field) return this->*field;
    }
    return std::nullopt;
  };
  const std::initializer_list<Field> privateOrder = {&CloudInstance::privateIPv4, &CloudInstance::privateDNS,
                                                     &CloudInstance::privateIPv6};
  std::optional<std::string> found;
  switch (options.addressPreference) {
    case CloudAddressPreference::publicDNS:
      found = firstOf({&CloudInstance::publicDNS, &CloudInstance::publicIPv4, &CloudInstance::publicIPv6});
      break;
    case CloudAddressPreference::publicIP:
      found = firstOf({&CloudInstance::publicIPv4, &CloudInstance::publicIPv6, &CloudInstance::publicDNS});
      break;
    case CloudAddressPreference::privateIP:
      return firstOf(privateOrder);
  }
  if (!found && options.fallbackToPrivate) found = firstOf(privateOrder);
  return found;
}

}  // namespace cvl
