/*
 * Covers the life of a trust entry: parsed from a pasted key line, checked for validity, written
 * back as a known_hosts line or JSON, and stored once in the database. Parsing takes the list the
 * line was pasted into as a marker, plus optional patterns for lines that have none of their own.
 * Each refusal has its own case and sentence. The store checks entries again, gives them a version
 * and returns the live ones in order.
 */
#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/HostKeyAuthorityStore.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLCore/tests/unit/CertificateBuilder.h"

namespace cvl {
namespace {

using Marker = HostKeyAuthority::Marker;
using Case = HostKeyAuthorityError::Case;

const Date t0 = DateCoding::fromMillisecondsSince1970(1750000000000);

// The key is made once and kept, so that entries parsed in different places hold the same key
// text, which the duplicate checks depend on.
std::string keyBase64() {
  static const std::string key = base64Encode(test::CertificateBuilder().caBlob());
  return key;
}

// An empty result means the line was accepted. Only this one error type is caught; another
// exception would escape and fail the test.
std::optional<Case> parseError(std::string_view line, Marker marker, std::optional<std::string> patterns) {
  try {
    HostKeyAuthority::parse(line, marker, patterns);
    return std::nullopt;
  } catch (const HostKeyAuthorityError& error) {
    return error.errorCase();
  }
}

TEST(HostKeyAuthority, ParsesPublicKeyLines) {
  // Space around the line is trimmed and runs of spaces inside the comment shrink to one, so "my
  // ca key" is kept as "my ca key".
  auto parsed = HostKeyAuthority::parse("  ssh-ed25519 " + keyBase64() + " my   ca key\n",
                                        Marker::certAuthority, "*.example.com");
  EXPECT_EQ(parsed.marker, "cert-authority");
  EXPECT_EQ(parsed.markerKind(), Marker::certAuthority);
  EXPECT_EQ(parsed.hostPatterns, "*.example.com");
  EXPECT_EQ(parsed.algorithm, "ssh-ed25519");
  EXPECT_EQ(parsed.keyBase64, keyBase64());
  EXPECT_EQ(parsed.fingerprint, sha256Fingerprint(*base64Decode(keyBase64())));
  EXPECT_EQ(parsed.comment, "my ca key");
  // Version 0 marks an entry that has not been stored; adding it to the database raises it to 1.
  EXPECT_EQ(parsed.version, 0u);
  EXPECT_EQ(parsed.deletedAt, std::nullopt);
  EXPECT_EQ(parsed.knownHostsLine(),
            "@cert-authority *.example.com ssh-ed25519 " + keyBase64() + " my ca key");

  auto bare = HostKeyAuthority::parse("ssh-ed25519 " + keyBase64(), Marker::revoked, "host");
  EXPECT_EQ(bare.comment, "");
  // An empty comment leaves no trailing space on the line.
  EXPECT_EQ(bare.knownHostsLine(), "@revoked host ssh-ed25519 " + keyBase64());

  // Reading back its own output needs no separate patterns, because a marker line carries them.
  // Only the fields that the line holds are compared, not the id or the times.
  auto again = HostKeyAuthority::parse(parsed.knownHostsLine(), Marker::certAuthority, std::nullopt);
  EXPECT_EQ(std::tie(again.marker, again.hostPatterns, again.algorithm, again.keyBase64, again.comment),
            std::tie(parsed.marker, parsed.hostPatterns, parsed.algorithm, parsed.keyBase64, parsed.comment));
}

// When a marker line and the argument both give patterns, those in the line win and the argument
// is ignored.
TEST(HostKeyAuthority, MarkerLinesTakeTheirOwnPatterns) {
  auto parsed = HostKeyAuthority::parse("@revoked a.example,b.example ssh-ed25519 " + keyBase64(),
                                        Marker::revoked, "ignored.example");
  EXPECT_EQ(parsed.marker, "revoked");
  EXPECT_EQ(parsed.hostPatterns, "a.example,b.example");
}

TEST(HostKeyAuthority, ParseRefusals) {
  auto key = keyBase64();
  test::CertificateBuilder builder;
  struct Test {
    std::string line;
    Marker marker;
    std::optional<std::string> patterns;
    std::optional<Case> expected;
  };
  // Markers are matched by exact case, and a known one must fit the list it was pasted into. Tabs
  // get their own case on marker lines but make a plain line just invalid. A plain line needs
  // patterns from the caller. The key must decode and name the same type as the line: "AAAA" gives
  // three zero bytes, too few for a length, and the bytes ff fe are no valid type name. Hashed
  // names are refused even beside a usable pattern, as in "a,|1|...". The last row is the accepted
  // case.
  for (const auto& test : std::vector<Test>{
           {"@cert-authority", Marker::certAuthority, "h", Case::invalidLine},
           {"@", Marker::certAuthority, "h", Case::unknownMarker},
           {"@CERT-AUTHORITY * ssh-ed25519 " + key, Marker::certAuthority, "h", Case::unknownMarker},
           {"@marker * ssh-ed25519 " + key, Marker::certAuthority, "h", Case::unknownMarker},
           // A marker line never changes the list it was pasted into.
           {"@cert-authority * ssh-ed25519 " + key, Marker::revoked, "h", Case::markerMismatch},
           {"@revoked * ssh-ed25519 " + key, Marker::certAuthority, "h", Case::markerMismatch},
           {"@revoked *", Marker::revoked, std::nullopt, Case::invalidLine},
           {"@revoked !a ssh-ed25519 " + key, Marker::revoked, std::nullopt, Case::invalidPatterns},
           // A hashed name would never match a host: the entry would revoke or trust nothing.
           {"@revoked |1|c2FsdHNhbHQ=|aGFzaGhhc2g= ssh-ed25519 " + key, Marker::revoked, std::nullopt,
            Case::hashedPatterns},
           {"@cert-authority a,|1|c2FsdA==|aGFzaA== ssh-ed25519 " + key, Marker::certAuthority, std::nullopt,
            Case::hashedPatterns},
           {"ssh-ed25519 " + key, Marker::revoked, "!|1|c2FsdA==|aGFzaA==,*", Case::hashedPatterns},
           {"@revoked\t*\tssh-ed25519\t" + key, Marker::revoked, std::nullopt, Case::tabSeparated},
           {"@cert-authority\t* ssh-ed25519 " + key, Marker::certAuthority, std::nullopt, Case::tabSeparated},
           {"ssh-ed25519 " + key, Marker::certAuthority, std::nullopt, Case::invalidPatterns},
           {"ssh-ed25519 " + key, Marker::certAuthority, "!a,!b", Case::invalidPatterns},
           {"ssh-ed25519 " + key, Marker::certAuthority, "a, b", Case::invalidPatterns},
           {"ssh-ed25519\t" + key, Marker::certAuthority, "h", Case::invalidLine},
           {"ssh-ed25519", Marker::certAuthority, "h", Case::invalidLine},
           {"ssh-ed25519 ====", Marker::certAuthority, "h", Case::invalidLine},
           {"ssh-ed25519 AAAA", Marker::certAuthority, "h", Case::invalidLine},
           {"ssh-rsa " + key, Marker::certAuthority, "h", Case::invalidLine},
           {"ssh-ed25519 " + base64Encode(Bytes{0, 0, 0, 2, 0xff, 0xfe}), Marker::certAuthority, "h",
            Case::invalidLine},
           {builder.line(), Marker::certAuthority, "h", Case::certificateNotAllowed},
           {"ssh-ed25519 " + key, Marker::certAuthority, "h", std::nullopt},
       }) {
    EXPECT_EQ(parseError(test.line, test.marker, test.patterns), test.expected) << test.line.substr(0, 50);
  }
}

TEST(HostKeyAuthority, Validity) {
  auto entry = HostKeyAuthority::parse("ssh-ed25519 " + keyBase64(), Marker::certAuthority, "h");
  EXPECT_TRUE(entry.isValid());
  // Each change is made to a fresh copy, so one check cannot spoil the next and a failure points
  // to that single change.
  auto with = [&](auto change) {
    auto copy = entry;
    change(copy);
    return copy.isValid();
  };
  EXPECT_TRUE(with([](auto& e) { e.comment = std::string(1024, 'c'); }));
  EXPECT_FALSE(with([](auto& e) { e.comment = std::string(1025, 'c'); }));
  EXPECT_FALSE(with([](auto& e) { e.comment = "a\u0085b"; }));
  // An unknown marker is still valid as long as it is short enough; such an entry can be kept
  // although it has no marker kind.
  EXPECT_TRUE(with([](auto& e) { e.marker = std::string(32, 'm'); }));
  EXPECT_FALSE(with([](auto& e) { e.marker = std::string(33, 'm'); }));
  EXPECT_FALSE(with([](auto& e) { e.hostPatterns = "!a"; }));
  EXPECT_FALSE(with([](auto& e) { e.algorithm = ""; }));
  EXPECT_FALSE(with([](auto& e) { e.algorithm = "ssh ed25519"; }));
  EXPECT_FALSE(with([](auto& e) { e.algorithm = std::string(129, 'a'); }));
  // Validity asks only that the text is base64 within the limit. This key decodes to zero bytes
  // and names no type, which parsing would refuse.
  EXPECT_TRUE(with([](auto& e) { e.keyBase64 = std::string(16384, 'A'); }));
  // 16388 is the next multiple of four after 16384, so the length is still proper base64 and only
  // the size limit can refuse it.
  EXPECT_FALSE(with([](auto& e) { e.keyBase64 = std::string(16388, 'A'); }));
  EXPECT_FALSE(with([](auto& e) { e.keyBase64 = ""; }));
  EXPECT_FALSE(with([](auto& e) { e.keyBase64 = "not base64"; }));
}

TEST(HostKeyAuthority, InitialiserNormalises) {
  // The constructor does not throw on a key that cannot be decoded. It trims spaces and tabs
  // around the patterns and leaves the rest for the validity check to judge.
  HostKeyAuthority entry(UUID(), Marker::revoked, " \t*.example.com ", "ssh-ed25519", "@@@", "", t0, 3,
                         std::nullopt);
  EXPECT_EQ(entry.hostPatterns, "*.example.com");
  // An undecodable key gets the fingerprint of zero bytes, so having a fingerprint does not prove
  // that the key is readable.
  EXPECT_EQ(entry.fingerprint, sha256Fingerprint(Bytes{}));
  EXPECT_EQ(entry.keyData(), std::nullopt);
  EXPECT_TRUE(entry.matchesHost("WWW.example.com", 22));
  entry.marker = "other";
  EXPECT_EQ(entry.markerKind(), std::nullopt);
}

TEST(HostKeyAuthority, CodedForm) {
  auto entry = HostKeyAuthority::parse("ssh-ed25519 " + keyBase64() + " ca", Marker::revoked, "*");
  entry.updatedAt = t0;
  auto document = encodeJSON(entry);
  // The deletion date is left out while the entry is live, and decoding accepts its absence.
  EXPECT_FALSE(document.contains("deletedAt"));
  EXPECT_EQ(document["marker"], "revoked");
  EXPECT_EQ(document["hostPatterns"], "*");
  EXPECT_EQ(decodeJSON<HostKeyAuthority>(document), entry);
  entry.deletedAt = t0;
  EXPECT_EQ(decodeJSON<HostKeyAuthority>(encodeJSON(entry)), entry);
  // The comment is required in the document even though it may be empty, so a missing one is an
  // error and not read as "".
  document.erase("comment");
  EXPECT_THROW(decodeJSON<HostKeyAuthority>(document), DatabaseError);
}

TEST(HostKeyAuthorityStore, AddsOnceAndLists) {
  auto database = AppDatabase::inMemoryDatabase();
  auto first =
      HostKeyAuthority::parse("ssh-ed25519 " + keyBase64() + " first", Marker::certAuthority, "b.example");
  auto stored = addHostAuthority(database, first, t0);
  EXPECT_EQ(stored.version, 1u);
  EXPECT_EQ(stored.updatedAt, t0);
  EXPECT_EQ(stored.comment, "first");

  auto duplicate =
      HostKeyAuthority::parse("ssh-ed25519 " + keyBase64() + " second", Marker::certAuthority, "b.example");
  // Marker, patterns and key are the same, so the stored entry comes back untouched: the new
  // comment and the later time are both dropped.
  EXPECT_EQ(addHostAuthority(database, duplicate, t0 + std::chrono::seconds(1)), stored);
  auto revoked = HostKeyAuthority::parse("ssh-ed25519 " + keyBase64(), Marker::revoked, "b.example");
  auto otherPatterns =
      HostKeyAuthority::parse("ssh-ed25519 " + keyBase64(), Marker::certAuthority, "a.example");
  // The same key may be stored again under another marker or other patterns, and each combination
  // is an entry of its own, which makes three.
  addHostAuthority(database, revoked, t0);
  addHostAuthority(database, otherPatterns, t0);
  auto live = hostAuthorities(database);
  ASSERT_EQ(live.size(), 3u);
  // This entry was added last but is listed first, so the list is sorted by patterns and not by
  // the time of adding.
  EXPECT_EQ(live[0].hostPatterns, "a.example");
  EXPECT_EQ(live[1].hostPatterns, "b.example");

  auto tooLong = first;
  // One character over the limit of 1024. The entry did not come straight from the parser, so the
  // store has to check validity itself.
  tooLong.comment = std::string(1025, 'c');
  try {
    addHostAuthority(database, tooLong, t0);
    FAIL();
  } catch (const HostKeyAuthorityError& error) {
    EXPECT_EQ(error.errorCase(), Case::invalidLine);
  }
  EXPECT_TRUE(database.softDeleteRecord<HostKeyAuthority>(stored.id, t0));
  EXPECT_EQ(hostAuthorities(database).size(), 2u);
  // A removed entry no longer counts as a duplicate. Adding it again makes a new record with its
  // own id and, this time, the second comment.
  auto readded = addHostAuthority(database, duplicate, t0);
  EXPECT_NE(readded.id, stored.id);
  EXPECT_EQ(readded.comment, "second");
}

// The sentences are compared in full, so a change of wording must be made here as well. Several of
// them tell the user what to enter instead, which ties them to the rules tested above.
TEST(HostKeyAuthorityError, Sentences) {
  EXPECT_STREQ(
      HostKeyAuthorityError::invalidLine().what(),
      "Paste a public key line, such as \"ssh-ed25519 AAAA\u2026 ca\", or a known_hosts @cert-authority "
      "line.");
  EXPECT_STREQ(HostKeyAuthorityError::invalidPatterns().what(),
               "Enter host patterns without spaces, such as *.example.com.");
  EXPECT_STREQ(HostKeyAuthorityError::unknownMarker().what(),
               "Only @cert-authority and @revoked lines are supported.");
  EXPECT_STREQ(HostKeyAuthorityError::certificateNotAllowed().what(),
               "Paste the CA's public key, not a certificate.");
  EXPECT_STREQ(HostKeyAuthorityError::markerMismatch().what(),
               "The line's marker does not match this list. Add @cert-authority lines as a trusted CA and "
               "@revoked lines as a revoked key.");
  EXPECT_STREQ(
      HostKeyAuthorityError::hashedPatterns().what(),
      "Hashed host names (|1|\u2026) are not read here, so the entry would never apply. Enter the host "
      "names or patterns, such as *.example.com.");
  EXPECT_STREQ(HostKeyAuthorityError::tabSeparated().what(),
               "Separate the fields of the line with spaces: tabs are not read as separators here.");
}

}  // namespace
}  // namespace cvl
