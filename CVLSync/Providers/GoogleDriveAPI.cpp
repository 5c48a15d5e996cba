#include "CVLSync/Providers/GoogleDriveAPI.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/DateMath.h"
#include "CVLCore/Network/OutsideJSON.h"
#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

namespace {

using nlohmann::json;

constexpr const char* filesPath = "/drive/v3/files";
constexpr const char* uploadPath = "/upload/drive/v3/files";
constexpr const char* generateIdsPath = "/drive/v3/files/generateIds";
constexpr const char* space = "appDataFolder";
constexpr const char* listFields = "nextPageToken,files(id,name,size,createdTime,modifiedTime,appProperties)";
constexpr const char* fileFields = "id,name,size,createdTime,modifiedTime,appProperties";
constexpr const char* signInExpired = GoogleAuthorizer::signInExpired;
// Ten million files at the page size asked for.
constexpr std::size_t maxListPages = 10'000;

json parseBody(const Bytes& body) { return OutsideJSON::parse(body); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::optional<std::string> optionalString(const json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  return object.at(key).get<std::string>();
}

// scheme://[userinfo@]host[:port]/… split into its parts; nothing when it is no such URL.
struct URLParts {
  std::string scheme;
  bool hasUserInfo = false;
  std::string host;
  std::optional<int> port;
};

std::optional<URLParts> parseURL(const std::string& text) {
  const auto colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  URLParts parts;
  parts.scheme = text.substr(0, colon);
  for (const char c : parts.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  const auto start = colon + 3;
  const auto end = text.find_first_of("/?#", start);
  std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) {
    parts.hasUserInfo = true;
    authority = authority.substr(at + 1);
  }
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    parts.host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      portText = authority.substr(close + 2);
    }
  } else if (const auto portColon = authority.find(':'); portColon != std::string::npos) {
    parts.host = authority.substr(0, portColon);
    portText = authority.substr(portColon + 1);
  } else {
    parts.host = authority;
  }
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return std::nullopt;
  }
  if (!portText.empty()) {
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    parts.port = std::stoi(portText);
  }
  for (auto& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : parts.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return parts;
}

int effectivePort(const URLParts& parts) {
  if (parts.port) return *parts.port;
  return parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : -1;
}

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::string text;
  for (const auto& [key, value] : query) {
    text += text.empty() ? "?" : "&";
    text += percentEncode(key) + "=" + percentEncode(value);
  }
  return text;
}

std::string metadataJSON(const std::string& id, const std::string& name, const DriveProperties& properties) {
  json metadata = {{"id", id}, {"name", name}, {"parents", json::array({space})}};
  if (!properties.empty()) metadata["appProperties"] = properties;
  return metadata.dump();
}

double jitter() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // 53 random bits scaled into [0, 0.5).
  return static_cast<double>(generator() >> 11) * 0x1.0p-53 * 0.5;
}

