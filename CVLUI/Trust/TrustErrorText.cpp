/*
 * Defines the two matchers that pair key certificate errors and host key authority errors with the
 * functions giving their message text.
 */
#include <string>

#include "CVLCore/Trust/HostKeyAuthorityError.h"
#include "CVLCore/Trust/KeyCertificateError.h"
#include "CVLUI/Text/CertificateText.h"
#include "CVLUI/Text/ErrorTextMatchers.h"

namespace cvl {

const errortext::Matcher errortext::keyCertificateError = matching<KeyCertificateError, message>;
const errortext::Matcher errortext::hostKeyAuthorityError = matching<HostKeyAuthorityError, message>;

}  // namespace cvl
