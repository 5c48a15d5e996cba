/*
 * Reads an OpenSSH certificate from a text line or a binary blob and answers simple questions
 * about the result. parse checks the line and decodes its base64, then parseBlob walks the blob
 * with one CertificateReader, so the reads must stay in wire order. The type name picks a table
 * row that gives the plain key algorithm and the layout of the key fields. Principals and options
 * are lists inside a field and get readers of their own. The signature is stored here, not
 * verified; signedData is set aside for that check.
 */
#include "CVLCore/Trust/SSHCertificate.h"

#include <algorithm>
#include <array>
#include <utility>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/TextFields.h"
#include "CVLCore/Trust/CertificateReader.h"
#include "CVLCore/Trust/HostPattern.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

namespace {

// The key fields that follow the nonce, each an SSH string.
enum class KeyLayout { ed25519, rsa, ecdsa, securityKeyEd25519, securityKeyECDSA };

struct CertificateType {
  std::string_view type;
  std::string_view keyAlgorithm;
  KeyLayout layout;
};

// The lookup is exact and case-sensitive. The two rsa-sha2 names map to ssh-rsa because they
// differ in the signature hash, while the key itself has the same form.
constexpr std::array<CertificateType, 9> certificateTypes{{
    {"ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519", KeyLayout::ed25519},
    {"ssh-rsa-cert-v01@openssh.com", "ssh-rsa", KeyLayout::rsa},
    {"rsa-sha2-256-cert-v01@openssh.com", "ssh-rsa", KeyLayout::rsa},
    {"rsa-sha2-512-cert-v01@openssh.com", "ssh-rsa", KeyLayout::rsa},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256", KeyLayout::ecdsa},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp384", KeyLayout::ecdsa},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-sha2-nistp521", KeyLayout::ecdsa},
    {"sk-ssh-ed25519-cert-v01@openssh.com", "sk-ssh-ed25519@openssh.com", KeyLayout::securityKeyEd25519},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", "sk-ecdsa-sha2-nistp256@openssh.com",
     KeyLayout::securityKeyECDSA},
}};

const CertificateType* certificateTypeNamed(std::string_view type) {
  auto found = std::find_if(certificateTypes.begin(), certificateTypes.end(),
                            [&](const CertificateType& entry) { return entry.type == type; });
  return found == certificateTypes.end() ? nullptr : &*found;
}

// Moves the reader past the key fields. The values are dropped, since parseBlob copies the whole
// span between two offsets. Reading one string too many or too few would shift each later field,
// beginning with the serial.
void readKeyFields(CertificateReader& reader, KeyLayout layout) {
  switch (layout) {
    case KeyLayout::ed25519:
      if (reader.readString().size() != 32) throw SSHCertificateError::invalidFormat("bad Ed25519 key");
      break;
    // Both layouts hold two strings: exponent and modulus for RSA, public key and application for
    // the security key.
    case KeyLayout::rsa:
    case KeyLayout::securityKeyEd25519:
      reader.readString();
      reader.readString();
      break;
    case KeyLayout::ecdsa:
      reader.readText();
      reader.readString();
      break;
    // Curve name, point and application.
    case KeyLayout::securityKeyECDSA:
      reader.readString();
      reader.readString();
      reader.readString();
      break;
  }
}

std::vector<std::string> readPrincipals(const Bytes& content) {
  auto reader = CertificateReader::make(content);
  std::vector<std::string> principals;
  while (!reader.atEnd()) {
    auto principal = reader.readText();
    // Tested before the push, so 256 names pass and the 257th throws.
    if (principals.size() == SSHCertificate::maxPrincipals) {
      throw SSHCertificateError::invalidFormat("too many principals");
    }
    principals.push_back(std::move(principal));
  }
  return principals;
}

// Data that is exactly one SSH string gives its text: the bytes 00 00 00 03 and "abc" give abc.
// Bytes left over after the string, or a failed read, give the hex of the whole data instead, so
// 01 02 becomes 0102. Empty data gives none, which keeps an option without a value apart from one
// with an empty text.
std::optional<std::string> optionValue(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  try {
    auto reader = CertificateReader::make(data);
    auto text = reader.readText();
    if (reader.atEnd()) return text;
  } catch (const SSHCertificateError&) {
  }
  return hexEncode(data);
}

std::vector<SSHCertificate::Option> readOptions(const Bytes& content) {
  auto reader = CertificateReader::make(content);
  std::vector<SSHCertificate::Option> options;
  while (!reader.atEnd()) {
    auto name = reader.readText();
    auto value = optionValue(reader.readString());
    if (options.size() == SSHCertificate::maxOptions)
      throw SSHCertificateError::invalidFormat("too many options");
    options.push_back({std::move(name), std::move(value)});
  }
  return options;
}

