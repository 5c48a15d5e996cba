/*
 * Turns the bytes fetched from the update server into an UpdateFeed, and compares versions and
 * architectures to tell what it offers this computer. Parsing has two stages: an outer JSON object
 * carries Base64 text and a signature, and the feed inside that text is parsed only once the key
 * accepts the signature over the decoded bytes. A field that is malformed, or required and
 * missing, throws an UpdateError, so no partly filled feed is returned. UpdateChecker relies on
 * both the error's kind and the version order.
 */
#include "CVLUIModel/App/UpdateFeed.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Network/OutsideJSON.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

// Each branch gives Case::network and only the wording differs. UpdateChecker does not record the
// time of a check that failed with this kind, so its hourly timer tries again instead of waiting a
// day.
UpdateError UpdateError::unreachable(int curlCode) {
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return {Case::network,
              uiText("The update server could not be found. Check the network connection, then try again.")};
    case CURLE_COULDNT_CONNECT:
      return {
          Case::network,
          uiText("The update server could not be reached. Check the network connection, then try again.")};
    case CURLE_OPERATION_TIMEDOUT:
      return {Case::network, uiText("The update server did not answer in time. Try again later.")};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return {Case::network,
              uiText("The update server's identity could not be verified, so nothing was downloaded.")};
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return {Case::network, uiText("The connection to the update server was lost. Try again later.")};
    default:
      return {Case::network, uiText("The update server could not be reached. Try again later.")};
  }
}
UpdateError UpdateError::serverError(int httpStatus) {
  return {Case::network, uiText("The update server answered with an error (HTTP %1). Try again later.",
                                {std::to_string(httpStatus)})};
}
UpdateError UpdateError::feedTooLarge() {
  return {Case::feedTooLarge,
          uiText("The update server sent a file far larger than an update feed. Nothing was changed.")};
}
UpdateError UpdateError::malformedFeed() {
  return {Case::malformedFeed, uiText("The update server sent something that is not an update feed.")};
}
UpdateError UpdateError::badFeedSignature() {
  return {Case::badFeedSignature,
          uiText("The update feed is not signed with this application's key. Nothing was changed.")};
}
UpdateError UpdateError::insecureAddress() {
  return {Case::insecureAddress, uiText("The update feed names a download that is not served over https.")};
}
UpdateError UpdateError::noDownload() {
  return {Case::noDownload, uiText("This release offers no download for this computer.")};
}
UpdateError UpdateError::sizeMismatch() {
  return {Case::sizeMismatch,
          uiText("The downloaded file does not have the size the update feed gives. It was deleted.")};
}
UpdateError UpdateError::checksumMismatch() {
  return {Case::checksumMismatch,
          uiText("The downloaded file does not match the checksum the update feed gives. It was deleted.")};
}
UpdateError UpdateError::badDownloadSignature() {
  return {Case::badDownloadSignature,
          uiText("The downloaded file is not signed with this application's key. It was deleted.")};
}
UpdateError UpdateError::writeFailed(const std::string& reason) {
  return {Case::writeFailed, uiText("The update could not be saved: %1", {reason})};
}

namespace {

// An outside document, refused as malformed when it is not JSON or nests too deep.
nlohmann::json parseJSON(ByteView bytes) {
  auto document = OutsideJSON::parse(bytes);
  if (document.is_discarded()) throw UpdateError::malformedFeed();
  return document;
}

// The reference points into object, so it is valid only while that document lives and is not
// changed.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) throw UpdateError::malformedFeed();
  return *found;
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_string()) throw UpdateError::malformedFeed();
  return value.get<std::string>();
}

// Only an absent key gives the empty text; a null or a number under the key is malformed.
std::string optionalText(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return {};
  if (!found->is_string()) throw UpdateError::malformedFeed();
  return found->get<std::string>();
}

// Failed decoding and a wrong length are treated alike, so callers get exactly length bytes or an
// exception.
Bytes decoded(std::optional<Bytes> bytes, std::size_t length) {
  if (!bytes || bytes->size() != length) throw UpdateError::malformedFeed();
  return std::move(*bytes);
}

bool isHTTPS(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme && url[scheme.size()] != '/';
}

