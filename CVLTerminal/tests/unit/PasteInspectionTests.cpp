#include <gtest/gtest.h>

#include <QByteArray>

#include "CVLTerminal/View/PasteInspection.h"

namespace cvl {
namespace {

TEST(PasteInspection, CountsLines) {
  const std::vector<std::tuple<std::string, int, bool>> cases = {
      {"", 0, false},      {"word", 1, false},         {"word\n", 1, true},     {"\n", 1, true},
      {"\r", 1, true},     {"a\nb", 2, true},          {"a\r\nb\r\n", 2, true}, {"\n\n", 2, true},
      {"a\r\rb", 3, true}, {"caf\xc3\xa9\nx", 2, true}};
  for (const auto& [text, lines, breaks] : cases) {
    EXPECT_EQ(PasteInspection::inspect(text), (PasteInspection{lines, breaks, ""})) << text;
  }
}

// Tabs and line breaks are no controls here; the other C0 controls, DEL and C1 are, each named
// once as an escape.
TEST(PasteInspection, NamesTheControlsThePasteLeavesOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain words", ""},
      {"tab\tcr\rlf\n", ""},
      {"nbsp\xc2\xa0 and a \xff stray byte", ""},
      {"harmless words\x1atouch FILE\x0f", "\\x1a \\x0f"},
      {"\x1b[201~\x1b[200~", "\\x1b"},
      {"a\x03\x7f\x03", "\\x03 \\x7f"},
      {"c1\xc2\x80\xc2\x9f", "\\u0080 \\u009F"},
      {std::string(1, '\0'), "\\x00"}};
  for (const auto& [text, controls] : cases) {
    EXPECT_EQ(PasteInspection::inspect(text).controls, controls) << QByteArray::fromStdString(text).toHex(' ').data();
  }
}

TEST(PasteInspection, ShowsTheControlsInPlace) {
  EXPECT_EQ(PasteInspection::showingControls("just a word\x03Xtouch FILE\x0f\tend\xc2\x9b\n"),
            "just a word\\x03Xtouch FILE\\x0f\tend\\u009B\n");
}

}  // namespace
}  // namespace cvl