// The first string of a blob as UTF-8, or none.
std::optional<std::string> leadingName(ByteView blob) {
  try {
    auto reader = CertificateReader::make(blob);
    return reader.readText();
  } catch (const SSHCertificateError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> SSHCertificate::baseKeyAlgorithm(std::string_view certificateType) {
  const auto* entry = certificateTypeNamed(certificateType);
  if (!entry) return std::nullopt;
  return std::string(entry->keyAlgorithm);
}

SSHCertificate SSHCertificate::parse(std::string_view line) {
  auto trimmed = Text::trimmingWhitespaceAndNewlines(line);
  auto scalars = Text::scalars(trimmed);
  // The size is taken after trimming, so blanks around the line do not count. A newline that is
  // still there lies inside the text.
  if (trimmed.size() > maxLineBytes || std::any_of(scalars.begin(), scalars.end(), Text::isNewline)) {
    throw SSHCertificateError::invalidFormat("not a single certificate line");
  }
  auto parts = TextFields::split(trimmed, ' ', 3);
  if (parts.size() < 2 || !parts[0].ends_with(typeSuffix)) throw SSHCertificateError::notACertificate();
  auto blob = base64Decode(parts[1]);
  if (!blob) throw SSHCertificateError::invalidFormat("invalid base64");
  auto certificate = parseBlob(*blob, parts.size() == 3 ? std::string(parts[2]) : std::string());
  // The type stands both in the line and in the blob. Parsing followed the blob's, so a line that
  // names another type is refused.
  if (certificate.certificateType != parts[0]) {
    throw SSHCertificateError::invalidFormat("type does not match the blob");
  }
  return certificate;
}

SSHCertificate SSHCertificate::parseBlob(ByteView blob, std::string comment) {
  if (blob.empty() || blob.size() > maxBlobBytes)
    throw SSHCertificateError::invalidFormat("size out of range");
  auto reader = CertificateReader::make(blob);
  SSHCertificate certificate;
  certificate.certificateType = reader.readText();
  // Keeps two errors apart: a plain key type such as ssh-ed25519 is notACertificate, while an
  // unlisted name with the suffix is unsupportedType.
  if (!certificate.certificateType.ends_with(typeSuffix)) throw SSHCertificateError::notACertificate();
  const auto* type = certificateTypeNamed(certificate.certificateType);
  if (!type) throw SSHCertificateError::unsupportedType(certificate.certificateType);
  certificate.keyAlgorithm = type->keyAlgorithm;
  certificate.nonce = reader.readString();

  // Taken after the nonce, so the span up to the next offset holds just the key fields with their
  // length prefixes.
  auto keyStart = reader.offset();
  readKeyFields(reader, type->layout);
  auto algorithm = bytesFromString(certificate.keyAlgorithm);
  auto length = static_cast<std::uint32_t>(algorithm.size());
  // Rebuilds the ordinary public-key blob: the plain algorithm name as an SSH string, then the key
  // fields as they stood. The length is written high byte first, so the 11 characters of
  // ssh-ed25519 give 00 00 00 0b. Because the form is that of a bare key, matchesPublicKey can
  // compare bytes.
  certificate.publicKeyBlob = {static_cast<std::uint8_t>(length >> 24),
                               static_cast<std::uint8_t>(length >> 16),
                               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  appendBytes(certificate.publicKeyBlob, algorithm);
  appendBytes(certificate.publicKeyBlob,
              ByteView(reader.bytes()).subspan(keyStart, reader.offset() - keyStart));

  certificate.serial = reader.readUInt64();
  certificate.rawKind = reader.readUInt32();
  certificate.keyID = reader.readText();
  certificate.principals = readPrincipals(reader.readString());
  certificate.validAfter = reader.readUInt64();
  certificate.validBefore = reader.readUInt64();
  certificate.criticalOptions = readOptions(reader.readString());
  certificate.extensions = readOptions(reader.readString());
  // The reserved field. Its content is not kept, but it must be read or the CA key would be taken
  // from the wrong place.
  reader.readString();
  certificate.caKeyBlob = reader.readString();
  // Must come before the signature is read: the offset now stands right after the CA key, where
  // the signed bytes end.
  certificate.signedData.assign(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(reader.offset()));
  certificate.signatureBlob = reader.readString();
  if (!reader.atEnd()) throw SSHCertificateError::invalidFormat("trailing data");
  if (certificate.caKeyBlob.empty() || certificate.signatureBlob.empty()) {
    throw SSHCertificateError::invalidFormat("missing CA signature");
  }
  // Kept whole so that line() can write the same bytes without encoding the fields again.
  certificate.blob.assign(blob.begin(), blob.end());
  certificate.comment = std::move(comment);
  return certificate;
}

// An unlisted number, say 3, still parses and gives none here; rawKind keeps it.
std::optional<SSHCertificate::Kind> SSHCertificate::kind() const {
  if (rawKind == static_cast<std::uint32_t>(Kind::user)) return Kind::user;
  if (rawKind == static_cast<std::uint32_t>(Kind::host)) return Kind::host;
  return std::nullopt;
}

std::optional<std::string> SSHCertificate::caKeyAlgorithm() const { return leadingName(caKeyBlob); }

std::optional<std::string> SSHCertificate::signatureAlgorithm() const { return leadingName(signatureBlob); }

std::string SSHCertificate::line() const {
  auto text = certificateType + " " + base64Encode(blob);
  auto cleaned = comment;
  // A line break in the comment would make more than one line, which parse refuses.
  std::replace_if(
      cleaned.begin(), cleaned.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  if (!cleaned.empty()) text += " " + cleaned;
  return text;
}

// The type and comment of the given line are not compared. The algorithm still counts, because
// publicKeyBlob begins with its name. A line with fewer than two fields or bad base64 gives false.
bool SSHCertificate::matchesPublicKey(std::string_view publicKeyLine) const {
  auto parts = TextFields::split(publicKeyLine, ' ');
  if (parts.size() < 2) return false;
  auto key = base64Decode(parts[1]);
  return key && *key == publicKeyBlob;
}

bool SSHCertificate::listsHost(std::string_view host) const {
  if (principals.empty()) return true;
  auto name = Text::lowercased(host);
  // The principal is the pattern and the host the plain text: *.Example.com is tried as
  // *.example.com against db.example.com.
  return std::any_of(principals.begin(), principals.end(), [&](const std::string& principal) {
    return HostPattern::wildcardMatch(name, Text::lowercased(principal));
  });
}

}  // namespace cvl
