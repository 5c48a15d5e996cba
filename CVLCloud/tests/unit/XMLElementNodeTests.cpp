#include <gtest/gtest.h>

#include "CVLCloud/XML/XMLElementNode.h"

namespace cvl {
namespace {

std::optional<XMLElementNode> parse(const std::string& text) {
  return XMLElementNode::parse(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XMLElementNode, BuildsTextAndChildrenInDocumentOrder) {
  auto root = parse("<r><c>x</c></r>");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, (XMLElementNode{"r", "", {{"c", "x", {}}}}));

  auto indented = parse("<r>\n  <c>  x  </c>\n</r>");
  ASSERT_TRUE(indented);
  EXPECT_EQ(indented->text, "\n  \n");
  EXPECT_EQ(indented->string({}), std::nullopt);
  EXPECT_EQ(indented->child("c")->text, "  x  ");
  EXPECT_EQ(indented->string({"c"}), "x");

  EXPECT_EQ(parse("<r>x<c/>y</r>")->text, "xy");
  EXPECT_EQ(parse("<r>a&amp;b&#38;c</r>")->text, "a&b&c");
}

TEST(XMLElementNode, KeepsLocalNamesAndDropsAttributes) {
  auto prefixed = parse("<p:r xmlns:p=\"urn:x\"><p:c/></p:r>");
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(prefixed->name, "r");
  EXPECT_EQ(prefixed->children.at(0).name, "c");
  EXPECT_EQ(parse("<r xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\"><c/></r>")->children.at(0).name,
            "c");
  EXPECT_EQ(parse("<r a=\"1\"><c b=\"2\"/></r>"), parse("<r><c/></r>"));
}

TEST(XMLElementNode, RefusesDeepMalformedAndDoctypeDocuments) {
  EXPECT_TRUE(parse(nested(64)));
  EXPECT_FALSE(parse(nested(65)));
  // Far deeper than any stack could follow element by element.
  EXPECT_FALSE(parse(nested(1 << 20)));
  for (const std::string bad : {"", "<r>", "<r><c></r>", "not xml", "<r></r><s/>"})
    EXPECT_FALSE(parse(bad)) << bad;
  EXPECT_FALSE(parse("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"));
  EXPECT_FALSE(parse("<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"));
  EXPECT_FALSE(parse("<!DOCTYPE r><r/>"));
}

TEST(XMLElementNode, LookupsTakeTheFirstMatch) {
  auto root =
      parse("<r><l><item>1</item><other/><item>2</item></l><l><item>3</item></l><n>a</n><n>b</n></r>");
  ASSERT_TRUE(root);
  auto items = root->items("l");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->text, "2");
  EXPECT_TRUE(root->items("missing").empty());
  EXPECT_EQ(root->string({"n"}), "a");
  EXPECT_EQ(root->string({"missing", "n"}), std::nullopt);
}

}  // namespace
}  // namespace cvl
