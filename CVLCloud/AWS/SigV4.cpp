/*
 * Computes AWS Signature Version 4 for a request and writes the resulting headers into it. sign
 * first settles the header list, then joins method, path, query, headers and body hash into one
 * canonical text, hashes that text into the string to sign, and signs it with a key derived from
 * the secret, date, region and service. The order in sign matters, because a header pushed after
 * canonicalHeaders has run is not covered by the signature. The helpers keep no state between
 * calls.
 */
#include "CVLCloud/AWS/SigV4.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/HMAC.h"

namespace cvl {

using namespace Text;

namespace {

// Only a view: the text must outlive the use of the result.
ByteView bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Keeps empty pieces, so n separators give n + 1 pieces: "/a/" becomes "", "a", "". canonicalURI
// needs this to put each slash back where it was.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    pieces.emplace_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// Spaces, tabs and line breaks fold to single spaces; the ends are trimmed.
std::string foldedHeaderValue(std::string_view value) {
  std::string result;
  std::string piece;
  auto flush = [&] {
    // An empty piece adds nothing, so a run of blanks leaves one space and leading or trailing
    // blanks leave none.
    if (piece.empty()) return;
    if (!result.empty()) result += ' ';
    result += piece;
    piece.clear();
  };
  for (const std::string& character : characters(value)) {
    const char32_t first = firstScalar(character);
    if (first == U' ' || first == U'\t' || isNewline(first)) {
      flush();
    } else {
      piece += character;
    }
  }
  flush();
  return result;
}

// Null for a cut or non-hex escape, or when the decoded bytes are not UTF-8; "%41" gives 4 * 16 +
// 1 = 65, "A". A plus sign stays a plus sign.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!isValidUTF8(result)) return std::nullopt;
  return result;
}

}  // namespace

// Ignores letter case and returns the first match when a name occurs more than once.
std::optional<std::string> SigV4Request::headerValue(std::string_view named) const {
  const std::string wanted = lowercased(named);
  for (const auto& header : headers) {
    if (lowercased(header.name) == wanted) return header.value;
  }
  return std::nullopt;
}

// Works byte by byte, so a two-byte character becomes two escapes, and a space becomes "%20". The
// slash is escaped as well, which is why canonicalURI encodes segment by segment. The loop
// variable must be unsigned: a negative char would print as more than two hex digits.
std::string SigV4::uriEncode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      result += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      result += escaped;
    }
  }
  return result;
}

Bytes SigV4::formEncode(const QueryPairs& pairs) {
  std::string text;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) text += '&';
    text += uriEncode(pairs[i].first) + "=" + uriEncode(pairs[i].second);
  }
  return Bytes(text.begin(), text.end());
}

// UTC in the form YYYYMMDDTHHMMSSZ; sign cuts the first eight characters off as the date stamp.
std::string SigV4::amzDate(Date date) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// With normalizePath, "/a/./b/../c/" keeps a and c and gives "/a/c/". An escape already in the
// path is encoded again, "%20" to "%2520", so callers pass the plain path when they want single
// encoding.
std::string SigV4::canonicalURI(std::string_view givenPath, bool normalizePath) {
  std::string path = givenPath.empty() ? std::string("/") : std::string(givenPath);
  if (normalizePath) {
    std::vector<std::string> kept;
    for (auto& segment : split(path, '/')) {
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        // A ".." at the root has nothing to remove and is ignored.
        if (!kept.empty()) kept.pop_back();
        continue;
      }
      kept.push_back(std::move(segment));
    }
    std::string normalized = "/";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) normalized += '/';
      normalized += kept[i];
    }
    // The split dropped the trailing slash, so it is restored here; with nothing kept, the path is
    // already "/".
    if (path.back() == '/' && !kept.empty()) normalized += '/';
    path = std::move(normalized);
  }
  std::string result;
  const auto segments = split(path, '/');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result += '/';
    result += uriEncode(segments[i]);
  }
  return result;
}

std::string SigV4::canonicalQuery(const QueryPairs& query) {
  QueryPairs encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(uriEncode(name), uriEncode(value));
  // Sorting must follow encoding, which changes the byte order: "a1" sorts before "a:", but "a%3A"
  // sorts before "a1". Pairs with equal names sort by value.
  std::sort(encoded.begin(), encoded.end());
  std::string result;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (i > 0) result += '&';
    result += encoded[i].first + "=" + encoded[i].second;
  }
  return result;
}

