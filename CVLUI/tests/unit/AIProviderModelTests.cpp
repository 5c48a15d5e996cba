#include <gtest/gtest.h>

#include "CVLUIModel/Assistant/AIProvider.h"

namespace cvl {
namespace {

TEST(AIProviderModel, ErrorSentences) {
  const std::string settingsArrow = "Settings \u2192 AI Commands.";
  const std::vector<std::pair<AIError, std::string>> cases{
      {AIError::server(500, std::nullopt), "The provider answered with error 500."},
      {AIError::server(503, "busy"), "The provider answered with error 503. (busy)"},
      {AIError::permission(""), "This API key may not use this model. ()"},
      {AIError::permission(std::nullopt), "This API key may not use this model."},
      {AIError::modelNotFound(""),
       "The model is not available to this API key. Choose another model in " + settingsArrow},
      {AIError::modelNotFound("gone"),
       "The model is not available to this API key. Choose another model in " + settingsArrow + " (gone)"},
      {AIError::badRequest("too long"), "The provider rejected the request. (too long)"},
      {AIError::network("timed out"), "Could not reach the provider: timed out"},
      {AIError::missingKey(), "Add your API key in " + settingsArrow},
      {AIError::cancelled(), "Cancelled."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.message(), sentence);
}

TEST(AIProviderModel, ErrorEqualityComparesCaseAndPayload) {
  EXPECT_NE(AIError::badRequest(std::nullopt), AIError::badRequest(""));
  EXPECT_NE(AIError::server(500, "x"), AIError::server(501, "x"));
  EXPECT_EQ(AIError::server(500, "x"), AIError::server(500, "x"));
  EXPECT_NE(AIError::refused(), AIError::truncated());
}

TEST(AIProviderModel, RawValuesAreExact) {
  EXPECT_EQ(AIRisks::fromRawValue("high"), AIRisk::high);
  EXPECT_EQ(AIRisks::fromRawValue("HIGH"), std::nullopt);
  EXPECT_EQ(AIProviderIDs::fromRawValue("anthropic"), AIProviderID::anthropic);
  EXPECT_EQ(AIProviderIDs::fromRawValue("Anthropic"), std::nullopt);
  EXPECT_EQ(AIProviderIDs::displayName(AIProviderID::anthropic), "Anthropic Claude");
  EXPECT_EQ(AIRisks::allCases(), (std::vector<AIRisk>{AIRisk::low, AIRisk::medium, AIRisk::high}));
}

TEST(AIProviderModel, FromKeepsAIErrorsAndWrapsTheRest) {
  EXPECT_EQ(AIError::from(std::make_exception_ptr(AIError::billing())), AIError::billing());
  EXPECT_EQ(AIError::from(std::make_exception_ptr(std::runtime_error("boom"))), AIError::network("boom"));
}

}  // namespace
}  // namespace cvl
