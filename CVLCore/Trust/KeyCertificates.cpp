/*
 * Validates certificate text against a stored key, saves it in canonical form and reads it back.
 * Attaching goes through certificateLine, while reading treats damaged text as no certificate.
 */
#include "CVLCore/Trust/KeyCertificates.h"

#include "CVLBase/Text/Text.h"

namespace cvl {

std::string certificateLine(const SSHKeyRecord& key, std::string_view certificateText) {
  SSHCertificate certificate;
  try {
    certificate = SSHCertificate::parse(certificateText);
  } catch (const SSHCertificateError& error) {
    throw KeyCertificateError::unreadable(error);
  }
  // The raw number is compared, so a kind that is neither user nor host is refused here too.
  if (certificate.rawKind != static_cast<std::uint32_t>(SSHCertificate::Kind::user)) {
    throw KeyCertificateError::notUserCertificate();
  }
  if (!certificate.matchesPublicKey(key.publicKey)) throw KeyCertificateError::keyMismatch();
  return certificate.line();
}

std::optional<SSHCertificate> parsedCertificate(const SSHKeyRecord& key) {
  if (!key.certificate || key.certificate->empty()) return std::nullopt;
  try {
    return SSHCertificate::parse(*key.certificate);
  } catch (const SSHCertificateError&) {
    // The parse error is dropped, so callers cannot tell a damaged certificate from a missing one.
    return std::nullopt;
  }
}

void setKeyCertificate(const AppDatabase& database, const UUID& keyID,
                       const std::optional<std::string>& certificateText, Date date) {
  database.writer().write([&](Database& db) {
    auto key = AppDatabase::fetchRecordInDatabase<SSHKeyRecord>(db, keyID);
    if (!key) throw KeyCertificateError::keyNotFound();
    if (certificateText && !Text::trimmingWhitespaceAndNewlines(*certificateText).empty()) {
      // Runs against the row just fetched and before the save, so text that fails leaves the row
      // as it was.
      key->certificate = certificateLine(*key, *certificateText);
    } else {
      key->certificate.reset();
    }
    AppDatabase::saveRecordInDatabase(db, std::move(*key), date);
  });
}

}  // namespace cvl
