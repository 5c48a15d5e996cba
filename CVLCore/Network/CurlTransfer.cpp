#include "CVLCore/Network/CurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace cvl {

namespace {

struct Transfer {
  std::size_t maxBodyBytes = 0;
  CurlTransfer::Result* result = nullptr;
};

// Stops the download at the cap plus one byte, so no body is buffered past it.
size_t writeBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  auto& body = transfer->result->body;
  const size_t length = size * count;
  if (body.size() + length > transfer->maxBodyBytes) {
    const size_t room = transfer->maxBodyBytes + 1 - body.size();
    body.insert(body.end(), data, data + std::min(room, length));
    transfer->result->tooLarge = true;
    return 0;
  }
  body.insert(body.end(), data, data + length);
  return length;
}

size_t readHeader(char* data, size_t size, size_t count, void* context) {
  auto& headers = static_cast<Transfer*>(context)->result->headers;
  const size_t length = size * count;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();  // a new status line (after 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    headers.emplace_back(line.substr(0, colon), std::move(value));
  }
  return length;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
// curl keeps its own copies of the header lines, tokens among them: zeroed before they go.
void freeHeaderList(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data != nullptr) secureZero(item->data, std::strlen(item->data));
  }
  curl_slist_free_all(list);
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&freeHeaderList)>;

CurlHandle newHandle() {
  static CurlGlobal global;
  return CurlHandle(curl_easy_init(), curl_easy_cleanup);
}

int statusOf(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

// Everything but where the body goes; the returned list must outlive the transfer.
HeaderList configure(CURL* handle, const CurlTransfer::Request& request, char* errorText) {
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  const char* protocols = request.options.allowPlainHTTP ? "http,https" : "https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.options.caFile) curl_easy_setopt(handle, CURLOPT_CAINFO, request.options.caFile->c_str());
  if (request.options.caFolder) curl_easy_setopt(handle, CURLOPT_CAPATH, request.options.caFolder->c_str());
  const long idle = std::max(1L, static_cast<long>(request.idleTimeoutSeconds));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idle);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idle);

  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST" && request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_slist* headerList = nullptr;
  // A header without a value stops curl from sending its own of that name.
  for (const auto& [name, value] : request.headers) {
    std::string line = value.empty() ? name + ":" : name + ": " + value;
    headerList = curl_slist_append(headerList, line.c_str());
    secureZero(line);
  }
  // Without this curl would add an Expect header of its own.
  headerList = curl_slist_append(headerList, "Expect:");
  if (request.noCache) {
    headerList = curl_slist_append(headerList, "Cache-Control: no-cache");
    headerList = curl_slist_append(headerList, "Pragma: no-cache");
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
  return HeaderList(headerList, freeHeaderList);
}

void finish(CURL* handle, CURLcode code, const char* errorText, CurlTransfer::Result& result) {
  result.code = static_cast<int>(code);
  if (code != CURLE_OK) {
    result.errorText = errorText[0] ? errorText : curl_easy_strerror(code);
    return;
  }
  result.status = statusOf(handle);
}

struct StreamTransfer {
  CURL* handle = nullptr;
  const std::function<bool(int, std::string_view)>* onData = nullptr;
  std::stop_token stop;
  bool stoppedByReader = false;
};

size_t streamBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<StreamTransfer*>(context);
  const size_t length = size * count;
  if (transfer->stop.stop_requested()) return 0;
  if (!(*transfer->onData)(statusOf(transfer->handle), std::string_view(data, length))) {
    transfer->stoppedByReader = true;
    return 0;
  }
  return length;
}

int streamProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<StreamTransfer*>(context)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

CurlTransfer::Result CurlTransfer::perform(const Request& request) {
  Result result;
  auto curl = newHandle();
  if (!curl) {
    result.code = CURLE_FAILED_INIT;
    result.errorText = "could not start a request";
    return result;
  }
  CURL* handle = curl.get();
  Transfer transfer{request.maxBodyBytes, &result};
  char errorText[CURL_ERROR_SIZE] = {};
  const auto headers = configure(handle, request, errorText);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  finish(handle, curl_easy_perform(handle), errorText, result);
  return result;
}

CurlTransfer::Result CurlTransfer::stream(
    const Request& request, const std::function<bool(int status, std::string_view chunk)>& onData,
    std::stop_token stop) {
  Result result;
  auto curl = newHandle();
  if (!curl) {
    result.code = CURLE_FAILED_INIT;
    result.errorText = "could not start a request";
    return result;
  }
  CURL* handle = curl.get();
  StreamTransfer transfer{handle, &onData, std::move(stop), false};
  char errorText[CURL_ERROR_SIZE] = {};
  const auto headers = configure(handle, request, errorText);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, streamBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, streamProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_WRITE_ERROR && transfer.stoppedByReader) code = CURLE_OK;
  finish(handle, code, errorText, result);
  return result;
}

}  // namespace cvl
