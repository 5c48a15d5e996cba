#include <gtest/gtest.h>

#include <string>

#include "CVLCore/Network/OutsideJSON.h"

namespace cvl {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(OutsideJSON, RefusesWhatIsNotJSONOrNestsTooDeeply) {
  EXPECT_EQ(OutsideJSON::parse(std::string_view(R"({"a":[1,{"b":null}]})")),
            nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
  EXPECT_FALSE(OutsideJSON::parse(nested(OutsideJSON::maximumDepth)).is_discarded());
  for (const std::string& refused : {nested(OutsideJSON::maximumDepth + 1), nested(100000), std::string("{"),
                                     std::string("[1,]"), std::string()}) {
    EXPECT_TRUE(OutsideJSON::parse(refused).is_discarded()) << refused.size();
  }
  std::string deepObject;
  for (int i = 0; i < 200; ++i) deepObject += R"({"k":)";
  deepObject += "0" + std::string(200, '}');
  EXPECT_TRUE(OutsideJSON::parse(bytesFromString(deepObject)).is_discarded());
}

}  // namespace
}  // namespace cvl
