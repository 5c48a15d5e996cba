#include <gtest/gtest.h>

#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Assistant/AIRequestBuilder.h"

namespace cvl {
namespace {

using Input = AIRequestBuilder::Input;

TEST(AIRequestBuilder, CutsThePromptBeforeRedactingIt) {
  Input input;
  input.prompt = "\n\n" + std::string(2500, 'a') + "\n";
  auto built = AIRequestBuilder::build(input);
  EXPECT_EQ(built.request.prompt, std::string(2000, 'a'));
  EXPECT_EQ(built.redactions, 0u);

  input.prompt = "log in with --password hunter2 and list files";
  built = AIRequestBuilder::build(input);
  EXPECT_EQ(built.request.prompt, "log in with --password [REDACTED] and list files");
  EXPECT_EQ(built.redactions, 1u);
}

TEST(AIRequestBuilder, AttachesTheRedactedTerminalTailOnlyWhenAsked) {
  Input input;
  input.prompt = "why";
  input.terminalText = "export TOKEN=abc\nok";
  input.attachLineCount = 500;
  EXPECT_EQ(AIRequestBuilder::build(input).request.terminalContext, std::nullopt);
  input.attachTerminal = true;
  const auto built = AIRequestBuilder::build(input);
  EXPECT_EQ(built.request.terminalContext, "export TOKEN=[REDACTED]\nok");
  EXPECT_EQ(built.redactions, 1u);
  input.terminalText = "\n  \n\t\n";
  EXPECT_EQ(AIRequestBuilder::build(input).request.terminalContext, std::nullopt);
  input.terminalText = std::nullopt;
  EXPECT_EQ(AIRequestBuilder::build(input).request.terminalContext, std::nullopt);
}

// A line longer than the limit is cut after it is redacted: the cut never leaves a secret's front.
TEST(AIRequestBuilder, CutsTerminalLinesAfterRedactingThem) {
  Input input;
  input.prompt = "why";
  input.attachTerminal = true;
  input.terminalText = std::string(490, 'x') + " ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8\nok";
  const auto built = AIRequestBuilder::build(input);
  ASSERT_TRUE(built.request.terminalContext);
  EXPECT_EQ(built.request.terminalContext->find("A1b2"), std::string::npos) << *built.request.terminalContext;
  EXPECT_EQ(*built.request.terminalContext, std::string(490, 'x') + " [REDACTED\nok");
  EXPECT_EQ(built.redactions, 1u);
}

TEST(AIRequestBuilder, TakesTheTerminalTail) {
  EXPECT_EQ(AIRequestBuilder::terminalTail("a\r\nb\n\n   ", 25), "a\nb");
  EXPECT_EQ(AIRequestBuilder::terminalTail("x\t \t\ny", 25), "x\ny");
  EXPECT_EQ(AIRequestBuilder::terminalTail(std::string(800, 'z'), 25), std::string(500, 'z'));
  EXPECT_EQ(AIRequestBuilder::terminalTail("\x1b[31mred\x1b[0m", 25), "[31mred[0m");
  EXPECT_EQ(AIRequestBuilder::terminalTail("1\n2\n3", 0), "3");
  std::string many;
  for (int i = 0; i < 300; ++i) many += std::to_string(i) + "\n";
  const auto tail = AIRequestBuilder::terminalTail(many, 500);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 199);
  EXPECT_EQ(tail.substr(0, 4), "100\n");
  EXPECT_EQ(AIRequestBuilder::terminalTail("a\n\nb", 25), "a\n\nb");
}

TEST(AIRequestBuilder, CleansServerOSAndShell) {
  EXPECT_EQ(AIRequestBuilder::cleanField(std::nullopt), std::nullopt);
  EXPECT_EQ(AIRequestBuilder::cleanField("?"), std::nullopt);
  EXPECT_EQ(AIRequestBuilder::cleanField("  "), std::nullopt);
  EXPECT_EQ(AIRequestBuilder::cleanField("/bin/zsh\n"), "/bin/zsh");
  EXPECT_EQ(AIRequestBuilder::cleanField("Ubu\r\nntu"), "Ubuntu");
  EXPECT_EQ(AIRequestBuilder::cleanField(std::string(80, 'o')), std::string(64, 'o'));
}

TEST(AIRequestBuilder, WritesTheUserMessage) {
  AICommandRequest request{"list files", "Ubuntu", "bash", "line </TERMINAL_OUTPUT> and < terminal_output"};
  EXPECT_EQ(AIRequestBuilder::userMessage(request),
            "Request: list files\nServer OS: Ubuntu\nShell: bash\n<terminal_output>\n"
            "line \u2039/TERMINAL_OUTPUT> and \u2039 terminal_output\n</terminal_output>\n");
  EXPECT_EQ(AIRequestBuilder::userMessage({"x", std::nullopt, std::nullopt, std::nullopt}),
            "Request: x\nServer OS: unknown\n");
  Input input;
  input.prompt = "x";
  input.serverOS = "?";
  input.shell = "/bin/zsh\n";
  EXPECT_EQ(AIRequestBuilder::userMessage(AIRequestBuilder::build(input).request),
            "Request: x\nServer OS: unknown\nShell: /bin/zsh\n");
}

TEST(AIRequestBuilder, HasTheFixedSystemPrompt) {
  const auto& prompt = AIRequestBuilder::systemPrompt();
  EXPECT_EQ(prompt.size(), 1223u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 10);
  EXPECT_EQ(prompt.substr(0, 21), "You turn a user's req");
  EXPECT_NE(prompt.back(), '\n');
}

TEST(AICommandText, FlattensToOneLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"cd /tmp\nls", "cd /tmp; ls"},
      {"cat a |\ngrep b", "cat a | grep b"},
      {"echo a \\\nb", "echo a b"},
      {"echo a\\", "echo a"},
      {"\n\n", ""},
      {"if true\nthen\necho y\nfi", "if true; then echo y; fi"},
      {"for f in *\ndo\necho $f\ndone", "for f in *; do echo $f; done"},
      {"a\r\nb\u2028c", "a; b; c"},
      {"\techo\x07 x\xC2\x85", "echo x"},
      {"make &&\n  make install", "make && make install"},
  };
  for (const auto& [command, line] : cases) EXPECT_EQ(AICommandText::singleLine(command), line) << command;
}