// The whole text read as a floating-point number, in the C locale.
std::optional<double> wholeNumber(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end != begin + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> parseSignedDecimal(const std::string& text) {
  std::size_t index = 0;
  bool negative = false;
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) negative = text[index++] == '-';
  if (index == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                       : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  for (; index < text.size(); ++index) {
    const char c = text[index];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative)
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
  return std::int64_t(magnitude);
}

std::int64_t DriveFile::byteCount() const {
  if (!size) return 0;
  return parseSignedDecimal(*size).value_or(0);
}

std::optional<std::string> DriveFile::appProperty(const std::string& key) const {
  if (!appProperties) return std::nullopt;
  const auto found = appProperties->find(key);
  if (found == appProperties->end()) return std::nullopt;
  return found->second;
}

Date DriveFile::parseTime(const std::optional<std::string>& text) {
  if (!text) return distantPast();
  // yyyy-MM-ddTHH:mm:ss[.fraction]Z or ±hhmm
  const std::string& t = *text;
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    if (at + count > t.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
             minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' || t[10] != 'T' ||
      t[13] != ':' || t[16] != ':') {
    return distantPast();
  }
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::int64_t scale = 100'000'000;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      nanos += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return distantPast();
  }
  int offsetSeconds = 0;
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const auto hours = digits(at + 1, 2), minutes = digits(at + 3, 2);
    if (!hours || !minutes) return distantPast();
    offsetSeconds = (t[at] == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
    at += 5;
  } else {
    return distantPast();
  }
  if (at != t.size() || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return distantPast();
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return distantPast();
  const std::int64_t secondsSince1970 =
      ((std::int64_t(sys_days(date).time_since_epoch().count()) * 24 + *hour) * 60 + *minute) * 60 + *second -
      offsetSeconds;
  // A year a Date cannot hold (9999, say) is as unreadable as a malformed one.
  return DateMath::fromSecondsSince1970(secondsSince1970, nanos).value_or(distantPast());
}

DriveFile DriveFile::fromJSON(const json& object) {
  DriveFile file;
  file.id = object.at("id").get<std::string>();
  file.name = object.at("name").get<std::string>();
  file.size = optionalString(object, "size");
  file.createdTime = optionalString(object, "createdTime");
  file.modifiedTime = optionalString(object, "modifiedTime");
  if (object.contains("appProperties") && !object["appProperties"].is_null()) {
    file.appProperties = object["appProperties"].get<DriveProperties>();
  }
  return file;
}

GoogleDriveAPI::DriveError GoogleDriveAPI::DriveError::parse(const Bytes& body) {
  DriveError error;
  const auto document = parseBody(body);
  if (!document.is_object() || !document.contains("error") || !document["error"].is_object()) return error;
  const auto& inner = document["error"];
  if (inner.contains("message") && inner["message"].is_string())
    error.message = inner["message"].get<std::string>();
  if (inner.contains("errors") && inner["errors"].is_array() && !inner["errors"].empty()) {
    const auto& first = inner["errors"][0];
    if (first.is_object() && first.contains("reason") && first["reason"].is_string()) {
      error.reason = first["reason"].get<std::string>();
    }
  }
  return error;
}

SyncProviderError GoogleDriveAPI::DriveError::providerError(const DriveError& error, int status) {
  if (status == 413) return SyncProviderError::tooLarge();
  if (status == 403 && (error.reason == "storageQuotaExceeded" || error.reason == "quotaExceeded")) {
    return SyncProviderError::transport("Google Drive storage is full (" + error.reason + ").");
  }
  if (status == 403 && (error.reason == "insufficientPermissions" || error.reason == "insufficientScopes" ||
                        error.reason == "appNotAuthorizedToFile")) {
    return SyncProviderError::accountUnavailable(
        "CorvelSSH may not use its Google Drive app folder. Sign in to Google Drive again and allow access.");
  }
  return SyncProviderError::transport("Google Drive HTTP " + std::to_string(status) + " " + error.reason +
                                      ": " + error.message);
}

GoogleDriveAPI::GoogleDriveAPI(std::shared_ptr<GoogleAccessTokenSource> auth,
                               std::shared_ptr<URLSession> session, Retry retry, std::string endpoint)
    : auth_(std::move(auth)),
      session_(std::move(session)),
      retry_(std::move(retry)),
      endpoint_(std::move(endpoint)) {}

void GoogleDriveAPI::Retry::defaultSleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double GoogleDriveAPI::exponentialDelay(int attempt, double maxDelay) {
  return std::min(maxDelay, std::ldexp(1.0, attempt - 1) + jitter());
}

std::optional<double> GoogleDriveAPI::retryDelay(int status, const DriveError& error,
                                                 const std::optional<std::string>& retryAfter, int attempt,
                                                 const Retry& retry) {
  const bool retryable =
      status == 429 || status == 500 || status == 502 || status == 503 || status == 504 ||
      (status == 403 && (error.reason == "rateLimitExceeded" || error.reason == "userRateLimitExceeded" ||
                         error.reason == "backendError"));
  if (!retryable || attempt >= retry.attempts) return std::nullopt;
  if (retryAfter) {
    // A value that is not a number (nan) takes the exponential rule.
    if (const auto seconds = wholeNumber(*retryAfter); seconds && !std::isnan(*seconds)) {
      return std::clamp(*seconds, 0.0, retry.maxDelay);
    }
  }
  return exponentialDelay(attempt, retry.maxDelay);
}

bool GoogleDriveAPI::isValidFileID(const std::string& id) {
  if (id.empty() || id.size() > 256) return false;
  for (const char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

bool GoogleDriveAPI::isSessionURL(const std::string& location) const {
  const auto session = parseURL(location);
  const auto api = parseURL(endpoint_);
  if (!session || !api) return false;
  return session->scheme == "https" && !session->hasUserInfo && !session->host.empty() &&
         session->host == api->host && effectivePort(*session) == effectivePort(*api);
}

GoogleHTTPRequest GoogleDriveAPI::request(const std::string& method, const std::string& path,
                                          const Query& query) const {
  GoogleHTTPRequest request;
  request.method = method;
  request.url = endpoint_ + path + encodeQuery(query);
  request.timeoutSeconds = 60;
  request.reloadIgnoringCache = true;
  return request;
}

std::string GoogleDriveAPI::filePath(const std::string& id) const {
  if (!isValidFileID(id)) throw SyncProviderError::transport("Google Drive: invalid file id");
  return std::string(filesPath) + "/" + id;
}

GoogleDriveAPI::Exchange GoogleDriveAPI::send(const GoogleHTTPRequest& original) const {
  int attempt = 1;
  bool refreshed = false;
  while (true) {
    GoogleHTTPRequest request = original;
    request.setHeader("Authorization", "Bearer " + auth_->accessToken(false));
    std::pair<Bytes, GoogleHTTPResponse> answer;
    try {
      answer = performRequest(request, *session_);
    } catch (const SyncProviderError&) {
      if (attempt >= retry_.attempts) throw;
      retry_.sleep(exponentialDelay(attempt, retry_.maxDelay));
      ++attempt;
      continue;
    }
    auto& [body, response] = answer;
    const int status = response.status;
    if (status >= 200 && status <= 299) return Exchange{std::move(body), Reply::ok, std::move(response)};
    if (status == 401) {
      if (refreshed) throw SyncProviderError::accountUnavailable(signInExpired);
      auth_->accessToken(true);
      refreshed = true;
      ++attempt;
      continue;
    }
    if (status == 404) return Exchange{{}, Reply::notFound, std::move(response)};
    if (status == 409) return Exchange{{}, Reply::conflict, std::move(response)};
    const auto error = DriveError::parse(body);
    const auto delay = retryDelay(status, error, response.header("Retry-After"), attempt, retry_);
    if (!delay) throw DriveError::providerError(error, status);
    retry_.sleep(*delay);
    ++attempt;
  }
}

Bytes GoogleDriveAPI::sendRequiringSuccess(const GoogleHTTPRequest& request) const {
  auto exchange = send(request);
  if (exchange.reply == Reply::ok) return std::move(exchange.body);
  throw SyncProviderError::transport(request.method + " " + request.path() +
                                     (exchange.reply == Reply::notFound ? ": 404" : ": 409"));
}

std::vector<DriveFile> GoogleDriveAPI::list(const std::optional<std::string>& name) const {
  // The name goes into the query unescaped, so only names of the blob alphabet may pass.
  if (name) RemoteName::validate(*name);
  std::vector<DriveFile> files;
  std::optional<std::string> pageToken;
  std::set<std::string> seenTokens;
  for (std::size_t pages = 1;; ++pages) {
    Query query{{"spaces", space}, {"pageSize", "1000"}, {"fields", listFields}};
    if (name) query.emplace_back("q", "name = '" + *name + "' and trashed = false");
    if (pageToken) query.emplace_back("pageToken", *pageToken);
    const auto body = sendRequiringSuccess(request("GET", filesPath, query));
    std::optional<std::string> next;
    try {
      const auto page = parseBody(body);
      if (!page.is_object()) throw std::runtime_error("not an object");
      if (page.contains("files") && !page["files"].is_null()) {
        for (const auto& file : page.at("files")) files.push_back(DriveFile::fromJSON(file));
      }
      next = optionalString(page, "nextPageToken");
    } catch (const std::exception&) {
      throw SyncProviderError::transport("Google Drive files.list: unreadable response");
    }
    if (!next) return files;
    // A token seen before, or more pages than a folder of ours ever fills, would never end.
    if (!seenTokens.insert(*next).second || pages >= maxListPages) {
      throw SyncProviderError::transport("Google Drive files.list: the listing does not end");
    }
    pageToken = next;
  }
}

std::optional<DriveFile> GoogleDriveAPI::get(const std::string& id) const {
  const auto exchange = send(request("GET", filePath(id), {{"fields", fileFields}}));
  if (exchange.reply != Reply::ok) return std::nullopt;
  try {
    return DriveFile::fromJSON(parseBody(exchange.body));
  } catch (const std::exception&) {
    throw SyncProviderError::transport("Google Drive files.get: unreadable response");
  }
}

std::optional<Bytes> GoogleDriveAPI::download(const std::string& id) const {
  auto exchange = send(request("GET", filePath(id), {{"alt", "media"}}));
  if (exchange.reply != Reply::ok) return std::nullopt;
  return std::move(exchange.body);
}

std::optional<DriveFile> GoogleDriveAPI::create(const std::string& id, const std::string& name,
                                                const DriveProperties& properties, ByteView content) const {
  if (!isValidFileID(id)) throw SyncProviderError::transport("Google Drive: invalid file id");
  const std::string metadata = metadataJSON(id, name, properties);
  const std::pair<std::string, std::string> fields{"fields", fileFields};
  Exchange exchange;
  if (content.size() <= multipartLimit) {
    const std::string boundary = "cvl-" + UUID().uuidString();
    auto upload = request("POST", uploadPath, {{"uploadType", "multipart"}, fields});
    upload.headers.emplace_back("Content-Type", "multipart/related; boundary=" + boundary);
    const std::string head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                             metadata + "\r\n--" + boundary +
                             "\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    upload.body.reserve(head.size() + content.size() + tail.size());
    upload.body.insert(upload.body.end(), head.begin(), head.end());
    upload.body.insert(upload.body.end(), content.begin(), content.end());
    upload.body.insert(upload.body.end(), tail.begin(), tail.end());
    exchange = send(upload);
  } else {
    exchange = createResumable(metadata, content, fields);
  }
  if (exchange.reply == Reply::conflict) return std::nullopt;
  if (exchange.reply == Reply::notFound) throw SyncProviderError::transport("files.create: 404");
  try {
    return DriveFile::fromJSON(parseBody(exchange.body));
  } catch (const std::exception&) {
    throw SyncProviderError::transport("Google Drive files.create: unreadable response");
  }
}

GoogleDriveAPI::Exchange GoogleDriveAPI::createResumable(
    const std::string& metadata, ByteView content, const std::pair<std::string, std::string>& fields) const {
  auto start = request("POST", uploadPath, {{"uploadType", "resumable"}, fields});
  start.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  start.headers.emplace_back("X-Upload-Content-Type", "application/octet-stream");
  start.headers.emplace_back("X-Upload-Content-Length", std::to_string(content.size()));
  start.body = bytesOf(metadata);
  auto opened = send(start);
  if (opened.reply != Reply::ok) return opened;
  const auto location = opened.response.header("Location");
  // The bearer token goes only to the API's own host over HTTPS.
  if (!location || !isSessionURL(*location)) {
    throw SyncProviderError::transport("resumable upload without a valid session URL");
  }
  GoogleHTTPRequest upload;
  upload.method = "PUT";
  upload.url = *location;
  upload.timeoutSeconds = 60;
  upload.headers.emplace_back("Content-Type", "application/octet-stream");
  upload.body.assign(content.begin(), content.end());
  return send(upload);
}

bool GoogleDriveAPI::updateAppProperties(const std::string& id, const DriveProperties& properties) const {
  auto patch = request("PATCH", filePath(id), {{"fields", "id"}});
  patch.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  patch.body = bytesOf(json{{"appProperties", properties}}.dump());
  return send(patch).reply == Reply::ok;
}

void GoogleDriveAPI::remove(const std::string& id) const { send(request("DELETE", filePath(id), {})); }

std::vector<std::string> GoogleDriveAPI::generateIds(int count) const {
  const auto body = sendRequiringSuccess(request(
      "GET", generateIdsPath, {{"count", std::to_string(count)}, {"space", space}, {"type", "files"}}));
  std::vector<std::string> ids;
  try {
    ids = parseBody(body).at("ids").get<std::vector<std::string>>();
  } catch (const std::exception&) {
  }
  if (ids.empty()) throw SyncProviderError::transport("Google Drive generateIds: unreadable response");
  return ids;
}

}  // namespace cvl
