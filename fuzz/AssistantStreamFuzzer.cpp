#include <string>

#include "CVLTerminal/Assistant/DangerousCommandChecker.h"
#include "CVLUIModel/Assistant/AIRequestBuilder.h"
#include "CVLUIModel/Assistant/AnthropicStreamParser.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

// A streamed answer of the assistant's provider, one server-sent event line per input line,
// then the suggestion it carries and the danger check of its command, as the sheet runs them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  AnthropicStreamParser parser;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    if (line.size() > AnthropicStreamParser::maxLineBytes) {
      parser.markOverflow();
    } else {
      parser.consume(line);
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  fuzz::require(parser.text.size() <= AnthropicStreamParser::maxTextBytes);
  const auto suggestion = fuzz::parsedOrNothing([&] { return parser.finish(); });
  if (suggestion) {
    fuzz::require(suggestion->command.size() <= AISuggestionParser::commandLimit * 4);
    DangerousCommandChecker::reasons(suggestion->command);
  }
  fuzz::expectingErrors([&] { AISuggestionParser::parse(parser.text); });
  return 0;
}
