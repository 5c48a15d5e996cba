#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCore/Network/CurlTransfer.h"

namespace cvl {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct CloudHTTPRequest {
  std::string method = "GET";
  std::string url;
  HTTPHeaders headers;
  Bytes body;
  // Set by CloudHTTP::send on its copy; whatever a provider sets is replaced.
  double idleTimeoutSeconds = 60;
  bool ignoreCaches = false;

  // Header values and bodies carry tokens and client secrets.
  ~CloudHTTPRequest() { secureZero(headers, body); }
};

// What a session got back, before CloudHTTP looks at it.
struct CloudHTTPRawResponse {
  int status = 0;
  bool isHTTP = true;
  Bytes data;
  HTTPHeaders headers;
};

// A request that did not complete below the HTTP level.
class CloudHTTPTransportError : public Error {
 public:
  enum class Code {
    timedOut,
    networkConnectionLost,
    cannotConnectToHost,
    dnsLookupFailed,
    notConnectedToInternet,
    other
  };
  CloudHTTPTransportError(Code code, std::string text) : Error(text), code_(code), text_(std::move(text)) {}
  Code code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  Code code_;
  std::string text_;
};

// Runs requests. `perform` throws CloudHTTPTransportError, or CloudProviderError
// malformedResponse "response too large" once the body passes maxBodyBytes.
class CloudHTTPSession {
 public:
  virtual ~CloudHTTPSession() = default;
  virtual CloudHTTPRawResponse perform(const CloudHTTPRequest& request, std::size_t maxBodyBytes) = 0;
};

// libcurl behind the session. HTTPS only unless a test allows plain HTTP; redirects are not
// followed; verbose output stays off.
class CurlHTTPSession : public CloudHTTPSession {
 public:
  using Options = CurlTransfer::Options;
  CurlHTTPSession();
  explicit CurlHTTPSession(Options options);
  CloudHTTPRawResponse perform(const CloudHTTPRequest& request, std::size_t maxBodyBytes) override;

  // Hands the body on as it arrives, each chunk with the response's status (0 when the answer
  // is not HTTP); `onData` answers false to end the transfer early, which is no error. Returns
  // the status. Throws CloudHTTPTransportError, or CancellationError once `stop` is requested.
  int stream(const CloudHTTPRequest& request,
             const std::function<bool(int status, std::string_view chunk)>& onData,
             std::stop_token stop) const;

 private:
  Options options_;
};

// The one client of the cloud providers: time-out, no caching, retries with back-off and a
// size cap. Throws CloudProviderError only.
struct CloudHTTP {
  struct Response {
    int status = 0;
    Bytes data;
    std::map<std::string, std::string> headers;

    // The first header whose lower-cased name equals the lower-cased name.
    std::optional<std::string> header(std::string_view name) const;
  };

  std::shared_ptr<CloudHTTPSession> session;
  std::size_t maxResponseBytes = 33554432;
  int attempts = 3;
  std::function<void(double)> sleep = defaultSleep;

  explicit CloudHTTP(std::shared_ptr<CloudHTTPSession> session) : session(std::move(session)) {}

  Response send(const CloudHTTPRequest& request) const;

  static constexpr double idleTimeoutSeconds = 30;
  static constexpr double maxRetryAfterSeconds = 10;
  static void defaultSleep(double seconds);
  static bool isRetryable(CloudHTTPTransportError::Code code);
  // The Retry-After value in seconds when the whole value reads as a C-locale number.
  static std::optional<double> retryAfterSeconds(std::string_view value);
};

}  // namespace cvl
