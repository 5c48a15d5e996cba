#include "CVLCloud/HTTP/CloudHTTP.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "CVLBase/Text/Text.h"
#include "CVLCloud/Provider/CloudProviderError.h"

namespace cvl {

using namespace Text;

std::optional<std::string> CloudHTTP::Response::header(std::string_view name) const {
  const std::string wanted = lowercased(name);
  for (const auto& [key, value] : headers) {
    if (lowercased(key) == wanted) return value;
  }
  return std::nullopt;
}

void CloudHTTP::defaultSleep(double seconds) {
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool CloudHTTP::isRetryable(CloudHTTPTransportError::Code code) {
  return code != CloudHTTPTransportError::Code::other;
}

std::optional<double> CloudHTTP::retryAfterSeconds(std::string_view value) {
  if (value.empty() || isWhitespaceOrNewline(static_cast<unsigned char>(value.front()))) return std::nullopt;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string text(value);
  char* end = nullptr;
  const double number = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size() || std::isnan(number)) return std::nullopt;
  return number;
}

CloudHTTP::Response CloudHTTP::send(const CloudHTTPRequest& original) const {
  CloudHTTPRequest request = original;
  request.idleTimeoutSeconds = idleTimeoutSeconds;
  request.ignoreCaches = true;
  int attempt = 0;
  auto wait = [this](double seconds) {
    try {
      if (sleep) sleep(seconds);
    } catch (...) {
      // A cancelled wait only makes the next attempt start at once.
    }
  };
  while (true) {
    CloudHTTPRawResponse raw;
    try {
      raw = session->perform(request, maxResponseBytes);
    } catch (const CloudProviderError&) {
      throw;
    } catch (const CloudHTTPTransportError& error) {
      if (isRetryable(error.code()) && attempt + 1 < attempts) {
        wait(attempt + 1);
        ++attempt;
        continue;
      }
      throw CloudProviderError::network(error.text());
    } catch (const std::exception& error) {
      throw CloudProviderError::network(error.what());
    }
    if (!raw.isHTTP) throw CloudProviderError::malformedResponse("not HTTP");
    if (raw.data.size() > maxResponseBytes) throw CloudProviderError::malformedResponse("response too large");
    Response response;
    response.status = raw.status;
    response.data = std::move(raw.data);
    for (auto& [name, value] : raw.headers) response.headers[name] = value;
    const int status = response.status;
    if (status == 429 || status == 500 || status == 502 || status == 503 || status == 504) {
      if (attempt + 1 < attempts) {
        double delay = attempt + 1;
        if (auto header = response.header("Retry-After")) {
          if (auto seconds = retryAfterSeconds(*header)) delay = std::min(*seconds, maxRetryAfterSeconds);
        }
        wait(delay);
        ++attempt;
        continue;
      }
      if (status == 429) throw CloudProviderError::throttled();
    }
    return response;
  }
}

}  // namespace cvl
