/*
 * Runs the quoting, snippet and environment code against real shells and compares the bytes that
 * come back. Both tests feed the same list of texts through each installed shell: the first as a
 * printf argument, the second as variables set by one export line. Only the first fails over a
 * shell that is not installed; the second passes over it.
 */
#include <gtest/gtest.h>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLCore/Remote/HostEnvironment.h"
#include "CVLCore/Remote/SnippetTemplate.h"
#include "CVLCore/tests/integration/ShellCases.h"

namespace cvl {
namespace {

const std::vector<std::string> hostileTexts{
    "",
    "'",
    "''",
    "it's",
    "'\\''",
    "$(touch /tmp/cvl-quote-pwned)",
    "`id`",
    "${HOME}",
    "$HOME",
    "\\",
    "\\n",
    "a\nb\n",
    "\"double\"",
    "; rm -rf / #",
    "| cat && true || false &",
    "*",
    "~",
    "!!",
    "-n",
    "--",
    "%s%d%n",
    "  spaced  out  ",
    "\t",
    "\x01\x1b[31m\x7f",
    "caf\u00e9 \u2603 \xf0\x9f\x90\xa7",
    "a'b'c''d",
};

TEST(ShellQuoteThroughShells, RoundTripsHostileTexts) {
  for (const auto& shell : test::posixShells()) {
    if (!shell.installed()) {
      ADD_FAILURE() << shell.name << " is not installed";
      continue;
    }
    for (const auto& text : hostileTexts) {
      // The format is a fixed '%s', so printf copies its argument as it is and a difference in the
      // output points to the quoting.
      auto result = shell.run("printf '%s' " + ShellQuote::quote(text));
      EXPECT_EQ(result.exitCode, 0) << shell.name << ": " << result.standardError;
      EXPECT_EQ(result.standardOutput, text) << shell.name;
      auto rendered = SnippetTemplate::parse("printf '%s' {{v|q}}").render({{"v", text}});
      EXPECT_EQ(shell.run(rendered).standardOutput, text) << shell.name;
    }
  }
  // Were the $(touch ...) text expanded by a shell, this file would be there.
  EXPECT_FALSE(std::filesystem::exists("/tmp/cvl-quote-pwned"));
}

TEST(HostEnvironmentThroughShells, ExportLineSetsExactValues) {
  HostEnvironment::Variables variables;
  std::string listing;
  for (std::size_t i = 0; i < hostileTexts.size(); ++i) {
    // Names keep the index of their text even where an entry is refused, so V3 below is still
    // it's.
    if (HostEnvironment::validateEntry("V" + std::to_string(i), hostileTexts[i])) continue;
    variables["V" + std::to_string(i)] = hostileTexts[i];
  }
  variables["LONG"] = std::string(4096, 'x');
  variables["bad-name"] = "skipped";
  for (const auto& [name, value] : variables) {
    // A NUL ends each entry, since values such as a\nb\n hold newlines themselves; the shell's
    // printf turns \0 into that byte.
    if (HostEnvironment::isValidName(name)) listing += "printf '%s=%s\\0' " + name + " \"$" + name + "\"; ";
  }
  auto line = HostEnvironment::exportCommand(variables);
  ASSERT_TRUE(line);
  for (const auto& shell : test::posixShells()) {
    if (!shell.installed()) continue;
    auto result = shell.run(*line + "\n" + listing);
    ASSERT_EQ(result.exitCode, 0) << shell.name << ": " << result.standardError;
    std::string expected;
    for (const auto& [name, value] : variables) {
      // The NUL is built with a count because appending a "\0" literal would add nothing.
      if (HostEnvironment::isValidName(name)) expected += name + "=" + value + std::string(1, '\0');
    }
    EXPECT_EQ(result.standardOutput, expected) << shell.name;
    // Exported, not only set: a child process sees them.
    auto child = shell.run(*line + "\nexec env");
    EXPECT_NE(child.standardOutput.find("\nV3=it's\n"), std::string::npos) << shell.name;
  }
}

}  // namespace
}  // namespace cvl
