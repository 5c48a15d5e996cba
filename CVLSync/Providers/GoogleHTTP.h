#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLCore/Network/CurlTransfer.h"

namespace cvl {

using GoogleHTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// One request of the Google clients.
struct GoogleHTTPRequest {
  std::string method = "GET";
  std::string url;
  GoogleHTTPHeaders headers;
  Bytes body;
  double timeoutSeconds = 60;
  // Ask every cache on the way to reload from the server.
  bool reloadIgnoringCache = false;

  // The path of the URL ("" when it has none).
  std::string path() const;
  // Replaces any header of that name (case-insensitive).
  void setHeader(const std::string& name, std::string value);

  // Header values and bodies carry access and refresh tokens.
  ~GoogleHTTPRequest() { secureZero(headers, body); }
};

struct GoogleHTTPResponse {
  // 0 when the answer was not HTTP.
  int status = 0;
  GoogleHTTPHeaders headers;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// A request that failed below HTTP: the loader's numeric code and its description.
class URLLoadingError : public Error {
 public:
  URLLoadingError(long code, std::string description)
      : Error("network: " + std::to_string(code) + " " + description),
        code_(code),
        text_(std::move(description)) {}
  long code() const { return code_; }
  const std::string& localizedDescription() const { return text_; }

 private:
  long code_;
  std::string text_;
};

// The URL loading system of the Google clients. `load` throws URLLoadingError.
class URLSession {
 public:
  virtual ~URLSession() = default;
  virtual std::pair<Bytes, GoogleHTTPResponse> load(const GoogleHTTPRequest& request) = 0;

  // The process-wide session over libcurl with the system's trust store.
  static std::shared_ptr<URLSession> shared();
};

// libcurl behind the session: HTTPS only unless a test allows plain HTTP, certificates
// verified, redirects not followed, nothing written to the terminal.
class CurlURLSession : public URLSession {
 public:
  using Options = CurlTransfer::Options;
  CurlURLSession();
  explicit CurlURLSession(Options options);
  std::pair<Bytes, GoogleHTTPResponse> load(const GoogleHTTPRequest& request) override;

 private:
  Options options_;
};

// The HTTP step of every Google request: loader failures become SyncProviderError transport
// "network: <code> <description>", an answer that is not HTTP "not an HTTP response". Every
// status is a result.
std::pair<Bytes, GoogleHTTPResponse> performRequest(const GoogleHTTPRequest& request, URLSession& session);

// application/x-www-form-urlencoded body: entries sorted by key, values percent-encoded except
// for letters, digits and "-._~".
Bytes formBody(const std::map<std::string, std::string>& fields);

// Percent-encodes everything outside the unreserved characters of RFC 3986.
std::string percentEncode(std::string_view text);

}  // namespace cvl
