/*
 * Tests how host names are matched against wildcard patterns, comma-separated pattern lists and
 * the names in a certificate. The plain wildcard match compares case exactly; lists and
 * certificates ignore case on top of it. Lists add ports and negation, and a separate check
 * decides whether a list may be entered at all.
 */
#include <gtest/gtest.h>

#include "CVLCore/Trust/HostPattern.h"
#include "CVLCore/Trust/SSHCertificate.h"

namespace cvl {
namespace {

TEST(HostPattern, WildcardMatch) {
  struct Test {
    std::string text;
    std::string pattern;
    bool expected;
  };
  // A "?" needs exactly one character, so "host?" fits "hostx" but neither "host" nor "hostxy".
  // Finding "*sip*" in "mississippi" takes a retry: the first "si" is followed by "s", so the star
  // has to take in more text until the later "sip" fits.
  for (const auto& test : std::vector<Test>{
           {"", "", true},
           {"", "*", true},
           {"", "**", true},
           {"", "?", false},
           {"abc", "abc", true},
           {"abc", "ab", false},
           {"abc", "a*", true},
           {"abc", "*c", true},
           {"abc", "a?c", true},
           {"ab", "a?c", false},
           {"hostx", "host?", true},
           {"host", "host?", false},
           {"hostxy", "host?", false},
           {"a*cb", "a*b", false},
           {"axcb", "a*b", true},
           {"aXb", "axb", false},
           {"mississippi", "*sip*", true},
           {"mississippi", "m*i*s*p*i", true},
           {"mississippi", "m*x*", false},
       }) {
    EXPECT_EQ(HostPattern::wildcardMatch(test.text, test.pattern), test.expected)
        << test.text << " ~ " << test.pattern;
  }
}

TEST(HostPattern, ListMatches) {
  struct Test {
    std::string list;
    std::string host;
    std::int64_t port;
    bool expected;
  };
  // A bare name fits every port, while "[build]:2222" fits that port only. Port 22 is never
  // written in brackets for comparison, so "[build]:22" does not match it. A negated pattern that
  // fits refuses the host wherever it stands in the list, and one that does not fit grants nothing
  // by itself. Only the first "!" negates, so "!!a" refuses a host called "!a". Empty items are
  // skipped.
  for (const auto& test : std::vector<Test>{
           {"*.example.com", "WWW.Example.COM", 22, true},
           {"*.example.com", "example.com", 22, false},
           {"*.EXAMPLE.com", "a.example.com", 22, true},
           {"build", "build", 2222, true},
           {"[build]:2222", "build", 2222, true},
           {"[build]:22", "build", 22, false},
           {"[build]:2222", "build", 22, false},
           {"*,!bad.example.com", "bad.example.com", 22, false},
           {"!bad.example.com,*", "bad.example.com", 22, false},
           {"*,!bad.example.com", "good.example.com", 22, true},
           {" a , b ", "b", 22, true},
           {"\ta\t", "a", 22, true},
           {",,,", "a", 22, false},
           {"", "a", 22, false},
           {"!!a", "!a", 22, false},
           {"!!a,*", "!a", 22, false},
           {"!a", "a", 22, false},
           {"!a", "b", 22, false},
           {"*", "[2001:db8::1]:2222", 22, true},
       }) {
    EXPECT_EQ(HostPattern::matches(test.list, test.host, test.port), test.expected)
        << test.list << " / " << test.host << ":" << test.port;
  }
}

TEST(HostPattern, ValidLists) {
  struct Test {
    std::string list;
    bool expected;
  };
  // Spaces and tabs at both ends are trimmed before the length is measured, so 1024 letters with
  // two spaces on each side pass. A line break at the end is not trimmed and makes the list
  // invalid. At least one pattern must not be negated, since a list of refusals could never match.
  for (const auto& test : std::vector<Test>{
           {"", false},
           {" \t ", false},
           {"!a,!b", false},
           {",", false},
           {"!a,b", true},
           {"  *.example.com\t", true},
           {"a, b", false},
           {"a,\nb", false},
           {"a\n", false},
           {"h\u00f6st", false},
           {std::string(1024, 'a'), true},
           {std::string(1025, 'a'), false},
           {"  " + std::string(1024, 'a') + "  ", true},
       }) {
    EXPECT_EQ(HostPattern::isValidList(test.list), test.expected) << test.list.substr(0, 40);
  }
}

TEST(HostPattern, CertificatePrincipals) {
  SSHCertificate certificate;
  // A certificate that names no hosts is good for any of them.
  EXPECT_TRUE(certificate.listsHost("anything"));
  // Names in the certificate may hold wildcards, and case is ignored on both sides;
  // "*.Example.com" still needs a label in front, so "example.com" is not listed.
  certificate.principals = {"Build.Local", "*.Example.com"};
  EXPECT_TRUE(certificate.listsHost("build.local"));
  EXPECT_TRUE(certificate.listsHost("BUILD.LOCAL"));
  EXPECT_TRUE(certificate.listsHost("www.example.com"));
  EXPECT_FALSE(certificate.listsHost("example.com"));
  EXPECT_FALSE(certificate.listsHost("other.local"));
}

}  // namespace
}  // namespace cvl
