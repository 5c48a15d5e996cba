// Kept apart from the Qt sources: Qt's "forever" macro clashes with the certificate reader.
#include "CVLCore/Trust/SSHCertificate.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Text/CertificateText.h"

namespace cvl {

// Gives one entry for each key that carries a certificate, in the plan's order.
std::vector<RefusedCertificate> RefusedCertificate::collect(const ConnectionPlan& plan, Date date) {
  std::vector<RefusedCertificate> refused;
  for (const auto& key : plan.keys) {
    if (!key.certificate) continue;
    UserCertificateProblem problem = UserCertificateProblem::unreadable();
    try {
      const auto certificate = SSHCertificate::parse(*key.certificate);
      // When the check finds no problem of its own, the server's refusal is reported, so a
      // certificate that looks valid is listed too.
      problem = certificate.userCertificateProblem(plan.endpoint.username, std::nullopt, date)
                    .value_or(UserCertificateProblem::refusedByServer());
    } catch (const std::exception&) {
      // One unreadable certificate doesn't end the loop; the keys after it are still examined.
      problem = UserCertificateProblem::unreadable();
    }
    refused.push_back({key.name, std::move(problem)});
  }
  return refused;
}

}  // namespace cvl
