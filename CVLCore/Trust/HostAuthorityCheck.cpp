/*
 * Decides what the stored authority entries say about a host key or certificate. evaluate narrows
 * the entries to those for this host and port, then treats the blob as a plain key or as a
 * certificate. Plain keys can only come out as revoked or none; certificates are tested for
 * revocation, then for a known authority, then by rejectionOf. The result owns copies of what it
 * reports, so it outlives the entries passed in.
 */
#include "CVLCore/Trust/HostAuthorityCheck.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Trust/CertificateReader.h"
#include "CVLCore/Trust/KnownHost.h"

namespace cvl {

namespace {

const std::string_view revokedMarker = rawValue(HostKeyAuthority::Marker::revoked);
const std::string_view authorityMarker = rawValue(HostKeyAuthority::Marker::certAuthority);

// The entry's key decodes to exactly these bytes.
bool holds(const HostKeyAuthority& entry, ByteView key) {
  // An entry whose key does not decode matches nothing. Both ranges have an end, so a key that is
  // only a prefix of the other is not equal.
  auto data = entry.keyData();
  return data && std::equal(data->begin(), data->end(), key.begin(), key.end());
}

// The pointers lead into the caller's entries and are valid only while evaluate runs.
const HostKeyAuthority* firstHolding(const std::vector<const HostKeyAuthority*>& entries, ByteView key) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const HostKeyAuthority* entry) { return holds(*entry, key); });
  return found == entries.end() ? nullptr : *found;
}

// The first failed test gives the reason: a certificate that is expired and also lacks the host is
// reported as expired.
std::optional<HostCertificateRejection> rejectionOf(const SSHCertificate& certificate, std::string_view host,
                                                    Date date) {
  // Compares the raw number, so a kind outside the enum is refused as well.
  if (certificate.rawKind != static_cast<std::uint32_t>(SSHCertificate::Kind::host)) {
    return HostCertificateRejection::notHostCertificate();
  }
  auto validity = certificate.validity(date);
  if (validity.validityCase == SSHCertificate::Validity::Case::notYetValid) {
    return HostCertificateRejection::notYetValid(*validity.date);
  }
  if (validity.validityCase == SSHCertificate::Validity::Case::expired) {
    return HostCertificateRejection::expired(*validity.date);
  }
  if (!certificate.listsHost(host)) return HostCertificateRejection::hostNotListed(certificate.principals);
  // No critical option is interpreted here, so a single one is enough to refuse the certificate.
  if (!certificate.criticalOptions.empty()) return HostCertificateRejection::unsupportedCriticalOptions();
  if (!certificate.hasValidCASignature()) return HostCertificateRejection::badSignature();
  return std::nullopt;
}

}  // namespace

HostAuthorityCheck HostAuthorityCheck::revoked(HostKeyAuthority entry) {
  HostAuthorityCheck check;
  check.case_ = Case::revoked;
  check.entry_ = std::move(entry);
  return check;
}

HostAuthorityCheck HostAuthorityCheck::certificateTrusted(HostKeyAuthority ca, SSHCertificate certificate) {
  HostAuthorityCheck check;
  check.case_ = Case::certificateTrusted;
  check.entry_ = std::move(ca);
  check.certificate_ = std::move(certificate);
  return check;
}

HostAuthorityCheck HostAuthorityCheck::certificateRejected(HostCertificateRejection rejection,
                                                           std::string plainAlgorithm, Bytes plainKey) {
  HostAuthorityCheck check;
  check.case_ = Case::certificateRejected;
  check.rejection_ = std::move(rejection);
  check.plainAlgorithm_ = std::move(plainAlgorithm);
  check.plainKey_ = std::move(plainKey);
  return check;
}

HostAuthorityCheck HostAuthorityCheck::none() { return HostAuthorityCheck(); }

// The key type is the blob's first string; a blob too short for it, or with text that is not
// UTF-8, gives none.
std::optional<std::string> HostAuthorityCheck::blobKeyType(ByteView blob) {
  try {
    return CertificateReader::make(blob).readText();
  } catch (const SSHCertificateError&) {
    return std::nullopt;
  }
}

HostAuthorityCheck HostAuthorityCheck::evaluate(std::string_view algorithm, ByteView blob,
                                                std::string_view host, std::int64_t port, Date date,
                                                const std::vector<HostKeyAuthority>& entries) {
  auto name = knownHostMatchName(host);
  std::vector<const HostKeyAuthority*> applicable;
  std::vector<const HostKeyAuthority*> revokedEntries;
  for (const auto& entry : entries) {
    // Deleted entries are skipped here, so a deleted revocation no longer counts.
    if (entry.deletedAt || !entry.matchesHost(name, port)) continue;
    applicable.push_back(&entry);
    if (entry.marker == revokedMarker) revokedEntries.push_back(&entry);
  }
  auto blobType = blobKeyType(blob);
  // Either sign is enough: a certificate blob offered under a plain algorithm name still goes
  // through the certificate checks.
  bool isCertificate = algorithm.ends_with(SSHCertificate::typeSuffix) ||
                       (blobType && blobType->ends_with(SSHCertificate::typeSuffix));
  if (!isCertificate) {
    if (const auto* entry = firstHolding(revokedEntries, blob)) return revoked(*entry);
    return none();
  }

  SSHCertificate certificate;
  try {
    certificate = SSHCertificate::parseBlob(blob, "");
  } catch (const SSHCertificateError&) {
    // Without a parsed certificate there are no inner keys to compare, so only the whole blob can
    // match a revoked entry.
    if (const auto* entry = firstHolding(revokedEntries, blob)) return revoked(*entry);
    return certificateRejected(HostCertificateRejection::unreadable(), std::string(algorithm),
                               Bytes(blob.begin(), blob.end()));
  }
  // Revocation comes before trust: a revoked authority defeats every certificate it signed.
  for (ByteView key : {ByteView(certificate.publicKeyBlob), ByteView(certificate.caKeyBlob), blob}) {
    // Tests the certified key, the authority's key and the whole blob in that order; the first
    // match is the entry reported.
    if (const auto* entry = firstHolding(revokedEntries, key)) return revoked(*entry);
  }
  auto ca = std::find_if(applicable.begin(), applicable.end(), [&](const HostKeyAuthority* entry) {
    return entry->marker == authorityMarker && holds(*entry, certificate.caKeyBlob);
  });
  // An unknown authority is reported before any other defect, so an expired certificate from one
  // gives caNotTrusted.
  auto rejection = ca == applicable.end() ? HostCertificateRejection::caNotTrusted()
                                          : rejectionOf(certificate, name, date);
  // Hands back the key inside the certificate with its plain algorithm, whereas an unreadable
  // certificate hands back the blob as received.
  if (rejection)
    return certificateRejected(std::move(*rejection), certificate.keyAlgorithm, certificate.publicKeyBlob);
  return certificateTrusted(**ca, std::move(certificate));
}

}  // namespace cvl
