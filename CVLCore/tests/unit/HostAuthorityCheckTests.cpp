/*
 * Judges a host key or host certificate against a list of trust entries and compares the whole
 * result, so the entry, rejection reason, key type and key bytes all have to agree. The fixture
 * holds one certificate builder that tests change between calls; each evaluation builds the
 * certificate again from the settings of that moment. Settings therefore carry over within a test
 * until they are put back. The last test runs the same judgement on entries read from a database.
 */
#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/HostAuthorityCheck.h"
#include "CVLCore/Trust/HostKeyAuthorityStore.h"
#include "CVLCore/tests/unit/CertificateBuilder.h"

namespace cvl {
namespace {

using Marker = HostKeyAuthority::Marker;
using Rejection = HostCertificateRejection;

// A fixed clock keeps the validity checks repeatable; a certificate valid from 1750000001 is
// exactly one second too early.
const Date now = Date(std::chrono::seconds(1750000000));
const std::string certType = "ssh-ed25519-cert-v01@openssh.com";

// The entry is live, with no deletion date, and its algorithm stays "ssh-ed25519" even where the
// key bytes are a whole certificate or a cut-off one. Tests that need another marker or a removed
// entry change the fields afterwards.
HostKeyAuthority entry(Marker marker, const std::string& patterns, const Bytes& key) {
  return HostKeyAuthority(UUID(), marker, patterns, "ssh-ed25519", base64Encode(key), "", now, 1,
                          std::nullopt);
}

class HostAuthorityCheckTest : public ::testing::Test {
 protected:
  // The IPv6 principal has no brackets, which lets one certificate serve for hosts written as
  // "::1" and "[::1]".
  HostAuthorityCheckTest() { builder.principals = {"build.example.com", "::1"}; }

  HostAuthorityCheck evaluate(const std::vector<HostKeyAuthority>& entries,
                              const std::string& host = "build.example.com", std::int64_t port = 22) {
    return HostAuthorityCheck::evaluate(certType, builder.build(), host, port, now, entries);
  }
  // A rejected but readable certificate is reported by the key it certifies, not by the
  // certificate type and blob that were offered.
  HostAuthorityCheck rejected(Rejection rejection) {
    return HostAuthorityCheck::certificateRejected(std::move(rejection), "ssh-ed25519",
                                                   builder.subjectBlob());
  }

