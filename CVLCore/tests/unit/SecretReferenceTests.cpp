#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Secrets/SecretStoreError.h"

namespace cvl {
namespace {

TEST(SecretReference, NewReferencesHaveTheGeneratedForm) {
  auto reference = SecretReference::newSecretReference();
  EXPECT_EQ(reference.size(), 47u);
  EXPECT_TRUE(
      std::regex_match(reference, std::regex("rqp-waguul-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  EXPECT_NO_THROW(SecretReference::validate(reference));
  EXPECT_TRUE(SecretReference::isValidSecretReference(reference));
  EXPECT_NE(reference, SecretReference::newSecretReference());
}

TEST(SecretReference, ValidateRefusesEmptyLongAndBrokenTexts) {
  struct Case {
    std::string reference;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"", false},
      {std::string(256, 'a'), true},
      {std::string(257, 'a'), false},
      {std::string(128, '\xC3'), true},
      {"line\nfeed", false},
      {"carriage\rreturn", false},
      {"crlf\r\nboth", false},
      {"vertical\vtab", false},
      {"next\xC2\x85line", false},
      {"line\xE2\x80\xA8separator", false},
      {"paragraph\xE2\x80\xA9separator", false},
      {std::string("nul\0inside", 10), false},
      {"cvl-app-pin", true},
      {"with blank and tab\t", true},
  };
  for (const auto& row : cases) {
    bool accepted = true;
    try {
      SecretReference::validate(row.reference);
    } catch (const SecretStoreError& error) {
      EXPECT_EQ(error, SecretStoreError::invalidReference());
      accepted = false;
    }
    EXPECT_EQ(accepted, row.accepted) << row.reference;
  }
}

TEST(SecretReference, RecordReferencesAreGeneratedOrTheAssistantKey) {
  struct Case {
    std::string reference;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"rqp-waguul-", false},
      {"rqp-waguul-x", true},
      {"rqp-waguul-AbC-123", true},
      {"rqp-waguul-" + std::string(245, 'A'), true},
      {"rqp-waguul-" + std::string(246, 'A'), false},
      {"rqp-waguul-with blank", false},
      {"rqp-waguul-under_score", false},
      {"rqp-waguul-\xC3\xA9", false},
      {"RQP-WAGUUL-ABC", false},
      {"thd-eqbonf-cc-dbdcocaev-icw-whp", true},
      {"thd-eqbonf-cc-dbdcocaev-icw-whp-", false},
      {"cvl-app-pin", false},
      {"cvl-sync-vault-key", false},
      {"xis-cddz-potvmu-wqi", false},
      {"", false},
  };
  for (const auto& row : cases)
    EXPECT_EQ(SecretReference::isValidSecretReference(row.reference), row.valid) << row.reference;
  EXPECT_NO_THROW(SecretReference::validate(AISecretReference::reference));
}

}  // namespace
}  // namespace cvl
