#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvl {

// The parts of an absolute URL that decide whether a next link is followed.
struct CloudURL {
  std::string scheme;
  std::string host;

  // None for text that is no absolute URL (a relative link, say).
  static std::optional<CloudURL> parse(std::string_view text);
};

// Where a provider sends its requests: the service's host by default, a local fake in tests.
struct CloudEndpoint {
  std::string scheme = "https";
  std::string host;
  std::optional<int> port;

  std::string origin() const;
  // A next link is followed only to the same scheme and host.
  bool trusts(const CloudURL& url) const { return url.scheme == scheme && url.host == host; }
  // origin + path + the pairs percent-encoded, in the given order.
  std::string url(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query) const;
};

}  // namespace cvl
