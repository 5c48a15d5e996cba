#include "CVLCloud/HTTP/CloudURL.h"

#include <memory>

#include "CVLCloud/AWS/SigV4.h"
#include "CVLCore/Network/CurlLibrary.h"

namespace cvl {

std::optional<CloudURL> CloudURL::parse(std::string_view text) {
  // Only links a response named are parsed, so the library is there already.
  const CurlLibrary* curl = CurlLibrary::load();
  if (curl == nullptr) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> url(curl->url(), curl->url_cleanup);
  if (!url) return std::nullopt;
  const std::string copy(text);
  if (curl->url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl->url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string result(value);
    curl->free_string(value);
    return result;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return CloudURL{std::move(*scheme), std::move(*host)};
}

std::string CloudEndpoint::origin() const {
  return scheme + "://" + host + (port ? std::string(":").append(std::to_string(*port)) : std::string());
}

std::string CloudEndpoint::url(std::string_view path,
                               const std::vector<std::pair<std::string, std::string>>& query) const {
  std::string result = origin() + std::string(path);
  if (!query.empty()) result.append("?").append(stringFromBytes(SigV4::formEncode(query)));
  return result;
}

}  // namespace cvl