// A file name of its own: no folders, nothing hidden.
bool isPlainFileName(std::string_view name) {
  // A JSON string can hold a NUL, which would cut the name short once it is passed to the system
  // as a C string. The slash test keeps the file inside the chosen folder.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() <= 255;
}

UpdateDownload parseDownload(const nlohmann::json& entry) {
  if (!entry.is_object()) throw UpdateError::malformedFeed();
  UpdateDownload download;
  download.url = text(entry, "url");
  // Tested before the other fields, so a plain http address is reported as insecure even when the
  // rest of the entry is malformed too.
  if (!isHTTPS(download.url)) throw UpdateError::insecureAddress();
  download.name = text(entry, "name");
  if (!isPlainFileName(download.name)) throw UpdateError::malformedFeed();
  const auto& size = member(entry, "size");
  // Refuses negative numbers and fractions, and also a whole value written as 10.0, which JSON
  // parsing stores as floating point.
  if (!size.is_number_unsigned()) throw UpdateError::malformedFeed();
  download.size = size.get<std::uint64_t>();
  download.sha256 = decoded(hexDecode(text(entry, "sha256")), 32);
  download.signature = decoded(base64Decode(text(entry, "signature")), 64);
  download.architecture = optionalText(entry, "architecture");
  return download;
}

struct VersionParts {
  std::vector<std::uint64_t> numbers;
  // A view into the caller's version text, which must outlive this struct.
  std::optional<std::string_view> preRelease;
};

VersionParts versionParts(std::string_view version) {
  VersionParts parts;
  // Splits at the first dash: "1.10.0-beta.2" gives the numbers 1, 10, 0 and the pre-release
  // "beta.2", whose own dots are not split.
  if (auto dash = version.find('-'); dash != std::string_view::npos) {
    parts.preRelease = version.substr(dash + 1);
    version = version.substr(0, dash);
  }
  while (!version.empty()) {
    auto dot = version.find('.');
    auto component = version.substr(0, dot);
    std::uint64_t number = 0;
    // from_chars stops at the first character that is not a digit, so "3rc1" counts as 3. A
    // component that is empty, starts with a letter or overflows 64 bits leaves number at 0; the
    // result is not tested, so no version text makes this throw.
    std::from_chars(component.data(), component.data() + component.size(), number);
    parts.numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    version = version.substr(dot + 1);
  }
  return parts;
}

}  // namespace

UpdateFeed UpdateFeed::parse(ByteView document, const Ed25519PublicKey& key) {
  // What is not even a JSON object is no feed at all; an object without a signature that verifies
  // is a feed this application does not trust.
  const auto envelope = parseJSON(document);
  if (!envelope.is_object()) throw UpdateError::malformedFeed();
  std::optional<Bytes> signedBytes;
  std::optional<Bytes> signature;
  if (auto found = envelope.find("signed"); found != envelope.end() && found->is_string())
    signedBytes = base64Decode(found->get<std::string>());
  if (auto found = envelope.find("signature"); found != envelope.end() && found->is_string())
    signature = base64Decode(found->get<std::string>());
  // A missing field, text that is not Base64 and a signature of the wrong length end in the same
  // error as a signature that does not verify.
  if (!signedBytes || !signature || signature->size() != 64) throw UpdateError::badFeedSignature();
  if (!key.verify(*signature, *signedBytes)) throw UpdateError::badFeedSignature();

  // Everything in the result comes from these verified bytes; other members of the envelope are
  // ignored.
  const auto feed = parseJSON(*signedBytes);
  if (!feed.is_object()) throw UpdateError::malformedFeed();
  UpdateFeed result;
  result.version = text(feed, "version");
  // A version must start with a digit. "v2.0" would otherwise be read as 0.0 by versionParts and
  // compare as older than nearly everything.
  if (result.version.empty() || result.version.front() < '0' || result.version.front() > '9')
    throw UpdateError::malformedFeed();
  result.notes = optionalText(feed, "notes");
  const auto format = optionalText(feed, "notesFormat");
  if (format == "html") {
    result.notes = plainTextOfHTML(result.notes);
  } else if (!format.empty() && format != "text") {
    throw UpdateError::malformedFeed();
  }
  const auto& downloads = member(feed, "downloads");
  if (!downloads.is_array()) throw UpdateError::malformedFeed();
  // One bad entry refuses the whole feed, even when it is meant for another architecture.
  for (const auto& entry : downloads) result.downloads.push_back(parseDownload(entry));
  return result;
}

