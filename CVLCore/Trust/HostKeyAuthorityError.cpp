/*
 * Gives each refusal case the sentence that the error's constructor passes on as its message.
 */
#include "CVLCore/Trust/HostKeyAuthorityError.h"

namespace cvl {

std::string_view HostKeyAuthorityError::sentence(Case errorCase) {
  switch (errorCase) {
    case Case::invalidLine:
      return "Paste a public key line, such as \"ssh-ed25519 AAAA\u2026 ca\", or a known_hosts "
             "@cert-authority line.";
    // Also used when a plain key line comes without any patterns.
    case Case::invalidPatterns:
      return "Enter host patterns without spaces, such as *.example.com.";
    case Case::unknownMarker:
      return "Only @cert-authority and @revoked lines are supported.";
    // Chosen from the type name inside the key blob, once it agrees with the written name.
    case Case::certificateNotAllowed:
      return "Paste the CA's public key, not a certificate.";
    case Case::markerMismatch:
      return "The line's marker does not match this list. Add @cert-authority lines as a trusted CA and "
             "@revoked lines as a revoked key.";
    case Case::hashedPatterns:
      return "Hashed host names (|1|\u2026) are not read here, so the entry would never apply. Enter the "
             "host "
             "names or patterns, such as *.example.com.";
    case Case::tabSeparated:
      return "Separate the fields of the line with spaces: tabs are not read as separators here.";
  }
  // Reached only by a value outside the enum; without a default branch, compilers can warn about
  // an unhandled case.
  return {};
}

}  // namespace cvl
