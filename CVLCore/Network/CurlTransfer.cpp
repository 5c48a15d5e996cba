/*
 * Runs one blocking HTTP exchange on a fresh curl easy handle, either collecting the answer or
 * passing its body on in chunks. Both entry points load the library, take a handle from newHandle,
 * let configure set the shared options, add their own callbacks and hand the outcome to finish.
 * The callbacks run inside easy_perform on the calling thread and reach their state through a
 * context pointer. Returning fewer bytes than they were given is how the body callbacks make curl
 * stop.
 */
#include "CVLCore/Network/CurlTransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CVLCore/Network/CurlLibrary.h"

namespace cvl {

namespace {

// The context of writeBody and readHeader; result points at the caller's object and is not owned.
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
    // With a cap of 10, 8 bytes held and 5 arriving, room is 3: the body ends at 11 bytes and
    // tooLarge is set. Returning 0 then makes easy_perform fail with a write error, so tooLarge
    // tells this case from other failures.
    const size_t room = transfer->maxBodyBytes + 1 - body.size();
    body.insert(body.end(), data, data + std::min(room, length));
    transfer->result->tooLarge = true;
    return 0;
  }
  body.insert(body.end(), data, data + length);
  return length;
}

size_t readHeader(char* data, size_t size, size_t count, void* context) {
  // curl calls this once per header line, including status lines and the blank line at the end,
  // which has no colon and is skipped.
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

// curl keeps its own copies of the header lines, tokens among them: zeroed before they go.
void freeHeaderList(const CurlLibrary& curl, curl_slist* list) {
  // Zeroing must precede the free, which releases both the strings and the nodes.
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data != nullptr) secureZero(item->data, std::strlen(item->data));
  }
  curl.slist_free_all(list);
}