std::optional<UpdateDownload> UpdateFeed::downloadFor(std::string_view architecture) const {
  // The first match in feed order wins, and an entry without an architecture matches every
  // machine. Such an entry therefore hides any more specific one listed after it.
  for (const auto& download : downloads) {
    if (download.architecture.empty() || download.architecture == architecture) return download;
  }
  return std::nullopt;
}

std::strong_ordering compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionParts(a);
  const auto right = versionParts(b);
  const auto count = std::max(left.numbers.size(), right.numbers.size());
  // Components compare as numbers, and the shorter version is filled up with zeros: 1.10 is later
  // than 1.9, and 1.2 equals 1.2.0.
  for (std::size_t index = 0; index < count; ++index) {
    const auto x = index < left.numbers.size() ? left.numbers[index] : 0;
    const auto y = index < right.numbers.size() ? right.numbers[index] : 0;
    if (x != y) return x <=> y;
  }
  // With equal numbers, a pre-release comes before its release: 2.0-beta is older than 2.0.
  if (left.preRelease.has_value() != right.preRelease.has_value())
    return left.preRelease ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!left.preRelease) return std::strong_ordering::equal;
  // Pre-release texts compare as plain text, so "alpha" comes before "beta".
  return left.preRelease->compare(*right.preRelease) <=> 0;
}

// Makes one pass over the input and appends to out, never reading replaced text again: "&amp;lt;"
// becomes "&lt;" and not "<". Tags disappear, some leaving a line break or a bullet, and trailing
// line breaks and spaces are removed at the end.
std::string plainTextOfHTML(std::string_view html) {
  static const std::pair<std::string_view, std::string_view> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
      {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
  static const std::string_view breaking[] = {"br",  "/p",  "p",    "/li", "/h1",
                                              "/h2", "/h3", "/div", "/ul", "/ol"};
  std::string out;
  std::size_t index = 0;
  while (index < html.size()) {
    const char c = html[index];
    if (c == '<') {
      const auto end = html.find('>', index);
      // A tag that is never closed ends the text here; what follows the "<" is dropped.
      if (end == std::string_view::npos) break;
      auto tag = html.substr(index + 1, end - index - 1);
      // The search starts after a leading slash, so "</P>" gives "/p" while "<br/>" gives "br".
      // Attributes are cut off with the rest.
      const auto nameEnd = tag.find_first_of(" \t\n/>", tag.starts_with('/') ? 1 : 0);
      auto name = std::string(tag.substr(0, nameEnd));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      // A break is added only after text that does not already end in one. "<li>a</li><li>b</li>"
      // thus gives two bullet lines with no empty line between them.
      if (name == "li") out += "• ";
      if (std::find(std::begin(breaking), std::end(breaking), name) != std::end(breaking) &&
          !(out.empty() || out.back() == '\n'))
        out += '\n';
      index = end + 1;
      continue;
    }
    if (c == '&') {
      bool replaced = false;
      for (const auto& [entity, value] : entities) {
        if (html.substr(index, entity.size()) == entity) {
          out += value;
          index += entity.size();
          replaced = true;
          break;
        }
      }
      // An entity not in the table keeps its "&" and is copied as it stands.
      if (replaced) continue;
    }
    out += c;
    ++index;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Translates the kernel's machine name into the names used for packages, for example "x86_64" to
// "amd64"; an unlisted name is returned unchanged. When uname fails the result is empty, and
// downloadFor then matches only entries without an architecture.
std::string currentArchitecture() {
  utsname name{};
  if (uname(&name) != 0) return {};
  const std::string_view machine = name.machine;
  if (machine == "x86_64") return "amd64";
  if (machine == "aarch64") return "arm64";
  if (machine.starts_with("armv7")) return "armhf";
  if (machine == "i686" || machine == "i386") return "i386";
  return std::string(machine);
}

}  // namespace cvl
