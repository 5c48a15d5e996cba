#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/SSHCertificate.h"

namespace cvl {

// Why a host certificate earns no trust.
struct HostCertificateRejection {
  enum class Case {
    expired,
    notYetValid,
    hostNotListed,
    unreadable,
    caNotTrusted,
    notHostCertificate,
    badSignature,
    // Host certificates define no critical options, so any is one the client cannot honour.
    unsupportedCriticalOptions
  };

  Case rejectionCase = Case::unreadable;
  // validBefore for expired, validAfter for notYetValid.
  std::optional<Date> date;
  // The certificate's principals for hostNotListed.
  std::vector<std::string> principals;

  static HostCertificateRejection expired(Date date) { return {Case::expired, date, {}}; }
  static HostCertificateRejection notYetValid(Date date) { return {Case::notYetValid, date, {}}; }
  static HostCertificateRejection hostNotListed(std::vector<std::string> principals) {
    return {Case::hostNotListed, std::nullopt, std::move(principals)};
  }
  static HostCertificateRejection unreadable() { return {Case::unreadable, std::nullopt, {}}; }
  static HostCertificateRejection caNotTrusted() { return {Case::caNotTrusted, std::nullopt, {}}; }
  static HostCertificateRejection notHostCertificate() {
    return {Case::notHostCertificate, std::nullopt, {}};
  }
  static HostCertificateRejection badSignature() { return {Case::badSignature, std::nullopt, {}}; }
  static HostCertificateRejection unsupportedCriticalOptions() {
    return {Case::unsupportedCriticalOptions, std::nullopt, {}};
  }

  bool operator==(const HostCertificateRejection&) const = default;
};

// What the live authorities and revoked keys say about a presented host key.
class HostAuthorityCheck {
 public:
  enum class Case { revoked, certificateTrusted, certificateRejected, none };

  // A live revoked entry for the host holds the key, the certified key or the signing key.
  static HostAuthorityCheck revoked(HostKeyAuthority entry);
  // A valid host certificate for the host, signed by a trusted authority.
  static HostAuthorityCheck certificateTrusted(HostKeyAuthority ca, SSHCertificate certificate);
  // A host certificate without trust; the plain key goes on to the known-hosts check.
  static HostAuthorityCheck certificateRejected(HostCertificateRejection rejection,
                                                std::string plainAlgorithm, Bytes plainKey);
  static HostAuthorityCheck none();

  // Pure; never throws. Only the live entries count, in the order given.
  static HostAuthorityCheck evaluate(std::string_view algorithm, ByteView blob, std::string_view host,
                                     std::int64_t port, Date date,
                                     const std::vector<HostKeyAuthority>& entries);
  // The algorithm name that opens a key blob, or none.
  static std::optional<std::string> blobKeyType(ByteView blob);

  Case checkCase() const { return case_; }
  // The revoked entry, or the trusted authority.
  const std::optional<HostKeyAuthority>& entry() const { return entry_; }
  const std::optional<SSHCertificate>& certificate() const { return certificate_; }
  const std::optional<HostCertificateRejection>& rejection() const { return rejection_; }
  const std::string& plainAlgorithm() const { return plainAlgorithm_; }
  const Bytes& plainKey() const { return plainKey_; }

  bool operator==(const HostAuthorityCheck&) const = default;

 private:
  HostAuthorityCheck() = default;
  Case case_ = Case::none;
  std::optional<HostKeyAuthority> entry_;
  std::optional<SSHCertificate> certificate_;
  std::optional<HostCertificateRejection> rejection_;
  std::string plainAlgorithm_;
  Bytes plainKey_;
};

}  // namespace cvl
