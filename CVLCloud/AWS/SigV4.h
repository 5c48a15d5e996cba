/*
 * Defines the request, credential and result types for AWS request signing, and the functions that
 * work on them. A caller fills a SigV4Request with plain, unescaped query pairs, builds Options
 * and calls sign, which changes the request itself. The remaining functions are the steps of that
 * process, open to separate use.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretString.h"
#include "CVLBase/Date/Date.h"

namespace cvl {

// A sessionToken that is present but empty is treated by sign as absent.
struct AWSCredentials {
  std::string accessKeyID;
  SecretString secretAccessKey;
  std::optional<SecretString> sessionToken;

  bool operator==(const AWSCredentials&) const = default;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct SigV4Request {
  struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
  };

  std::string method;
  std::string path;
  QueryPairs query;
  std::vector<Header> headers;
  Bytes body;

  std::optional<std::string> headerValue(std::string_view named) const;

  bool operator==(const SigV4Request&) const = default;
};

// AWS Signature Version 4 ("AWS4-HMAC-SHA256") as pure functions.
namespace SigV4 {

inline constexpr std::string_view algorithm = "AWS4-HMAC-SHA256";

struct Options {
  std::string region;
  std::string service;
  Date date;
  bool normalizePath = true;
  bool signBody = false;
  // When true, the token header is still sent but added after signing.
  bool omitSessionTokenFromSignature = false;

  // Region, service and date have no usable default, so the constructor demands them; the flags
  // are set afterwards.
  Options(std::string region, std::string service, Date date)
      : region(std::move(region)), service(std::move(service)), date(date) {}
};

// Keeps the intermediate texts beside the final header value, so a mismatch can be traced to its
// step.
struct Signature {
  std::string canonicalRequest;
  std::string stringToSign;
  std::string signature;
  std::string authorization;

  bool operator==(const Signature&) const = default;
};

struct CanonicalHeaders {
  // One "name:value" line per header name, each closed by a line break.
  std::string block;
  std::string signedHeaders;
};

// Signs in place: drops any Authorization and X-Amz-Date headers, adds X-Amz-Date, the
// payload hash (signBody), the session token and Authorization.
Signature sign(SigV4Request& request, const AWSCredentials& credentials, const Options& options);

Bytes formEncode(const QueryPairs& pairs);
std::string uriEncode(std::string_view text);
std::string amzDate(Date date);
std::string canonicalURI(std::string_view path, bool normalizePath);
std::string canonicalQuery(const QueryPairs& query);
CanonicalHeaders canonicalHeaders(const std::vector<SigV4Request::Header>& headers);
std::string hexString(ByteView bytes);
QueryPairs parseQuery(std::string_view query);

}  // namespace SigV4

}  // namespace cvl