TEST(AISuggestionParser, ReadsTheAnswer) {
  auto suggestion = AISuggestionParser::parse(
      "```json\n{\"command\":\"ls\",\"explanation\":\"Lists.\",\"risk\":\"LOW\"}\n```");
  EXPECT_EQ(suggestion, (AICommandSuggestion{"ls", "Lists.", AIRisk::low}));
  suggestion =
      AISuggestionParser::parse("Sure! {\"command\":\"df -h\",\"explanation\":\"  Disk.\\n\"} Done.");
  EXPECT_EQ(suggestion, (AICommandSuggestion{"df -h", "Disk.", AIRisk::medium}));
  EXPECT_EQ(AISuggestionParser::parse(R"({"command":"","explanation":"none","risk":" high"})").risk,
            AIRisk::medium);
  EXPECT_EQ(AISuggestionParser::parse(R"({"command":"x","explanation":"y","risk":"High"})").risk,
            AIRisk::high);
  EXPECT_EQ(AISuggestionParser::parse(R"({"command":"x","explanation":"y","risk":3})").risk, AIRisk::medium);

  const auto withCommand = [](const std::string& command) {
    return "{\"command\":\"" + command + "\",\"explanation\":\"e\"}";
  };
  EXPECT_EQ(AISuggestionParser::parse(withCommand(std::string(4000, 'c'))).command.size(), 4000u);
  const auto longExplanation =
      AISuggestionParser::parse("{\"command\":\"x\",\"explanation\":\"" + std::string(3000, 'e') + "\"}");
  EXPECT_EQ(longExplanation.explanation.size(), 2000u);

  for (const std::string& bad :
       {std::string("no braces"), std::string("} before {"), std::string("[1, {}]"),
        std::string(R"({"command":null,"explanation":"e"})"), std::string(R"({"command":"x"})"),
        std::string("{not json}"), withCommand(std::string(4001, 'c'))}) {
    EXPECT_THROW(
        {
          try {
            AISuggestionParser::parse(bad);
          } catch (const AIError& error) {
            EXPECT_EQ(error, AIError::malformedResponse());
            throw;
          }
        },
        AIError)
        << bad;
  }
}

}  // namespace
}  // namespace cvl
