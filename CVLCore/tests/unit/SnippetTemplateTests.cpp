#include <gtest/gtest.h>

#include "CVLCore/Remote/SnippetTemplate.h"

namespace cvl {
namespace {

using Text = SnippetTemplate::Text;
using Variable = SnippetTemplate::Variable;
using Parts = std::vector<SnippetTemplate::Part>;

TEST(SnippetTemplate, Parse) {
  struct Test {
    std::string script;
    Parts expected;
  };
  std::string longName(64, 'n');
  for (const auto& test : std::vector<Test>{
           {"", {}},
           {"ls -la", {Text{"ls -la"}}},
           {"{{host}}", {Variable{"host", false}}},
           {"ssh {{ host }} -p {{port}}",
            {Text{"ssh "}, Variable{"host", false}, Text{" -p "}, Variable{"port", false}}},
           {"{{ host | q }}", {Variable{"host", true}}},
           {"{{\thost\t|\tq\t}}", {Variable{"host", true}}},
           {"{{host|Q}}", {Text{"{{host|Q}}"}}},
           {"{{host|}}", {Text{"{{host|}}"}}},
           {"{{host|q|q}}", {Text{"{{host|q|q}}"}}},
           {"{{}}", {Text{"{{}}"}}},
           {"{{ 1host }}", {Text{"{{ 1host }}"}}},
           {"{{-x}}", {Text{"{{-x}}"}}},
           {"{{a b}}", {Text{"{{a b}}"}}},
           {"{{\nhost}}", {Text{"{{\nhost}}"}}},
           {"{{" + longName + "}}", {Variable{longName, false}}},
           {"{{" + longName + "n}}", {Text{"{{" + longName + "n}}"}}},
           {"{{my-var}}{{_tmp2}}", {Variable{"my-var", false}, Variable{"_tmp2", false}}},
           {"echo {{host", {Text{"echo {{host"}}},
           {"echo host}}", {Text{"echo host}}"}}},
           {"{{{host}}", {Text{"{"}, Variable{"host", false}}},
           {"a{{x}}{{y}}b", {Text{"a"}, Variable{"x", false}, Variable{"y", false}, Text{"b"}}},
           {"{{bad}{{ok}}", {Text{"{{bad}"}, Variable{"ok", false}}},
           {"{{{{{{x}}", {Text{"{{{{"}, Variable{"x", false}}},
           {"{{ {{ }} x}}", {Text{"{{ {{ }} x}}"}}},
           {"{{x}}}}{{", {Variable{"x", false}, Text{"}}{{"}}},
       }) {
    EXPECT_EQ(SnippetTemplate::parse(test.script).parts, test.expected) << test.script;
  }
}

TEST(SnippetTemplate, NamesAndRendering) {
  auto snippet = SnippetTemplate::parse("echo {{name|q}} {{a}} {{ a | q }} {{b}}");
  EXPECT_EQ(snippet.variableNames(), (std::vector<std::string>{"name", "a", "b"}));
  EXPECT_TRUE(snippet.hasVariables());
  EXPECT_EQ(snippet.render({{"name", "it's"}, {"a", ""}, {"b", "{{name}}"}}), "echo 'it'\\''s'  '' {{name}}");
  try {
    snippet.render({{"a", "1"}});
    FAIL();
  } catch (const SnippetTemplate::RenderError& error) {
    EXPECT_EQ(error, SnippetTemplate::RenderError::missingValue("name"));
    EXPECT_STREQ(error.what(), "Enter a value for \"name\".");
  }
  auto plain = SnippetTemplate::parse("uptime");
  EXPECT_FALSE(plain.hasVariables());
  EXPECT_EQ(plain.render({}), "uptime");
  EXPECT_EQ(SnippetTemplate::parse("").render({}), "");
}

}  // namespace
}  // namespace cvl
