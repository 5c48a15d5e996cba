#include <gtest/gtest.h>

#include "CVLTerminal/View/PasteInspection.h"

namespace cvl {
namespace {

TEST(PasteInspection, CountsLines) {
  const std::vector<std::tuple<std::string, int, bool>> cases = {
      {"", 0, false},      {"word", 1, false},         {"word\n", 1, true},     {"\n", 1, true},
      {"\r", 1, true},     {"a\nb", 2, true},          {"a\r\nb\r\n", 2, true}, {"\n\n", 2, true},
      {"a\r\rb", 3, true}, {"caf\xc3\xa9\nx", 2, true}};
  for (const auto& [text, lines, breaks] : cases) {
    EXPECT_EQ(PasteInspection::inspect(text), (PasteInspection{lines, breaks})) << text;
  }
}

}  // namespace
}  // namespace cvl
