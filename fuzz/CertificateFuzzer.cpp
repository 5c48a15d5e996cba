#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/UUID.h"
#include "CVLCore/Trust/HostAuthorityCheck.h"
#include "CVLCore/Trust/HostKeyAuthority.h"
#include "CVLCore/Trust/SSHCertificate.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

// Every judgement a certificate takes part in, for user and host logins.
void judge(const SSHCertificate& certificate, std::string_view name) {
  certificate.kind();
  certificate.publicKeyFingerprint();
  certificate.caFingerprint();
  const auto caAlgorithm = certificate.caKeyAlgorithm();
  certificate.signatureAlgorithm();
  certificate.hasValidCASignature();
  SSHCertificate::baseKeyAlgorithm(certificate.certificateType);
  const auto after = certificate.validAfterDate();
  const auto before = certificate.validBeforeDate();
  for (const Date date : {fuzz::someDate(), after.value_or(Date{}), before.value_or(Date{})}) {
    certificate.validity(date);
    const std::string line = certificate.line();
    certificate.userCertificateProblem(name, std::nullopt, date);
    certificate.userCertificateProblem(name, line, date);
    certificate.matchesPublicKey(line);
  }
  certificate.listsHost(name);
  // A host certificate under a trusted authority of its own CA key.
  const HostKeyAuthority authority(UUID(), HostKeyAuthority::Marker::certAuthority, "*",
                                   caAlgorithm.value_or("ssh-ed25519"), base64Encode(certificate.caKeyBlob),
                                   "", Date{}, 1, std::nullopt);
  HostAuthorityCheck::evaluate(certificate.certificateType, certificate.blob, name, 22, fuzz::someDate(),
                               {authority});
}

}  // namespace

// A certificate line or blob; the first byte picks which, a piece names the user or host.
// What parses writes a line that parses to a certificate writing the same line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t form = in.byte();
  const std::string name(in.pieceText());
  const auto certificate = fuzz::parsedOrNothing([&] {
    return form & 1 ? SSHCertificate::parseBlob(in.rest(), "comment") : SSHCertificate::parse(in.restText());
  });
  if (!certificate) return 0;
  const std::string line = certificate->line();
  fuzz::require(SSHCertificate::parse(line).line() == line);
  judge(*certificate, name);
  return 0;
}
