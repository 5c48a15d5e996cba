/*
 * Compares SSHCertificate and HostAuthorityCheck with ssh-keygen, which makes the keys, signs the
 * certificates and lists their contents. A fixture runs the tool in a temporary directory; tests
 * create a CA and a subject key, sign the one with the other and parse the resulting line. The
 * field test holds the parsed values against the text of "ssh-keygen -L", which a small parser
 * turns into maps. The others cover validity windows, principals and the decision about a
 * presented host certificate.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Trust/HostAuthorityCheck.h"
#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// What "ssh-keygen -L" prints of one certificate.
struct Listing {
  // Lines of the form "Name: value", with "(none)" stored as an empty string.
  std::map<std::string, std::string> fields;
  // The deeper indented entries, filed under the heading they follow.
  std::map<std::string, std::vector<std::string>> lists;
};

// Sorts lines by indentation. "        Serial: 1000" becomes the field Serial, while "
// alice" under Principals becomes an entry of that list. The name of the last heading is carried
// from line to line for this purpose.
Listing listing(const std::string& text) {
  Listing result;
  std::istringstream lines(text);
  std::string line;
  std::string list;
  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    auto content = line.substr(start);
    // Headings are indented less than 16 columns and entries at least that much. This has to come
    // before the search for a colon, as an entry may contain ": " itself.
    if (start >= 16) {
      result.lists[list].push_back(content);
      continue;
    }
    auto colon = content.find(": ");
    if (colon == std::string::npos) {
      // A heading with nothing after its colon, such as the file name line at the top; the last
      // character, the colon, is dropped.
      list = content.substr(0, content.size() - 1);
      continue;
    }
    list = content.substr(0, colon);
    auto value = content.substr(colon + 2);
    if (value == "(none)") value.clear();
    result.fields[list] = value;
    // The bare index creates the list, so a section without entries is present and empty.
    result.lists[list];
  }
  return result;
}

// Written as the listing shows it: "force-command uptime -p" for an option with a value, the bare
// name for a flag.
std::string optionText(const SSHCertificate::Option& option) {
  return option.value ? option.name + " " + *option.value : option.name;
}

struct KeyType {
  // Arguments for ssh-keygen that choose the kind and size of the key.
  std::vector<std::string> generate;
  std::string certificateType;
};

const std::vector<KeyType> subjectTypes{
    {{"-t", "ed25519"}, "ssh-ed25519-cert-v01@openssh.com"},
    {{"-t", "ecdsa", "-b", "256"}, "ecdsa-sha2-nistp256-cert-v01@openssh.com"},
    {{"-t", "ecdsa", "-b", "384"}, "ecdsa-sha2-nistp384-cert-v01@openssh.com"},
    {{"-t", "ecdsa", "-b", "521"}, "ecdsa-sha2-nistp521-cert-v01@openssh.com"},
    {{"-t", "rsa", "-b", "2048"}, "ssh-rsa-cert-v01@openssh.com"},
};

struct Authority {
  std::vector<std::string> generate;
  // The signature algorithm asked of ssh-keygen (-t), empty for the key's own.
  std::string signatureAlgorithm;
  // Whether hasValidCASignature is expected to accept what this authority signs.
  bool verifies;
};

const std::vector<Authority> authorities{
    {{"-t", "ed25519"}, "", true},
    {{"-t", "ecdsa", "-b", "256"}, "", true},
    {{"-t", "ecdsa", "-b", "384"}, "", true},
    {{"-t", "ecdsa", "-b", "521"}, "", true},
    {{"-t", "rsa", "-b", "2048"}, "rsa-sha2-256", true},
    {{"-t", "rsa", "-b", "2048"}, "rsa-sha2-512", true},
    // SHA-1 signatures are refused even though they are sound.
    {{"-t", "rsa", "-b", "2048"}, "ssh-rsa", false},
};

class SSHCertificateKeygen : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running at all. Each test gets a new fixture object,
  // and with it a new directory.
  void SetUp() override {
    if (runCommand({"sh", "-c", "command -v ssh-keygen"}).exitCode != 0)
      GTEST_SKIP() << missingPackage("openssh-client", "ssh-keygen is missing");
  }

  std::string keygen(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ssh-keygen");
    ChildProcess::Options options;
    // ssh-keygen reads the -V times and prints the validity in local time, so the fixed dates and
    // epoch values below hold only with the zone pinned.
    options.environment["TZ"] = "UTC";
    auto result = runCommand(arguments, {}, options);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    return result.standardOutput;
  }

  // Returns the path of the private key; the public half lies beside it with ".pub" added. A name
  // should be used once per test, since ssh-keygen asks before it overwrites a key.
  std::filesystem::path newKey(const std::string& name, const std::vector<std::string>& type) {
    auto path = directory / name;
    std::vector<std::string> arguments{"-q", "-N", "", "-f", path.string()};
    arguments.insert(arguments.end(), type.begin(), type.end());
    keygen(arguments);
    return path;
  }

  // Signs `key`.pub with `ca` and returns the certificate line.
  std::string sign(const std::filesystem::path& ca, const std::filesystem::path& key,
                   std::vector<std::string> options) {
    std::vector<std::string> arguments{"-q", "-s", ca.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(key.string() + ".pub");
    keygen(arguments);
    // The file name depends on the key alone, so signing the same key again replaces the
    // certificate file. Callers work from the returned text, which stays valid.
    return readTextFile(key.string() + "-cert.pub");
  }

  TemporaryDirectory directory{"cvl-certs"};
};

TEST_F(SSHCertificateKeygen, FieldsMatchTheListing) {
  for (std::size_t i = 0; i < authorities.size(); ++i) {
    const auto& authority = authorities[i];
    // There are more authorities than subject types, so the index wraps: authority 5 signs a key
    // of type 0 again.
    const auto& subject = subjectTypes[i % subjectTypes.size()];
    auto ca = newKey("ca" + std::to_string(i), authority.generate);
    auto key = newKey("key" + std::to_string(i), subject.generate);
    // Odd rounds make host certificates and even ones user certificates, whose options differ.
    bool host = i % 2 == 1;
    std::vector<std::string> options{"-I", "key id " + std::to_string(i),  "-z", std::to_string(1000 + i),
                                     "-V", "20300101000000:20300201000000"};
    if (!authority.signatureAlgorithm.empty())
      options.insert(options.end(), {"-t", authority.signatureAlgorithm});
    if (host) {
      options.insert(options.end(), {"-h", "-n", "build.example.com,*.example.org"});
    } else {
      options.insert(options.end(), {"-n", "alice,bob", "-O", "force-command=uptime -p", "-O",
                                     "source-address=10.0.0.0/8", "-O", "no-pty"});
    }
    auto line = sign(ca, key, options);
    SCOPED_TRACE(line.substr(0, 60));
    auto certificate = SSHCertificate::parse(line);
    auto listed = listing(keygen({"-L", "-f", key.string() + "-cert.pub"}));

    EXPECT_EQ(listed.fields["Type"], subject.certificateType + (host ? " host" : " user") + " certificate");
    EXPECT_EQ(certificate.certificateType, subject.certificateType);
    EXPECT_EQ(certificate.kind(), host ? SSHCertificate::Kind::host : SSHCertificate::Kind::user);
    // The listing puts its own short key type before the fingerprint, so the end of the field is
    // compared and not the whole.
    EXPECT_TRUE(listed.fields["Public key"].ends_with(" " + certificate.publicKeyFingerprint()));
    EXPECT_TRUE(listed.fields["Signing CA"].ends_with(" " + certificate.caFingerprint() + " (using " +
                                                      *certificate.signatureAlgorithm() + ")"));
    EXPECT_EQ(listed.fields["Key ID"], "\"" + certificate.keyID + "\"");
    EXPECT_EQ(listed.fields["Serial"], std::to_string(certificate.serial));
    EXPECT_EQ(certificate.serial, 1000 + i);
    EXPECT_EQ(listed.fields["Valid"], "from 2030-01-01T00:00:00 to 2030-02-01T00:00:00");
    // Midnight UTC of 1 January 2030; the end is 31 days later, 1893456000 + 31 * 86400 =
    // 1896134400.
    EXPECT_EQ(certificate.validAfter, 1893456000u);
    EXPECT_EQ(certificate.validBefore, 1896134400u);
    EXPECT_EQ(listed.lists["Principals"], certificate.principals);
    std::vector<std::string> critical, extensions;
    for (const auto& option : certificate.criticalOptions) critical.push_back(optionText(option));
    for (const auto& option : certificate.extensions) extensions.push_back(optionText(option));
    EXPECT_EQ(listed.lists["Critical Options"], critical);
    EXPECT_EQ(listed.lists["Extensions"], extensions);

    auto publicKey = readTextFile(key.string() + ".pub");
    EXPECT_TRUE(certificate.matchesPublicKey(publicKey));
    auto caLine = readTextFile(ca.string() + ".pub");
    // Cuts out the base64 between the first and the last space. In "ssh-ed25519 AAAA me@pc" these
    // are at 11 and 16, giving 16 - 11 - 1 = 4 characters. A comment containing spaces would break
    // this.
    EXPECT_EQ(certificate.caKeyBlob,
              *base64Decode(caLine.substr(caLine.find(' ') + 1, caLine.rfind(' ') - caLine.find(' ') - 1)));
    EXPECT_EQ(certificate.line() + "\n", line);

    EXPECT_EQ(certificate.hasValidCASignature(), authority.verifies);
    // One flipped byte of the signature, or of what it covers, fails for every algorithm.
    auto flippedSignature = certificate.blob;
    // The signature is the last field of a certificate, so a byte near the end of the blob lies
    // within it.
    flippedSignature[flippedSignature.size() - 3] ^= 0x10;
    EXPECT_FALSE(SSHCertificate::parseBlob(flippedSignature, "").hasValidCASignature());
    auto flippedData = certificate.blob;
    flippedData[certificate.signedData.size() / 2] ^= 0x01;
    // The altered bytes are put into a copy of the parsed certificate instead of being parsed
    // again, as a flipped length or type could fail in the parser before any signature was
    // checked.
    auto changed = certificate;
    changed.signedData =
        Bytes(flippedData.begin(),
              flippedData.begin() + static_cast<std::ptrdiff_t>(certificate.signedData.size()));
    EXPECT_FALSE(changed.hasValidCASignature());
  }
}

TEST_F(SSHCertificateKeygen, ValidityWindowsAndPrincipals) {
  auto ca = newKey("ca", {"-t", "ed25519"});
  auto key = newKey("key", {"-t", "ed25519"});
  auto now = std::chrono::system_clock::now();
  auto always = SSHCertificate::parse(sign(ca, key, {"-I", "a", "-V", "always:forever"}));
  EXPECT_EQ(always.validAfter, 0u);
  EXPECT_EQ(always.validBefore, SSHCertificate::forever);
  EXPECT_EQ(always.validity(now), SSHCertificate::Validity::valid());
  // A certificate that names no principal is refused for any user, even inside its validity
  // window.
  EXPECT_EQ(always.userCertificateProblem("anyone", std::nullopt, now),
            UserCertificateProblem::noPrincipals());

  // The window reaches one hour to either side of the signing time, so a shift of two hours lands
  // clearly outside it and a slow run does not matter.
  auto recent = SSHCertificate::parse(sign(ca, key, {"-I", "b", "-n", "deploy", "-V", "-1h:+1h"}));
  EXPECT_EQ(recent.validity(now), SSHCertificate::Validity::valid());
  EXPECT_EQ(recent.validity(now + std::chrono::hours(2)).validityCase,
            SSHCertificate::Validity::Case::expired);
  EXPECT_EQ(recent.validity(now - std::chrono::hours(2)).validityCase,
            SSHCertificate::Validity::Case::notYetValid);
  // The right principal together with the key's own public line leaves no problem to report.
  EXPECT_EQ(recent.userCertificateProblem("deploy", readTextFile(key.string() + ".pub"), now), std::nullopt);
  EXPECT_EQ(recent.userCertificateProblem("root", std::nullopt, now),
            UserCertificateProblem::principalMismatch("root", {"deploy"}));
}

TEST_F(SSHCertificateKeygen, HostCertificateTrustedByItsAuthority) {
  auto ca = newKey("ca", {"-t", "ecdsa", "-b", "384"});
  auto key = newKey("host", {"-t", "ed25519"});
  auto certificate = SSHCertificate::parse(sign(ca, key, {"-h", "-I", "host", "-n", "*.example.com"}));
  auto authority =
      HostKeyAuthority::parse("@cert-authority *.example.com " + readTextFile(ca.string() + ".pub"),
                              HostKeyAuthority::Marker::certAuthority, std::nullopt);
  auto now = std::chrono::system_clock::now();
  // The capitals in the host name must not matter, neither to the authority's pattern nor to the
  // certificate's principal.
  auto check = HostAuthorityCheck::evaluate(certificate.certificateType, certificate.blob,
                                            "Build.Example.com", 22, now, {authority});
  // The check receives only the blob, which carries no comment, whereas the parsed line may have
  // one; without this the two would differ.
  auto presented = certificate;
  presented.comment = "";
  EXPECT_EQ(check, HostAuthorityCheck::certificateTrusted(authority, presented));
  // No authority pattern covers this name, so the CA counts as not trusted for it. The rejection
  // carries the plain key behind the certificate, of type "ssh-ed25519".
  auto elsewhere = HostAuthorityCheck::evaluate(certificate.certificateType, certificate.blob,
                                                "build.example.net", 22, now, {authority});
  EXPECT_EQ(elsewhere, HostAuthorityCheck::certificateRejected(HostCertificateRejection::caNotTrusted(),
                                                               "ssh-ed25519", certificate.publicKeyBlob));

  // As OpenSSH's client does, a host certificate with critical options earns no trust.
  auto critical = SSHCertificate::parse(sign(ca, key, {"-h", "-I", "host", "-O", "critical:foo=bar"}));
  EXPECT_EQ(critical.criticalOptions, (std::vector<SSHCertificate::Option>{{"foo", "bar"}}));
  // The CA and the host name fit the authority this time, so the rejection names the critical
  // option and not the CA.
  EXPECT_EQ(HostAuthorityCheck::evaluate(critical.certificateType, critical.blob, "build.example.com", 22,
                                         now, {authority}),
            HostAuthorityCheck::certificateRejected(HostCertificateRejection::unsupportedCriticalOptions(),
                                                    "ssh-ed25519", critical.publicKeyBlob));
}

}  // namespace
}  // namespace cvl
