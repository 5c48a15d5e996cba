/*
 * Checks how a refused login is explained for the certificates among a plan's keys. A real
 * certificate is made with ssh-keygen, put into a plan beside a plain key, and collected for two
 * user names: one the certificate does not list and one it does.
 */
#include <gtest/gtest.h>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Text/CertificateText.h"

namespace cvl {
namespace {

// A user certificate for the principals deploy and ops, signed by a throw-away CA with ssh-keygen.
std::string userCertificate(const TemporaryDirectory& folder) {
  const auto ca = (folder / "ca").string();
  const auto key = (folder / "id").string();
  for (const auto& file : {ca, key}) {
    // The empty passphrase keeps ssh-keygen from prompting.
    EXPECT_EQ(runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", file}).exitCode, 0);
  }
  // Signing id.pub writes id-cert.pub next to it. The unlimited validity rules out the date as a
  // reason, so only the user name can matter below.
  EXPECT_EQ(runCommand({"ssh-keygen", "-q", "-s", ca, "-I", "test", "-n", "deploy,ops", "-V",
                        "always:forever", key + ".pub"})
                .exitCode,
            0);
  return readTextFile(key + "-cert.pub");
}

// A planned key with its name and, when given, a certificate text.
PlannedKey plannedKey(std::string name, std::optional<std::string> certificate = std::nullopt) {
  PlannedKey key;
  key.name = std::move(name);
  key.certificate = std::move(certificate);
  return key;
}

TEST(RefusedCertificate, ExplainsWhyEachCertificateFailed) {
  if (runCommand({"sh", "-c", "command -v ssh-keygen"}).exitCode != 0)
    GTEST_SKIP() << missingPackage("openssh-client", "ssh-keygen is missing");
  TemporaryDirectory folder;
  const auto certificate = userCertificate(folder);
  ConnectionPlan plan;
  // The plain key has no certificate and must add no entry, which is why one result is expected
  // from two keys.
  plan.keys = {plannedKey("plain"), plannedKey("signed", certificate)};

  plan.endpoint.username = "root";
  const auto asRoot = RefusedCertificate::collect(plan, Date());
  ASSERT_EQ(asRoot.size(), 1u);
  EXPECT_EQ(asRoot[0].keyName, "signed");
  EXPECT_EQ(message(asRoot[0].problem),
            "The certificate is not valid for the user \"root\" (it allows: deploy, ops).");

  // The name is among the principals and the certificate does not expire, so no local reason is
  // left and the refusal is put down to the server.
  plan.endpoint.username = "deploy";
  const auto asDeploy = RefusedCertificate::collect(plan, Date());
  ASSERT_EQ(asDeploy.size(), 1u);
  EXPECT_EQ(asDeploy[0].problem, UserCertificateProblem::refusedByServer());
}

}  // namespace
}  // namespace cvl
