#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// One HTTP exchange over a libcurl easy handle, shared by the clients that speak HTTPS: HTTPS
// only unless plain HTTP is allowed, certificates verified, redirects not followed, no output.
struct CurlTransfer {
  // Whom the client trusts and which schemes it speaks.
  struct Options {
    // A CA bundle to trust instead of the system's.
    std::optional<std::string> caFile;
    bool allowPlainHTTP = false;
    // A folder of hashed CA certificates (openssl rehash) trusted as well.
    std::optional<std::string> caFolder = std::nullopt;
  };
  struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
    // The connect time-out and the longest stall of the transfer.
    double idleTimeoutSeconds = 60;
    bool noCache = false;
    Options options;
    std::size_t maxBodyBytes = 0;

    // Header values and bodies carry tokens and passwords.
    ~Request() { secureZero(headers, body); }
  };
  struct Result {
    // A CURLcode; 0 when the exchange completed.
    int code = 0;
    std::string errorText;
    // The body passed maxBodyBytes; the transfer stopped there.
    bool tooLarge = false;
    // 0 when the answer was not HTTP.
    int status = 0;
    Bytes body;
    // Of the final answer (after any 100 Continue), values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;
  };

  static Result perform(const Request& request);
  // Hands the body on as it arrives, each chunk with the status (0 when the answer is not
  // HTTP); `onData` answers false to end early, which is no error. A requested stop ends the
  // transfer with an error code. The result carries no body or headers.
  static Result stream(const Request& request,
                       const std::function<bool(int status, std::string_view chunk)>& onData,
                       std::stop_token stop);
};

}  // namespace cvl
