#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCore/Trust/SSHCertificateError.h"
#include "CVLCore/Trust/UserCertificateProblem.h"

namespace cvl {

// One OpenSSH certificate ("…-cert-v01@openssh.com") with every field of its blob in wire
// order. Parsing checks structure and limits only; signature, dates and principals are
// judged by the members below.
struct SSHCertificate {
  static constexpr std::string_view typeSuffix = "-cert-v01@openssh.com";
  static constexpr std::size_t maxLineBytes = 32768;
  static constexpr std::size_t maxBlobBytes = 16384;
  static constexpr std::size_t maxPrincipals = 256;
  static constexpr std::size_t maxOptions = 64;
  static constexpr std::uint64_t forever = 0xFFFFFFFFFFFFFFFF;

  enum class Kind : std::uint32_t { user = 1, host = 2 };

  struct Option {
    std::string name;
    // The text of data holding one UTF-8 string, else the data in lower-case hex; none when empty.
    std::optional<std::string> value;
    bool operator==(const Option&) const = default;
  };

  // At a moment: before validAfter, at or after validBefore, or in between.
  struct Validity {
    enum class Case { notYetValid, expired, valid };
    Case validityCase = Case::valid;
    // validAfter for notYetValid, validBefore for expired.
    std::optional<Date> date;

    static Validity notYetValid(Date date) { return {Case::notYetValid, date}; }
    static Validity expired(Date date) { return {Case::expired, date}; }
    static Validity valid() { return {Case::valid, std::nullopt}; }
    bool operator==(const Validity&) const = default;
  };

  std::string certificateType;
  std::string keyAlgorithm;
  Bytes publicKeyBlob;
  Bytes nonce;
  std::uint64_t serial = 0;
  std::uint32_t rawKind = 0;
  std::string keyID;
  std::vector<std::string> principals;
  // Seconds since 1970; 0 is no lower bound, `forever` no upper bound.
  std::uint64_t validAfter = 0;
  std::uint64_t validBefore = 0;
  std::vector<Option> criticalOptions;
  std::vector<Option> extensions;
  Bytes caKeyBlob;
  Bytes signatureBlob;
  // The blob up to the length prefix of the signature field: what the CA signed.
  Bytes signedData;
  Bytes blob;
  std::string comment;

  // "type base64 [comment]"; throws SSHCertificateError.
  static SSHCertificate parse(std::string_view line);
  static SSHCertificate parseBlob(ByteView blob, std::string comment);
  // The plain key algorithm of a supported certificate type, else none.
  static std::optional<std::string> baseKeyAlgorithm(std::string_view certificateType);

  std::optional<Kind> kind() const;
  std::string publicKeyFingerprint() const { return sha256Fingerprint(publicKeyBlob); }
  std::string caFingerprint() const { return sha256Fingerprint(caKeyBlob); }
  std::optional<std::string> caKeyAlgorithm() const;
  std::optional<std::string> signatureAlgorithm() const;
  // Type, base64 of the blob and the comment with CR and LF as spaces, when not empty.
  std::string line() const;
  // True when the second field of the public-key line decodes to publicKeyBlob.
  bool matchesPublicKey(std::string_view publicKeyLine) const;

  // The CA's signature over signedData verifies with caKeyBlob; never throws.
  bool hasValidCASignature() const;

  Validity validity(Date date) const;
  std::optional<Date> validAfterDate() const;
  std::optional<Date> validBeforeDate() const;
  // Why a login as the user with this certificate would fail, or none.
  std::optional<UserCertificateProblem> userCertificateProblem(
      std::string_view user, const std::optional<std::string>& publicKeyLine, Date date) const;
  // No principals lists every host; otherwise a principal glob matches the host (any case).
  bool listsHost(std::string_view host) const;

  bool operator==(const SSHCertificate&) const = default;
};

}  // namespace cvl
