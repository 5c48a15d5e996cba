/*
 * Checks the error value shared by the cloud providers: how its detail text is shortened and which
 * fields take part in comparison. It also pins down that a listing with an empty scope set is not
 * equal to one without a set.
 */
#include <gtest/gtest.h>

#include "CVLCloud/Provider/CloudProvider.h"
#include "CVLCloud/Provider/CloudProviderError.h"

namespace cvl {
namespace {

TEST(CloudProviderError, CompactDetailMakesOneLineCutToTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // Runs of line breaks become one space, but ordinary spaces and tabs stay. The limit counts
  // visible characters: the thumb with its skin tone is two code points yet counts as one.
  const std::vector<Case> cases{
      {"a\n\nb", 300, "a b"},
      {"a\r\nb", 300, "a b"},
      {"\n\r\n\u2028", 300, ""},
      {"a  b\tc", 300, "a  b\tc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"\U0001F44D\U0001F3FD\U0001F44D", 1, "\U0001F44D\U0001F3FD\u2026"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CloudProviderError::compactDetail(c.text, c.limit), c.expected) << c.text;
}

TEST(CloudProviderError, EqualityCoversEveryPayloadField) {
  EXPECT_NE(CloudProviderError::missingPermission("a", "g1"),
            CloudProviderError::missingPermission("a", "g2"));
  EXPECT_EQ(CloudProviderError::http(500, "x"), CloudProviderError::http(500, "x"));
  EXPECT_NE(CloudProviderError::http(500, "x"), CloudProviderError::http(502, "x"));
  EXPECT_NE(CloudProviderError::network("x"), CloudProviderError::malformedResponse("x"));
  EXPECT_EQ(CloudProviderError::scopeUnavailable("", "d").withScope("s"),
            CloudProviderError::scopeUnavailable("s", "d"));
}

TEST(CloudListing, AnEmptyListedScopeSetDiffersFromNone) {
  CloudListing all;
  CloudListing none;
  none.listedScopes.emplace();
  EXPECT_NE(all, none);
}

TEST(CloudProviderError, BodyDetailReadsOnlyTheFirst300Bytes) {
  // The opening is 8 bytes, which leaves 292 for x. The cut comes before the two line breaks are
  // folded, and no ellipsis is added.
  const std::string body = "<html>\n\n" + std::string(1000, 'x');
  const std::string detail = CloudProviderError::bodyDetail(body);
  EXPECT_EQ(detail, "<html> " + std::string(292, 'x'));
}

}  // namespace
}  // namespace cvl
