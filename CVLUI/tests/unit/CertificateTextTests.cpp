/*
 * Checks the English sentences that message() gives for certificate problems, and which planned
 * keys end up in the list of refused certificates. Fixed sentences are compared whole, so a change
 * of wording has to be made here too. The collection test builds a plan from plannedKey values and
 * words the resulting problem through the same message().
 */
#include <gtest/gtest.h>

#include <string>

#include "CVLUIModel/Connection/ConnectionPlan.h"
#include "CVLUIModel/Text/CertificateText.h"

namespace cvl {
namespace {

TEST(CertificateText, PrincipalMismatchNamesUserAndPrincipals) {
  EXPECT_EQ(message(UserCertificateProblem::principalMismatch("root", {"deploy", "ops"})),
            "The certificate is not valid for the user \"root\" (it allows: deploy, ops).");
}

TEST(CertificateText, SharedCasesShareOneSentence) {
  EXPECT_EQ(message(UserCertificateProblem::notUserCertificate()),
            message(KeyCertificateError::notUserCertificate()));
  EXPECT_EQ(message(UserCertificateProblem::keyMismatch()), message(KeyCertificateError::keyMismatch()));
  EXPECT_EQ(message(KeyCertificateError::keyMismatch()), "The certificate was issued for another key.");
}

TEST(CertificateText, ExpiryShowsTheDate) {
  const auto text = message(UserCertificateProblem::expired(Date(std::chrono::seconds(1767225600))));
  // Only the two ends of the sentence and the year are compared, which leaves the form of day and
  // month free.
  EXPECT_TRUE(text.starts_with("The certificate expired on ")) << text;
  EXPECT_NE(text.find("2026"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(".")) << text;
}

// A planned key with its name and, when given, a certificate text.
PlannedKey plannedKey(std::string name, std::optional<std::string> certificate = std::nullopt) {
  PlannedKey key;
  key.name = std::move(name);
  key.certificate = std::move(certificate);
  return key;
}

TEST(CertificateText, CollectsOnlyKeysWithCertificates) {
  ConnectionPlan plan;
  plan.endpoint.username = "root";
  // Only the second key carries a text, and it cannot be parsed. Keys without a certificate must
  // be passed over, not reported as unreadable.
  plan.keys = {plannedKey("first"), plannedKey("second", "not base64 at all"), plannedKey("third")};
  const auto refused = RefusedCertificate::collect(plan, Date());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].keyName, "second");
  EXPECT_EQ(refused[0].problem, UserCertificateProblem::unreadable());
  EXPECT_EQ(message(refused[0].problem), "The certificate could not be read.");
}

}  // namespace
}  // namespace cvl
