#include <gtest/gtest.h>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLCore/Remote/SnippetText.h"

namespace cvl {
namespace {

TEST(ShellQuote, Quote) {
  EXPECT_EQ(ShellQuote::quote(""), "''");
  EXPECT_EQ(ShellQuote::quote("'"), "''\\'''");
  EXPECT_EQ(ShellQuote::quote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote::quote("a\n$HOME\\ \u00e9"), "'a\n$HOME\\ \u00e9'");
}

TEST(SnippetText, TerminalInput) {
  struct Test {
    std::string text;
    std::string expected;
  };
  for (const auto& test : std::vector<Test>{
           {"", "\r"},
           {"a\r\nb\n", "a\rb\r"},
           {"a\nb", "a\rb\r"},
           {"a\rb\r", "a\rb\r"},
           {"a\r\r\n", "a\r\r"},
           {"\n\n", "\r\r"},
       }) {
    EXPECT_EQ(SnippetText::terminalInput(test.text), test.expected);
  }
}

TEST(SnippetText, ControlCharacters) {
  EXPECT_FALSE(SnippetText::containsControlCharacters(""));
  EXPECT_FALSE(SnippetText::containsControlCharacters("ls -la\tx\r\n\u00e9"));
  for (const auto& text :
       std::vector<std::string>{"\x1b[A", "\a", "\x7f", "a\u0085", "\u009f", std::string(1, '\0')}) {
    EXPECT_TRUE(SnippetText::containsControlCharacters(text));
  }
}

}  // namespace
}  // namespace cvl
