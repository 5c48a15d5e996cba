/*
 * Words a certificate problem as an English sentence chosen by problemCase. The two date cases
 * call formatDate, and the principal mismatch joins the stored names into a list.
 */
#include "CVLCore/Trust/UserCertificateProblem.h"

namespace cvl {

std::string UserCertificateProblem::sentence(const std::function<std::string(Date)>& formatDate) const {
  switch (problemCase) {
    case Case::expired:
      // Needs date to be set, as the expired factory does; dereferencing an empty optional is
      // undefined. The next case has the same precondition.
      return "The certificate expired on " + formatDate(*date) + ".";
    case Case::notYetValid:
      return "The certificate is not valid before " + formatDate(*date) + ".";
    case Case::principalMismatch: {
      std::string allowed;
      for (const auto& principal : principals) {
        // The separator waits until there is text, so a and b give "a, b".
        if (!allowed.empty()) allowed += ", ";
        allowed += principal;
      }
      return "The certificate is not valid for the user \"" + user + "\" (it allows: " + allowed + ").";
    }
    case Case::noPrincipals:
      return "The certificate lists no users (principals); servers refuse it.";
    case Case::notUserCertificate:
      return "This is a host certificate, not a user certificate.";
    case Case::keyMismatch:
      return "The certificate was issued for another key.";
    case Case::refusedByServer:
      return "The server refused the certificate: its CA is not trusted there (TrustedUserCAKeys), or the "
             "certificate was revoked.";
    case Case::unreadable:
      return "The certificate could not be read.";
  }
  return {};
}

}  // namespace cvl
