/*
 * Checks AWS Signature Version 4 signing from its parts up to the whole. The first tests cover
 * encoding, query order, path normalisation and header folding, each of which feeds the canonical
 * request that is signed. Later tests look at what sign does to the request it is given, since it
 * changes the headers in place. The last one compares complete Authorization values with those of
 * botocore, so a mistake in one of the steps shows up as a different signature.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLBase/Date/Date.h"
#include "CVLCloud/AWS/SigV4.h"
#include "CVLCloud/tests/SigV4Oracle.h"

namespace cvl {
namespace {

Date at(std::int64_t millis) { return Date(std::chrono::milliseconds(millis)); }

// Keeps the order of the headers, because the tests also check where sign puts the ones it adds.
std::vector<std::string> headerNames(const SigV4Request& request) {
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.name);
  return names;
}

TEST(SigV4, EncodesLikeTheScheme) {
  // A space becomes %20 and not +, the slash is encoded too, and the accented letter is encoded as
  // its two UTF-8 bytes.
  EXPECT_EQ(SigV4::uriEncode("a-._~/ +=&%\u00E9"), "a-._~%2F%20%2B%3D%26%25%C3%A9");
  EXPECT_EQ(SigV4::uriEncode(""), "");
  EXPECT_EQ(
      stringFromBytes(SigV4::formEncode({{"Action", "Describe"}, {"Version", "2016-11-15"}, {"a b", ""}})),
      "Action=Describe&Version=2016-11-15&a%20b=");
  // Pairs are sorted by name and then by value, so a=y comes before a=z; formEncode above keeps
  // the order it is given.
  EXPECT_EQ(SigV4::canonicalQuery({{"b", "2"}, {"a", "z"}, {"a", "y"}, {"c", "x y"}, {"d", ""}}),
            "a=y&a=z&b=2&c=x%20y&d=");
  // Milliseconds are cut off, not rounded: 999 of them still give second 20.
  EXPECT_EQ(SigV4::amzDate(at(1700000000999)), "20231114T221320Z");
  EXPECT_EQ(SigV4::amzDate(at(1700000000000)), "20231114T221320Z");
  // Only the first = splits a pair, and the empty pair between the two & is dropped. One bad
  // escape, %zz, leaves the whole value undecoded, whereas the valid %41 below becomes A. A plus
  // sign stays a plus sign.
  EXPECT_EQ(SigV4::parseQuery("a=1=2&&b&c=%41+%zz"), (QueryPairs{{"a", "1=2"}, {"b", ""}, {"c", "%41+%zz"}}));
  EXPECT_EQ(SigV4::parseQuery("c=%41+"), (QueryPairs{{"c", "A+"}}));
}

TEST(SigV4, CanonicalURINormalisesAndEncodesOnce) {
  struct Case {
    std::string path;
    bool normalize;
    std::string expected;
  };
  // With normalising on, dot segments are resolved, climbing stops at the root and a closing slash
  // is kept. With it off, double slashes stay, but a missing leading slash is still added. A
  // percent sign in the path is encoded like other text, so %2F becomes %252F.
  const std::vector<Case> cases{
      {"", true, "/"},
      {"/", true, "/"},
      {"/a/./b/../c/", true, "/a/c/"},
      {"/a/../", true, "/"},
      {"/../../x", true, "/x"},
      {"//a//b", false, "//a//b"},
      {"a b/%2F", false, "a%20b/%252F"},
  };
  for (const auto& c : cases) EXPECT_EQ(SigV4::canonicalURI(c.path, c.normalize), c.expected) << c.path;
}

TEST(SigV4, CanonicalHeadersFoldValuesAndMergeNames) {
  // Names are compared in lower case, so x-a and X-A merge into one line with their values in
  // input order. Tabs and line breaks inside a value fold into one space.
  auto canonical = SigV4::canonicalHeaders({{"X-B", "  a \t b\r\n c  "}, {"x-a", "1"}, {"X-A", "2"}});
  EXPECT_EQ(canonical.block, "x-a:1,2\nx-b:a b c\n");
  EXPECT_EQ(canonical.signedHeaders, "x-a;x-b");
}

TEST(SigV4, SignReplacesDateAndAuthorizationAndPlacesTheToken) {
  // The old date and authorization headers must go whatever their case, or the request would carry
  // two of each.
  SigV4Request request{"post", "/", {}, {{"authorization", "old"}, {"X-AMZ-DATE", "old"}, {"Host", "h"}}, {}};
  SigV4::Options options("us-east-1", "ec2", at(1700000000000));
  options.signBody = true;
  // An empty session token counts as none, so no token header is added.
  auto signature = SigV4::sign(request, {"AK", "SK", ""}, options);
  // The canonical request uses POST in upper case, but the caller's method is left as it was.
  EXPECT_EQ(request.method, "post");
  EXPECT_EQ(headerNames(request),
            (std::vector<std::string>{"Host", "X-Amz-Date", "x-amz-content-sha256", "Authorization"}));
  // The body is empty, so this is the SHA-256 of zero bytes.
  EXPECT_EQ(request.headers[2].value, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(signature.canonicalRequest.substr(0, 7), "POST\n/\n");

  SigV4Request signedToken{"POST", "/", {}, {{"Host", "h"}}, {}};
  SigV4::sign(signedToken, {"AK", "SK", "TOKEN"}, SigV4::Options("r", "s", at(0)));
  EXPECT_EQ(headerNames(signedToken),
            (std::vector<std::string>{"Host", "X-Amz-Date", "X-Amz-Security-Token", "Authorization"}));
  EXPECT_NE(signedToken.headers[3].value.find("SignedHeaders=host;x-amz-date;x-amz-security-token,"),
            std::string::npos);

  SigV4Request unsignedToken{"POST", "/", {}, {{"Host", "h"}}, {}};
  SigV4::Options omit("r", "s", at(0));
  // The token is still sent, but it is added after signing, so it comes behind Authorization and
  // is missing from SignedHeaders.
  omit.omitSessionTokenFromSignature = true;
  SigV4::sign(unsignedToken, {"AK", "SK", "TOKEN"}, omit);
  EXPECT_EQ(headerNames(unsignedToken),
            (std::vector<std::string>{"Host", "X-Amz-Date", "Authorization", "X-Amz-Security-Token"}));
  EXPECT_NE(unsignedToken.headers[2].value.find("SignedHeaders=host;x-amz-date,"), std::string::npos);
}

// botocore's signer is the reference: the same inputs must give the same Authorization.
TEST(SigV4, MatchesBotocoreByteForByte) {
  struct Case {
    std::string method;
    std::string path;
    QueryPairs query;
    std::vector<SigV4Request::Header> headers;
    std::string body;
    std::int64_t millis;
    std::optional<std::string> token;
    std::string region;
    std::string service;
  };
  // The third case gathers the hard inputs: a method in lower case, dot segments and a space in
  // the path, a repeated query name, non-ASCII text and runs of spaces in a header.
  const std::vector<Case> cases{
      {"POST",
       "/",
       {},
       {{"Host", "ec2.us-east-1.amazonaws.com"},
        {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
       "Action=DescribeRegions&Version=2016-11-15",
       1700000000500,
       std::nullopt,
       "us-east-1",
       "ec2"},
      {"POST",
       "/",
       {},
       {{"Host", "ec2.eu-west-1.amazonaws.com"}, {"Content-Type", "text/plain"}},
       "Action=DescribeInstances&Version=2016-11-15&MaxResults=1000&NextToken=a%2Fb%3D%3D",
       946684799000,
       std::string("FQoGZXIvYXdzE//token+/="),
       "eu-west-1",
       "ec2"},
      {"get",
       "/a/./b/../c d/",
       {{"z", "last"}, {"a", "x y"}, {"a", "+/="}, {"\u00E9", "\u2603"}, {"e", ""}},
       {{"Host", "example.amazonaws.com"}, {"X-Custom", "  spaced   out  "}},
       "",
       1609459200000,
       std::nullopt,
       "cn-north-1",
       "execute-api"},
  };
  nlohmann::json oracleCases = nlohmann::json::array();
  std::vector<std::string> ours;
  for (const auto& c : cases) {
    SigV4Request request{c.method, c.path, c.query, c.headers, Bytes(c.body.begin(), c.body.end())};
    const auto signature =
        SigV4::sign(request, {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", c.token},
                    SigV4::Options(c.region, c.service, at(c.millis)));
    ours.push_back(signature.authorization);
    // The reference input is built from the case and not from request, to which sign has already
    // added headers.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& h : c.headers) headers.push_back({h.name, h.value});
    nlohmann::json params = nlohmann::json::array();
    for (const auto& [n, v] : c.query) params.push_back({n, v});
    // The URL takes its host from the first header, so each case has to list Host first. The query
    // is passed apart from the URL.
    nlohmann::json entry{{"method", c.method},   {"url", "https://" + c.headers[0].value + c.path},
                         {"params", params},     {"headers", headers},
                         {"body", c.body},       {"timestamp", SigV4::amzDate(at(c.millis))},
                         {"key", "AKIDEXAMPLE"}, {"secret", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"},
                         {"region", c.region},   {"service", c.service}};
    if (c.token) entry["token"] = *c.token;
    oracleCases.push_back(entry);
  }
  const auto reference = botocoreAuthorizations(oracleCases);
  // Without this check an empty answer would fall through to the loop below, which would then read
  // past the end of reference.
  ASSERT_EQ(reference.size(), ours.size()) << "botocore oracle did not run";
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], reference[i]) << i;
}

}  // namespace
}  // namespace cvl
