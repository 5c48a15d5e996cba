#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/UUID.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHKeyRecord.h"
#include "CVLCore/Trust/KeyCertificateError.h"
#include "CVLCore/Trust/SSHCertificate.h"

// User certificates on stored keys.
namespace cvl {

// The canonical line of a user certificate for exactly this key; throws KeyCertificateError.
std::string certificateLine(const SSHKeyRecord& key, std::string_view certificateText);
// The stored certificate parsed, or none when there is none or it does not parse.
std::optional<SSHCertificate> parsedCertificate(const SSHKeyRecord& key);
// Attaches the certificate, or removes it when the text is none or blank. The look-up and the
// save are one write, so a change made meanwhile is never overwritten. Throws
// KeyCertificateError (nothing written) or database errors.
void setKeyCertificate(const AppDatabase& database, const UUID& keyID,
                       const std::optional<std::string>& certificateText, Date date);

}  // namespace cvl
