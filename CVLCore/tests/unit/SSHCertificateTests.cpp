/*
 * Checks how OpenSSH certificates are parsed, how their dates, principals and CA signature are
 * judged, and how the resulting problems are worded. Most tests set fields on a
 * CertificateBuilder, build a blob or a text line, and compare the parsed certificate with what
 * went in. Refused input goes through parseError or blobError, which turn a thrown
 * SSHCertificateError into a value that can be compared. Several tests then edit the fields of a
 * parsed certificate, which works because the later checks read those fields and not the raw blob.
 */
#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Trust/CertificateReader.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLCore/tests/unit/CertificateBuilder.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"

namespace cvl {
namespace {

using test::CertificateBuilder;

// Runs body and hands back a copy of the SSHCertificateError it throws, or nullopt when it returns
// normally. Other exception types pass through and fail the running test. Comparing the result
// directly with an error also fails on nullopt, so input that is accepted by mistake shows up as
// an ordinary mismatch.
template <class Body>
std::optional<SSHCertificateError> thrownBy(Body body) {
  try {
    body();
    return std::nullopt;
  } catch (const SSHCertificateError& error) {
    return error;
  }
}

std::optional<SSHCertificateError> parseError(std::string_view line) {
  return thrownBy([&] { SSHCertificate::parse(line); });
}

// Enters below the text layer, so the error comes from the blob itself and not from line splitting
// or base64.
std::optional<SSHCertificateError> blobError(ByteView blob) {
  return thrownBy([&] { SSHCertificate::parseBlob(blob, ""); });
}

// Counts from the Unix epoch; a negative value gives a date before it, which the validity tests
// use.
Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

TEST(SSHCertificate, ParsesEveryField) {
  CertificateBuilder builder;
  builder.kind = 1;
  builder.principals = {"alice", "bob"};
  builder.validAfter = 100;
  builder.validBefore = 200;
  builder.criticalOptions = {{"force-command", test::sshString("ls")}};
  builder.extensions = {{"permit-pty", {}}};
  auto blob = builder.build();
  // A single line end after the comment is accepted and does not become part of the comment.
  auto certificate = SSHCertificate::parse(builder.line("my cert") + "\n");
  EXPECT_EQ(certificate.certificateType, "ssh-ed25519-cert-v01@openssh.com");
  EXPECT_EQ(certificate.keyAlgorithm, "ssh-ed25519");
  EXPECT_EQ(certificate.publicKeyBlob, builder.subjectBlob());
  EXPECT_EQ(certificate.nonce, builder.nonce);
  EXPECT_EQ(certificate.serial, 42u);
  EXPECT_EQ(certificate.kind(), SSHCertificate::Kind::user);
  EXPECT_EQ(certificate.keyID, "test certificate");
  EXPECT_EQ(certificate.principals, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(certificate.validAfter, 100u);
  EXPECT_EQ(certificate.validBefore, 200u);
  // The value bytes hold an SSH string of their own, so its 4-byte length is removed and "ls"
  // remains. An option without value bytes, such as permit-pty, gives nullopt and not an empty
  // text.
  EXPECT_EQ(certificate.criticalOptions, (std::vector<SSHCertificate::Option>{{"force-command", "ls"}}));
  EXPECT_EQ(certificate.extensions, (std::vector<SSHCertificate::Option>{{"permit-pty", std::nullopt}}));
  EXPECT_EQ(certificate.caKeyBlob, builder.caBlob());
  EXPECT_EQ(certificate.caKeyAlgorithm(), "ssh-ed25519");
  EXPECT_EQ(certificate.signatureAlgorithm(), "ssh-ed25519");
  EXPECT_EQ(certificate.blob, blob);
  // The signature covers the bytes as sent, so signedData has to be an exact prefix of the blob.
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(certificate.signedData.size())),
            certificate.signedData);
  // After signedData come a 4-byte length and signatureBlob, with nothing left over.
  EXPECT_EQ(certificate.signedData.size() + 4 + certificate.signatureBlob.size(), blob.size());
  EXPECT_EQ(certificate.comment, "my cert");
  EXPECT_TRUE(certificate.hasValidCASignature());
  EXPECT_EQ(certificate.publicKeyFingerprint(), sha256Fingerprint(builder.subjectBlob()));
  // "SHA256:" takes 7 characters and a 32-byte digest takes 43 in base64 without padding, which
  // makes 50.
  EXPECT_EQ(certificate.caFingerprint().size(), 50u);
}

TEST(SSHCertificate, LineSplittingAndCanonicalLine) {
  CertificateBuilder builder;
  // This text and the lines parsed below come from separate build() calls, so the comparisons need
  // build() to return the same bytes while the fields stay unchanged.
  auto base = builder.type + " " + base64Encode(builder.build());
  EXPECT_EQ(SSHCertificate::parse(base).comment, "");
  auto spaced = SSHCertificate::parse(builder.type + "   " + base64Encode(builder.build()) + "   two  words");
  // Three spaces follow the base64: the first is the separator, the other two belong to the
  // comment.
  EXPECT_EQ(spaced.comment, "  two  words");
  EXPECT_EQ(spaced.line(), base + "   two  words");
  // CR and LF each become a space, which keeps the output on one line. A comment of just "\n"
  // therefore ends up as the separator plus one space.
  spaced.comment = "a\rb\nc";
  EXPECT_EQ(spaced.line(), base + " a b c");
  spaced.comment = "\n";
  EXPECT_EQ(spaced.line(), base + "  ");
  // An empty comment drops the separator too, so no trailing space is written.
  spaced.comment = "";
  EXPECT_EQ(spaced.line(), base);
}

TEST(SSHCertificate, LineFailures) {
  CertificateBuilder builder;
  auto blob64 = base64Encode(builder.build());
  using Case = SSHCertificateError::Case;
  struct Test {
    std::string line;
    Case expected;
    std::string reason;
  };
  // Only a space ends the type word, so the tab row does not even count as a certificate. More
  // text after a line break, a U+2028 separator and an overlong line share one reason. The last
  // row has a known type and a good blob that disagree, which can only be noticed once the blob is
  // decoded.
  for (const auto& test : std::vector<Test>{
           {builder.type + "\t" + blob64, Case::notACertificate, ""},
           {"ssh-ed25519 " + blob64, Case::notACertificate, ""},
           {builder.type, Case::notACertificate, ""},
           {builder.type + " " + blob64 + "\ncomment", Case::invalidFormat, "not a single certificate line"},
           {builder.type + " " + blob64 + " a\u2028b", Case::invalidFormat, "not a single certificate line"},
           {builder.type + " " + std::string(32768, 'A'), Case::invalidFormat,
            "not a single certificate line"},
           {builder.type + " " + blob64.substr(1), Case::invalidFormat, "invalid base64"},
           {"rsa-sha2-256-cert-v01@openssh.com " + blob64, Case::invalidFormat,
            "type does not match the blob"},
       }) {
    auto error = parseError(test.line);
    // One row is more than 32768 characters long, so failure messages show just the first 60.
    ASSERT_TRUE(error) << test.line.substr(0, 60);
    EXPECT_EQ(error->errorCase(), test.expected) << test.line.substr(0, 60);
    EXPECT_EQ(error->detail(), test.reason);
  }
}

TEST(SSHCertificate, BlobLimitsAndStructure) {
  CertificateBuilder builder;
  // Accepted input gives "parsed", which matches none of the expected reasons and so fails the
  // comparison with a readable message.
  auto reason = [](ByteView blob) {
    auto error = blobError(blob);
    return error ? error->detail() : std::string("parsed");
  };
  EXPECT_EQ(reason(Bytes{}), "size out of range");
  EXPECT_EQ(reason(Bytes(16385, 0)), "size out of range");
  auto blob = builder.build();
  auto trailing = blob;
  trailing.push_back(0);
  EXPECT_EQ(reason(trailing), "trailing data");
  // The signature is the last field, so everything before it still reads well and only the final
  // read runs short.
  EXPECT_EQ(reason(Bytes(blob.begin(), blob.end() - 1)), "truncated");

  // A certificate type that is not handled is reported by its name, while a plain key type counts
  // as no certificate at all.
  builder.type = "ssh-dss-cert-v01@openssh.com";
  auto unsupported = blobError(builder.build());
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(*unsupported, SSHCertificateError::unsupportedType("ssh-dss-cert-v01@openssh.com"));
  builder.type = "ssh-ed25519";
  EXPECT_EQ(blobError(builder.build()), SSHCertificateError::notACertificate());

  // The type name is the first field and 0xff cannot occur in UTF-8, so the parse stops before it
  // looks for anything else.
  Bytes badText;
  test::putString(badText, Bytes{0xff, 0xfe});
  EXPECT_EQ(reason(badText), "invalid text");

  // Holds the type, a 32-byte nonce and a key one byte short of 32, then ends. The key length must
  // be checked as soon as the key is read, or the early end would be reported as "truncated"
  // instead.
  Bytes shortKey;
  test::putString(shortKey, std::string("ssh-ed25519-cert-v01@openssh.com"));
  test::putString(shortKey, Bytes(32, 1));
  test::putString(shortKey, Bytes(31, 1));
  EXPECT_EQ(reason(shortKey), "bad Ed25519 key");
}

TEST(SSHCertificate, KindsPrincipalLimitAndOptionValues) {
  CertificateBuilder builder;
  // An unknown kind number does not stop the parse; it only leaves kind() without a value.
  builder.kind = 3;
  EXPECT_EQ(SSHCertificate::parseBlob(builder.build(), "").kind(), std::nullopt);

  builder.principals.assign(256, "p");
  EXPECT_EQ(SSHCertificate::parseBlob(builder.build(), "").principals.size(), 256u);
  builder.principals.push_back("p");
  EXPECT_EQ(blobError(builder.build()), SSHCertificateError::invalidFormat("too many principals"));
  // With 257 principals still in place, the parses below would be refused before their options
  // could be compared.
  builder.principals.clear();

  auto stringThenByte = test::sshString("abc");
  stringThenByte.push_back(0x41);
  // A value is shown as text only if it is exactly one SSH string of valid UTF-8; otherwise all
  // its bytes are shown in hex, length included. "short" promises 9 bytes and has none, "longer"
  // has 0x41 left over after "abc" and gives 0000000361626341, and "binary" holds the lone byte
  // 0xff.
  builder.extensions = {{"empty", {}},
                        {"text", test::sshString("value")},
                        {"short", {0, 0, 0, 9}},
                        {"longer", stringThenByte},
                        {"binary", test::sshString("\xff")}};
  auto options = SSHCertificate::parseBlob(builder.build(), "").extensions;
  EXPECT_EQ(options, (std::vector<SSHCertificate::Option>{{"empty", std::nullopt},
                                                          {"text", "value"},
                                                          {"short", "00000009"},
                                                          {"longer", "0000000361626341"},
                                                          {"binary", "00000001ff"}}));
  // Repeated names are kept as separate entries, so 64 copies of "x" count as 64 options.
  builder.extensions.assign(64, {"x", {}});
  EXPECT_EQ(SSHCertificate::parseBlob(builder.build(), "").extensions.size(), 64u);
  builder.criticalOptions.assign(65, {"x", {}});
  EXPECT_EQ(blobError(builder.build()), SSHCertificateError::invalidFormat("too many options"));
}

TEST(SSHCertificate, FingerprintAndKeyMatch) {
  EXPECT_EQ(sha256Fingerprint(Bytes{}), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  CertificateBuilder builder;
  auto certificate = SSHCertificate::parseBlob(builder.build(), "");
  auto key64 = base64Encode(builder.subjectBlob());
  EXPECT_TRUE(certificate.matchesPublicKey("ssh-ed25519 " + key64 + " comment"));
  // The first word is not compared and extra spaces are skipped; the decoded key decides. The key
  // is taken from the second word, so base64 standing alone does not match.
  EXPECT_TRUE(certificate.matchesPublicKey("anything   " + key64));
  EXPECT_FALSE(certificate.matchesPublicKey(key64));
  EXPECT_FALSE(certificate.matchesPublicKey("ssh-ed25519 " + base64Encode(builder.caBlob())));
  // Base64 that cannot be decoded is a mismatch, not an exception.
  EXPECT_FALSE(certificate.matchesPublicKey("ssh-ed25519 !!!"));
}

TEST(SSHCertificate, BaseKeyAlgorithm) {
  // The hash named in an RSA certificate type belongs to the signature, so the key type is plain
  // "ssh-rsa". Security key types keep their "@openssh.com" ending.
  EXPECT_EQ(SSHCertificate::baseKeyAlgorithm("rsa-sha2-512-cert-v01@openssh.com"), "ssh-rsa");
  EXPECT_EQ(SSHCertificate::baseKeyAlgorithm("sk-ssh-ed25519-cert-v01@openssh.com"),
            "sk-ssh-ed25519@openssh.com");
  // Names are matched by exact case, and a type that is not a certificate type has no base
  // algorithm.
  EXPECT_EQ(SSHCertificate::baseKeyAlgorithm("SSH-ED25519-cert-v01@openssh.com"), std::nullopt);
  EXPECT_EQ(SSHCertificate::baseKeyAlgorithm("ssh-ed25519"), std::nullopt);
}

TEST(SSHCertificate, SignatureRefusals) {
  CertificateBuilder builder;
  builder.principals = {"host.example.com"};
  auto certificate = SSHCertificate::parseBlob(builder.build(), "");
  ASSERT_TRUE(certificate.hasValidCASignature());

  // Flipping one bit in signedData is enough, although the copy's blob is untouched, because the
  // signature is checked against signedData.
  auto changed = certificate;
  changed.signedData.back() ^= 1;
  EXPECT_FALSE(changed.hasValidCASignature());

  // The signature now names another algorithm than the Ed25519 CA key. Such a certificate still
  // parses and is refused only when the signature is checked.
  builder.signatureAlgorithm = "ssh-rsa";
  EXPECT_FALSE(SSHCertificate::parseBlob(builder.build(), "").hasValidCASignature());

  auto securityKeyCA = certificate;
  securityKeyCA.caKeyBlob = test::sshString("sk-ssh-ed25519@openssh.com");
  appendBytes(securityKeyCA.caKeyBlob, test::sshString(std::string(32, 'k')));
  EXPECT_FALSE(securityKeyCA.hasValidCASignature());

  // Three bytes cannot hold even a 4-byte length, and the unreadable signature gives false instead
  // of an exception.
  auto garbled = certificate;
  garbled.signatureBlob = {0, 0, 0};
  EXPECT_FALSE(garbled.hasValidCASignature());
}

TEST(SSHCertificate, ECDSAScalarWidths) {
  // r and s are filled to the coordinate width; a wider value is refused.
  auto ca = ECPrivateKey::generate(EllipticCurve::p521);
  CertificateBuilder builder;
  auto certificate = SSHCertificate::parseBlob(builder.build(), "");
  certificate.caKeyBlob = test::sshString("ecdsa-sha2-nistp521");
  appendBytes(certificate.caKeyBlob, test::sshString("nistp256"));
  appendBytes(certificate.caKeyBlob, test::sshString(stringFromBytes(ca.publicKey().x963Representation())));
  // Signs the parsed signedData with the new CA and stores the result in SSH form. The raw
  // signature is r followed by s, 66 bytes each for P-521.
  auto sign = [&](bool widen) {
    auto raw = ca.sign(certificate.signedData);
    Bytes r(raw.begin(), raw.begin() + 66);
    Bytes s(raw.begin() + 66, raw.end());
    // The top byte of a 66-byte P-521 value carries a single bit, so r or s often starts with a
    // zero byte. Stripping it produces the short values that the check has to fill up again.
    auto trimmed = [](Bytes value) {
      while (!value.empty() && value.front() == 0) value.erase(value.begin());
      return value;
    };
    r = trimmed(r);
    // A full 66-byte r grows to 67 bytes and is too wide. A shorter r may still fit but is now a
    // different number, so the check fails either way.
    if (widen) r.insert(r.begin(), 1);
    Bytes halves;
    test::putString(halves, r);
    test::putString(halves, trimmed(s));
    certificate.signatureBlob = test::sshString("ecdsa-sha2-nistp521");
    test::putString(certificate.signatureBlob, halves);
  };
  sign(false);
  EXPECT_TRUE(certificate.hasValidCASignature());
  sign(true);
  EXPECT_FALSE(certificate.hasValidCASignature());
}

TEST(SSHCertificate, ValidityBounds) {
  SSHCertificate certificate;
  certificate.validAfter = 0;
  certificate.validBefore = SSHCertificate::forever;
  // A validAfter of 0 and a validBefore of forever leave both ends open, so even a time before the
  // epoch is valid and neither bound has a date to show.
  for (auto seconds : {std::int64_t{-100000}, std::int64_t{0}, std::int64_t{4000000000}}) {
    EXPECT_EQ(certificate.validity(at(seconds)), SSHCertificate::Validity::valid());
  }
  EXPECT_EQ(certificate.validAfterDate(), std::nullopt);
  EXPECT_EQ(certificate.validBeforeDate(), std::nullopt);

  certificate.validAfter = 1000;
  certificate.validBefore = 2000;
  // The start is included and the end is not: 1000 and 1999.999 are valid, 999 is too early and
  // 2000 has expired.
  EXPECT_EQ(certificate.validity(at(999)), SSHCertificate::Validity::notYetValid(at(1000)));
  EXPECT_EQ(certificate.validity(at(1000)), SSHCertificate::Validity::valid());
  EXPECT_EQ(certificate.validity(at(1999) + std::chrono::milliseconds(999)),
            SSHCertificate::Validity::valid());
  EXPECT_EQ(certificate.validity(at(2000)), SSHCertificate::Validity::expired(at(2000)));

  certificate.validAfter = 1;
  EXPECT_EQ(certificate.validity(at(-5)), SSHCertificate::Validity::notYetValid(at(1)));
  certificate.validAfter = 0;
  // A validBefore of 0 is a real bound and not an open end; even a time before the epoch counts as
  // expired.
  certificate.validBefore = 0;
  EXPECT_EQ(certificate.validity(at(-5)), SSHCertificate::Validity::expired(at(0)));

  // Bounds past the last Date come out as the last whole second a Date holds.
  certificate.validBefore = SSHCertificate::forever - 1;
  auto latest = std::chrono::floor<std::chrono::seconds>(Date::max());
  EXPECT_EQ(certificate.validBeforeDate(), Date(latest));
  EXPECT_EQ(certificate.validity(std::chrono::system_clock::now()), SSHCertificate::Validity::valid());
}

TEST(SSHCertificate, UserCertificateProblems) {
  CertificateBuilder builder;
  builder.kind = 1;
  builder.principals = {"Alice", "bob"};
  builder.validAfter = 1000;
  builder.validBefore = 2000;
  auto user = SSHCertificate::parseBlob(builder.build(), "");
  auto ownLine = "ssh-ed25519 " + base64Encode(builder.subjectBlob());
  auto otherLine = "ssh-ed25519 " + base64Encode(builder.caBlob());
  EXPECT_EQ(user.userCertificateProblem("bob", ownLine, at(1500)), std::nullopt);
  // Without a key line the key check is skipped. Principals are compared by exact case, so "alice"
  // does not match "Alice", and the problem carries the allowed names for its message.
  EXPECT_EQ(user.userCertificateProblem("alice", std::nullopt, at(1500)),
            UserCertificateProblem::principalMismatch("alice", {"Alice", "bob"}));
  // The certificate is also out of date here, so this fixes the order: a wrong key is reported
  // before an expired date.
  EXPECT_EQ(user.userCertificateProblem("bob", otherLine, at(5000)), UserCertificateProblem::keyMismatch());
  // A line with no key in it counts as a mismatch, unlike nullopt, which asks for no key check.
  EXPECT_EQ(user.userCertificateProblem("bob", std::string("ssh-ed25519"), at(1500)),
            UserCertificateProblem::keyMismatch());
  EXPECT_EQ(user.userCertificateProblem("bob", ownLine, at(5000)), UserCertificateProblem::expired(at(2000)));
  EXPECT_EQ(user.userCertificateProblem("bob", ownLine, at(10)),
            UserCertificateProblem::notYetValid(at(1000)));
  user.principals.clear();
  EXPECT_EQ(user.userCertificateProblem("bob", ownLine, at(1500)), UserCertificateProblem::noPrincipals());
  // The principals are empty, the key is wrong and the date has passed, yet the kind is reported,
  // so it has to be checked first.
  user.rawKind = 2;
  EXPECT_EQ(user.userCertificateProblem("bob", otherLine, at(5000)),
            UserCertificateProblem::notUserCertificate());
}

TEST(UserCertificateProblem, Sentences) {
  // sentence() leaves date formatting to its caller. Printing plain seconds keeps the expected
  // texts independent of locale and time zone.
  auto seconds = [](Date date) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
  };
  struct Test {
    UserCertificateProblem problem;
    std::string expected;
  };
  for (const auto& test : std::vector<Test>{
           {UserCertificateProblem::expired(at(2000)), "The certificate expired on 2000."},
           {UserCertificateProblem::notYetValid(at(1000)), "The certificate is not valid before 1000."},
           {UserCertificateProblem::principalMismatch("alice", {"Alice", "bob"}),
            "The certificate is not valid for the user \"alice\" (it allows: Alice, bob)."},
           {UserCertificateProblem::noPrincipals(),
            "The certificate lists no users (principals); servers refuse it."},
           {UserCertificateProblem::notUserCertificate(),
            "This is a host certificate, not a user certificate."},
           {UserCertificateProblem::keyMismatch(), "The certificate was issued for another key."},
           {UserCertificateProblem::refusedByServer(),
            "The server refused the certificate: its CA is not trusted there (TrustedUserCAKeys), or the "
            "certificate was revoked."},
           {UserCertificateProblem::unreadable(), "The certificate could not be read."},
       }) {
    EXPECT_EQ(test.problem.sentence(seconds), test.expected);
  }
}

TEST(CertificateReader, ReadsAndTruncation) {
  Bytes data;
  test::putUInt32(data, 7);
  test::putString(data, std::string("abc"));
  test::putUInt64(data, 0x0102030405060708);
  auto reader = CertificateReader::make(data);
  EXPECT_EQ(reader.readUInt32(), 7u);
  EXPECT_EQ(reader.readText(), "abc");
  EXPECT_EQ(reader.readUInt64(), 0x0102030405060708u);
  EXPECT_TRUE(reader.atEnd());
  // All bytes are used up, so a further read has to throw and not return a made-up number.
  EXPECT_THROW(reader.readUInt32(), SSHCertificateError);
  auto overlong = CertificateReader::make(Bytes{0xff, 0xff, 0xff, 0xff, 1});
  EXPECT_EQ(blobError(Bytes{}), SSHCertificateError::invalidFormat("size out of range"));
  // The length claims 4294967295 bytes while one follows, so it must be compared with what is left
  // before anything is read.
  EXPECT_EQ(thrownBy([&] { overlong.readString(); }), SSHCertificateError::invalidFormat("truncated"));
}

}  // namespace
}  // namespace cvl