// The map sorts the lowercased names, and both strings come from the same loop, so they agree on
// the order. Headers X-B: 2, Host: h and x-b: 3 give the lines "host:h" and "x-b:2,3" and the list
// "host;x-b".
SigV4::CanonicalHeaders SigV4::canonicalHeaders(const std::vector<SigV4Request::Header>& headers) {
  std::map<std::string, std::vector<std::string>> grouped;
  for (const auto& header : headers)
    grouped[lowercased(header.name)].push_back(foldedHeaderValue(header.value));
  CanonicalHeaders result;
  for (const auto& [name, values] : grouped) {
    result.block += name + ":";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) result.block += ',';
      result.block += values[i];
    }
    result.block += '\n';
    if (!result.signedHeaders.empty()) result.signedHeaders += ';';
    result.signedHeaders += name;
  }
  return result;
}

std::string SigV4::hexString(ByteView bytes) { return hexEncode(bytes); }

// Splits at the first equals sign and skips empty pieces: "a=1&&b&c=x=y" gives (a, 1), (b, empty)
// and (c, "x=y"). Text that percentDecode refuses is kept as it stands.
QueryPairs SigV4::parseQuery(std::string_view query) {
  QueryPairs pairs;
  for (const auto& piece : split(query, '&')) {
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    const std::string name = piece.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
    pairs.emplace_back(percentDecode(name).value_or(name), percentDecode(value).value_or(value));
  }
  return pairs;
}

SigV4::Signature SigV4::sign(SigV4Request& request, const AWSCredentials& credentials,
                             const Options& options) {
  // One string feeds the header, the scope and the string to sign, so the three cannot disagree on
  // the time.
  const std::string date = amzDate(options.date);
  const std::string dateStamp = date.substr(0, 8);
  const std::string payloadHash = hexString(sha256(request.body));

  // canonicalHeaders signs every header in the list, so an old Authorization would become part of
  // the new signature, and a second X-Amz-Date would be joined to the first with a comma.
  std::erase_if(request.headers, [](const SigV4Request::Header& header) {
    const std::string name = lowercased(header.name);
    return name == "authorization" || name == "x-amz-date";
  });
  request.headers.push_back({"X-Amz-Date", date});
  if (options.signBody) request.headers.push_back({"x-amz-content-sha256", payloadHash});
  std::optional<std::string> token;
  // An empty session token counts as none.
  if (credentials.sessionToken && !credentials.sessionToken->empty()) token = credentials.sessionToken->str();
  if (token && !options.omitSessionTokenFromSignature)
    request.headers.push_back({"X-Amz-Security-Token", *token});

  const CanonicalHeaders canonical = canonicalHeaders(request.headers);
  Signature result;
  // canonical.block already ends in a line break, so the one added after it makes the blank line
  // the format asks for. Only this text gets the uppercased method and canonical path; the request
  // keeps its own.
  result.canonicalRequest = uppercased(request.method) + "\n" +
                            canonicalURI(request.path, options.normalizePath) + "\n" +
                            canonicalQuery(request.query) + "\n" + canonical.block + "\n" +
                            canonical.signedHeaders + "\n" + payloadHash;
  const std::string scope = dateStamp + "/" + options.region + "/" + options.service + "/aws4_request";
  result.stringToSign = std::string(algorithm) + "\n" + date + "\n" + scope + "\n" +
                        hexString(sha256(bytesOf(result.canonicalRequest)));

  SecretBytes secret(std::string_view("AWS4"));
  secret.append(bytesOf(credentials.secretAccessKey.view()));
  Bytes key = hmacSHA256(secret.view(), bytesOf(dateStamp));
  // Each round's output is the key of the next, so the final key holds only for this date, region
  // and service.
  for (std::string_view part : {std::string_view(options.region), std::string_view(options.service),
                                std::string_view("aws4_request")}) {
    key = hmacSHA256(key, bytesOf(part));
  }
  result.signature = hexString(hmacSHA256(key, bytesOf(result.stringToSign)));
  result.authorization = std::string(algorithm) + " Credential=" + credentials.accessKeyID + "/" + scope +
                         ", SignedHeaders=" + canonical.signedHeaders + ", Signature=" + result.signature;
  request.headers.push_back({"Authorization", result.authorization});
  // Pushed after signing, the token travels with the request but is missing from SignedHeaders.
  if (token && options.omitSessionTokenFromSignature)
    request.headers.push_back({"X-Amz-Security-Token", *token});
  return result;
}

}  // namespace cvl
