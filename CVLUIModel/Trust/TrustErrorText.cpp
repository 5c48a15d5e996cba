/*
 * Ties the key certificate and host key authority errors to their message() functions, as matchers
 * for the general error text code.
 */
#include <string>

#include "CVLCore/Trust/HostKeyAuthorityError.h"
#include "CVLCore/Trust/KeyCertificateError.h"
#include "CVLUIModel/Text/CertificateText.h"
#include "CVLUIModel/Text/ErrorTextMatchers.h"

namespace cvl {

const errortext::Matcher errortext::keyCertificateError = matching<KeyCertificateError, message>;
const errortext::Matcher errortext::hostKeyAuthorityError = matching<HostKeyAuthorityError, message>;

}  // namespace cvl
