#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLCore/Cloud/CloudAccount.h"

namespace cvl {

// One virtual machine as a provider listed it. Everything in it is remote text: build it
// only through `make`, which cleans, caps and filters the values.
struct CloudInstance {
  std::string id;
  std::string name;
  std::string scope;
  std::string region;
  std::string state;
  bool isRunning = false;
  bool isTerminated = false;
  std::optional<std::string> publicDNS;
  std::optional<std::string> publicIPv4;
  std::optional<std::string> publicIPv6;
  std::optional<std::string> privateDNS;
  std::optional<std::string> privateIPv4;
  std::optional<std::string> privateIPv6;
  std::optional<std::string> osHint;
  bool isWindows = false;
  std::optional<std::string> suggestedUsername;
  std::vector<std::string> details;
  std::vector<std::string> tags;

  static constexpr std::size_t maxNameLength = 128;
  static constexpr std::size_t maxRegionLength = 64;
  static constexpr std::size_t maxUsernameLength = 64;
  static constexpr std::size_t maxDetails = 32;
  static constexpr std::size_t maxDetailLength = 256;
  static constexpr std::size_t maxTagLength = 256;

  // The sanitising initializer; id, scope, state and osHint are kept as given.
  static CloudInstance make(std::string id, std::string_view name, std::string scope, std::string_view region,
                            std::string state, bool isRunning, bool isTerminated,
                            std::optional<std::string> publicDNS, std::optional<std::string> publicIPv4,
                            std::optional<std::string> publicIPv6, std::optional<std::string> privateDNS,
                            std::optional<std::string> privateIPv4, std::optional<std::string> privateIPv6,
                            std::optional<std::string> osHint, bool isWindows,
                            std::optional<std::string> suggestedUsername,
                            const std::vector<std::string>& details, const std::vector<std::string>& tags);

  // The address to connect to under the account's preference, or none.
  std::optional<std::string> preferredAddress(const CloudAccountOptions& options) const;

  bool operator==(const CloudInstance&) const = default;
};

}  // namespace cvl