struct HeaderListFree {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { freeHeaderList(*curl, list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

struct HandleCleanup {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, HandleCleanup>;

int statusOf(const CurlLibrary& curl, CURL* handle) {
  // curl writes a long through this pointer, so a narrower variable would be overrun.
  long status = 0;
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

// Everything but where the body goes; the returned list must outlive the transfer.
HeaderList configure(const CurlLibrary& curl, CURL* handle, const CurlTransfer::Request& request,
                     char* errorText) {
  // curl copies string options such as this one, but not the post data, the error buffer or the
  // header list; those must stay in place through the transfer.
  curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  const char* protocols = request.options.allowPlainHTTP ? "http,https" : "https";
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // A redirect comes back as an ordinary answer with its 3xx status, so the request's headers are
  // not sent on to another place.
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name.
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.options.caFile) curl.easy_setopt(handle, CURLOPT_CAINFO, request.options.caFile->c_str());
  if (request.options.caFolder) curl.easy_setopt(handle, CURLOPT_CAPATH, request.options.caFolder->c_str());
  // The cast drops fractions, so 0.5 would become 0, which curl takes as its default connect
  // time-out and as no stall limit at all. The floor of 1 prevents both.
  const long idle = std::max(1L, static_cast<long>(request.idleTimeoutSeconds));
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idle);
  // Gives up when the speed stays under 1 byte per second for idle seconds; a slow but moving
  // transfer may run on without limit.
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idle);

  // A GET sends no body, even if the request holds one.
  if (request.method == "GET") {
    curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST" && request.body.empty()) {
    // Only the method word changes here, so a DELETE without a body is sent without one.
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl.easy_setopt(handle, CURLOPT_POST, 1L);
    curl.easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
    // The explicit size lets the body contain null bytes; without it curl would measure the data
    // with strlen.
    curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Keeps the body handling of a POST and replaces just the method word, as for a PUT with a
    // body.
    if (request.method != "POST") curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_slist* headerList = nullptr;
  // A header without a value stops curl from sending its own of that name.
  for (const auto& [name, value] : request.headers) {
    std::string line = value.empty() ? name + ":" : name + ": " + value;
    headerList = curl.slist_append(headerList, line.c_str());
    // slist_append has copied the line, so this temporary copy can be wiped.
    secureZero(line);
  }
  // Without this curl would add an Expect header of its own.
  headerList = curl.slist_append(headerList, "Expect:");
  if (request.noCache) {
    headerList = curl.slist_append(headerList, "Cache-Control: no-cache");
    headerList = curl.slist_append(headerList, "Pragma: no-cache");
  }
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
  return HeaderList(headerList, HeaderListFree{&curl});
}

void finish(const CurlLibrary& curl, CURL* handle, CURLcode code, const char* errorText,
            CurlTransfer::Result& result) {
  // On failure the status stays 0, even if a status line had already arrived. curl's detailed
  // message is preferred, with the general text for the code when the buffer is empty.
  result.code = static_cast<int>(code);
  if (code != CURLE_OK) {
    result.errorText = errorText[0] ? errorText : curl.easy_strerror(code);
    return;
  }
  result.status = statusOf(curl, handle);
}

// The context of streamBody and streamProgress; stoppedByReader records that onData ended the
// transfer, which the curl code alone does not show.
struct StreamTransfer {
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  const std::function<bool(int, std::string_view)>* onData = nullptr;
  std::stop_token stop;
  bool stoppedByReader = false;
};

size_t streamBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<StreamTransfer*>(context);
  const size_t length = size * count;
  if (transfer->stop.stop_requested()) return 0;
  // The headers have arrived before the first body chunk, so the status can already be read here.
  if (!(*transfer->onData)(statusOf(*transfer->curl, transfer->handle), std::string_view(data, length))) {
    transfer->stoppedByReader = true;
    return 0;
  }
  return length;
}

// curl calls this regularly even while no data arrives, so a stop also ends a stalled transfer. A
// nonzero return aborts it.
int streamProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<StreamTransfer*>(context)->stop.stop_requested() ? 1 : 0;
}

// A fresh easy handle; none, with the reason in `result`, when the library is missing or
// refuses one.
CurlHandle newHandle(const CurlLibrary* curl, CurlTransfer::Result& result) {
  // With no library the handle is null, and unique_ptr does not run its deleter on null, so the
  // null curl pointer is not used.
  CurlHandle handle(curl != nullptr ? curl->easy_init() : nullptr, HandleCleanup{curl});
  if (!handle) {
    result.code = CURLE_FAILED_INIT;
    result.errorText = curl != nullptr ? "could not start a request" : CurlLibrary::missingText();
  }
  return handle;
}

}  // namespace

CurlTransfer::Result CurlTransfer::perform(const Request& request) {
  Result result;
  const CurlLibrary* library = CurlLibrary::load();
  auto owned = newHandle(library, result);
  if (!owned) return result;
  const CurlLibrary& curl = *library;
  CURL* handle = owned.get();
  Transfer transfer{request.maxBodyBytes, &result};
  char errorText[CURL_ERROR_SIZE] = {};
  // The list needs this named owner: as a discarded temporary it would be freed before
  // easy_perform reads it.
  const auto headers = configure(curl, handle, request, errorText);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  finish(curl, handle, curl.easy_perform(handle), errorText, result);
  return result;
}

CurlTransfer::Result CurlTransfer::stream(
    const Request& request, const std::function<bool(int status, std::string_view chunk)>& onData,
    std::stop_token stop) {
  Result result;
  const CurlLibrary* library = CurlLibrary::load();
  auto owned = newHandle(library, result);
  if (!owned) return result;
  const CurlLibrary& curl = *library;
  CURL* handle = owned.get();
  StreamTransfer transfer{library, handle, &onData, std::move(stop), false};
  char errorText[CURL_ERROR_SIZE] = {};
  const auto headers = configure(curl, handle, request, errorText);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, streamBody);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line streamProgress would not run.
  curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, streamProgress);
  curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl.easy_perform(handle);
  // An early end by onData surfaces as a write error and is turned into success, so finish also
  // fills in the status. A stop seen in streamBody gives the same curl code but leaves
  // stoppedByReader false, so it remains an error.
  if (code == CURLE_WRITE_ERROR && transfer.stoppedByReader) code = CURLE_OK;
  finish(curl, handle, code, errorText, result);
  return result;
}

}  // namespace cvl