  test::CertificateBuilder builder;
};

TEST_F(HostAuthorityCheckTest, PlainKeys) {
  auto key = builder.subjectBlob();
  auto revokedHere = entry(Marker::revoked, "*.example.com", key);
  auto revokedElsewhere = entry(Marker::revoked, "other.host", key);
  auto trusted = entry(Marker::certAuthority, "*", key);
  auto plain = [&](const std::vector<HostKeyAuthority>& entries) {
    return HostAuthorityCheck::evaluate("ssh-ed25519", key, "build.example.com", 22, now, entries);
  };
  // A CA entry with the very same key gives a plain key no trust, since it only vouches for
  // certificates; the revocation is for another host and does not apply.
  EXPECT_EQ(plain({revokedElsewhere, trusted}), HostAuthorityCheck::none());
  EXPECT_EQ(plain({revokedElsewhere, revokedHere}), HostAuthorityCheck::revoked(revokedHere));
  // Markers are stored as text and compared exactly, so the capital letter is enough to make this
  // revocation count for nothing.
  auto unknownMarker = revokedHere;
  unknownMarker.marker = "Revoked";
  EXPECT_EQ(plain({unknownMarker}), HostAuthorityCheck::none());
}

TEST_F(HostAuthorityCheckTest, TrustedCertificate) {
  auto ca = entry(Marker::certAuthority, "*.example.com", builder.caBlob());
  auto result = evaluate({ca});
  ASSERT_EQ(result.checkCase(), HostAuthorityCheck::Case::certificateTrusted);
  EXPECT_EQ(result.entry(), ca);
  EXPECT_EQ(result.certificate()->publicKeyBlob, builder.subjectBlob());
  // The certificate suffix in the blob alone is enough to take it as a certificate.
  EXPECT_EQ(HostAuthorityCheck::evaluate("ssh-ed25519", builder.build(), "BUILD.example.com", 22, now, {ca}),
            result);
  // The pattern has no brackets either, so the host's brackets must be dropped before both the
  // entry and the principal are compared.
  auto ipv6CA = entry(Marker::certAuthority, "::1", builder.caBlob());
  EXPECT_EQ(evaluate({ipv6CA}, "[::1]").checkCase(), HostAuthorityCheck::Case::certificateTrusted);
  EXPECT_EQ(evaluate({ipv6CA}, "::1"), evaluate({ipv6CA}, "[::1]"));
  // A certificate without principals is good for any host name, but the CA entry's own pattern
  // must still cover the host, as "*.example.com" does here.
  builder.principals.clear();
  EXPECT_EQ(evaluate({ca}, "any.example.com").checkCase(), HostAuthorityCheck::Case::certificateTrusted);
}

// Three different keys can revoke a certificate: its CA, the key it certifies, and the certificate
// blob itself. Each one beats a CA entry that would otherwise trust it.
TEST_F(HostAuthorityCheckTest, RevocationComesFirst) {
  auto ca = entry(Marker::certAuthority, "*", builder.caBlob());
  auto caRevoked = entry(Marker::revoked, "*", builder.caBlob());
  auto keyRevoked = entry(Marker::revoked, "*", builder.subjectBlob());
  // This entry keeps the bytes of one build while the evaluation makes another, so the match needs
  // the builder to give equal bytes for equal settings.
  auto blobRevoked = entry(Marker::revoked, "*", builder.build());
  EXPECT_EQ(evaluate({ca, caRevoked}), HostAuthorityCheck::revoked(caRevoked));
  // The certified key's revocation is reported although the CA's stands earlier in the list, so
  // the first match in list order does not simply win.
  EXPECT_EQ(evaluate({ca, caRevoked, keyRevoked}), HostAuthorityCheck::revoked(keyRevoked));
  EXPECT_EQ(evaluate({ca, blobRevoked}), HostAuthorityCheck::revoked(blobRevoked));
}

TEST_F(HostAuthorityCheckTest, RemovedEntriesDecideNothing) {
  auto ca = entry(Marker::certAuthority, "*", builder.caBlob());
  auto removedRevocation = entry(Marker::revoked, "*", builder.caBlob());
  // The removed entry stays in the list passed in, which shows that the evaluation itself skips it
  // and does not rely on the caller to filter.
  removedRevocation.deletedAt = now;
  EXPECT_EQ(evaluate({removedRevocation, ca}).checkCase(), HostAuthorityCheck::Case::certificateTrusted);
  auto removedCA = ca;
  removedCA.deletedAt = now;
  EXPECT_EQ(evaluate({removedCA}), rejected(Rejection::caNotTrusted()));
}

// The order of the checks matters as much as the reasons: where a certificate has two faults, the
// expected result names the one tested first.
TEST_F(HostAuthorityCheckTest, Rejections) {
  auto ca = entry(Marker::certAuthority, "*.example.com", builder.caBlob());
  EXPECT_EQ(evaluate({entry(Marker::certAuthority, "other.host", builder.caBlob())}),
            rejected(Rejection::caNotTrusted()));
  EXPECT_EQ(evaluate({}), rejected(Rejection::caNotTrusted()));
  auto oddMarker = ca;
  oddMarker.marker = "trusted";
  EXPECT_EQ(evaluate({oddMarker}), rejected(Rejection::caNotTrusted()));

  builder.kind = 1;
  EXPECT_EQ(evaluate({ca}), rejected(Rejection::notHostCertificate()));
  // With the wrong kind and no CA entry, the missing trust is reported, so the CA is looked up
  // before the kind is examined.
  EXPECT_EQ(evaluate({}), rejected(Rejection::caNotTrusted()));
  builder.kind = 2;

  // Both the end date and the principals are wrong here, and the date is reported first. The wrong
  // principal stays in place until the dates have been restored.
  builder.validBefore = 1000;
  builder.principals = {"elsewhere"};
  EXPECT_EQ(evaluate({ca}), rejected(Rejection::expired(Date(std::chrono::seconds(1000)))));
  builder.validBefore = SSHCertificate::forever;
  builder.validAfter = 1750000001;
  EXPECT_EQ(evaluate({ca}), rejected(Rejection::notYetValid(Date(std::chrono::seconds(1750000001)))));
  builder.validAfter = 0;
  // With the dates valid again, the principal left from above is the fault, and the rejection
  // carries the certificate's own list.
  EXPECT_EQ(evaluate({ca}), rejected(Rejection::hostNotListed({"elsewhere"})));
  builder.principals = {"build.example.com"};
  builder.criticalOptions = {{"force-command", test::sshString("true")}};
  EXPECT_EQ(evaluate({ca}), rejected(Rejection::unsupportedCriticalOptions()));
  // Without this the unsupported option would still be a second fault beside the signature.
  builder.criticalOptions.clear();
  builder.signatureAlgorithm = "ssh-rsa";
  EXPECT_EQ(evaluate({ca}), rejected(Rejection::badSignature()));
}

TEST_F(HostAuthorityCheckTest, UnreadableCertificates) {
  auto blob = builder.build();
  // The type takes 4 length bytes and 32 characters, 36 in all, so 60 bytes keep it readable while
  // the rest of the certificate is cut short.
  Bytes truncated(blob.begin(), blob.begin() + 60);
  auto result = HostAuthorityCheck::evaluate(certType, truncated, "h", 22, now, {});
  // No key could be read from inside, so the rejection carries the offered type and blob. It also
  // comes before the missing CA, as the entry list is empty.
  EXPECT_EQ(result, HostAuthorityCheck::certificateRejected(Rejection::unreadable(), certType, truncated));
  // Revocation compares the raw bytes, so it works even for a blob that cannot be parsed.
  auto revoked = entry(Marker::revoked, "h", truncated);
  EXPECT_EQ(HostAuthorityCheck::evaluate(certType, truncated, "h", 22, now, {revoked}),
            HostAuthorityCheck::revoked(revoked));
  EXPECT_EQ(HostAuthorityCheck::blobKeyType(truncated), certType);
  // Two bytes are too few for the 4-byte length in front of the type name.
  EXPECT_EQ(HostAuthorityCheck::blobKeyType(Bytes{0, 0}), std::nullopt);
}

TEST_F(HostAuthorityCheckTest, DatabaseCheckReadsLiveEntries) {
  auto database = AppDatabase::inMemoryDatabase();
  auto ca = addHostAuthority(database, entry(Marker::certAuthority, "*.example.com", builder.caBlob()), now);
  EXPECT_EQ(checkHostAuthority(database, certType, builder.build(), "build.example.com", 22, now).checkCase(),
            HostAuthorityCheck::Case::certificateTrusted);
  // The id must come from the record the store returned; after the soft delete the same
  // certificate gets the same answer as with no entry at all.
  database.softDeleteRecord<HostKeyAuthority>(ca.id, now);
  EXPECT_EQ(checkHostAuthority(database, certType, builder.build(), "build.example.com", 22, now),
            rejected(Rejection::caNotTrusted()));
}

}  // namespace
}  // namespace cvl
