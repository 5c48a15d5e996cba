#include "CVLCore/Remote/SnippetTemplate.h"

#include <algorithm>
#include <unordered_set>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/TextFields.h"

namespace cvl {

namespace {

// The first `needle` at or after an offset. Offsets asked for never decrease, so a match
// still ahead is reused and the text is scanned once in all.
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  std::size_t from(std::size_t offset) {
    if (!searched_ || (found_ != std::string_view::npos && found_ < offset)) {
      found_ = text_.find(needle_, offset);
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t found_ = std::string_view::npos;
  bool searched_ = false;
};

}  // namespace

SnippetTemplate::RenderError::RenderError(std::string name)
    : Error("Enter a value for \"" + name + "\"."), name_(std::move(name)) {}

SnippetTemplate::RenderError SnippetTemplate::RenderError::missingValue(std::string name) {
  return RenderError(std::move(name));
}

bool SnippetTemplate::isValidVariableName(std::string_view name) {
  return TextFields::isASCIIIdentifier(name, maxVariableNameCharacters, true);
}

std::optional<SnippetTemplate::Variable> SnippetTemplate::placeholder(std::string_view inner) {
  auto trimmed = cvl::Text::trimmingWhitespace(inner);
  Variable variable;
  auto bar = trimmed.find('|');
  if (bar == std::string::npos) {
    variable.name = trimmed;
  } else {
    if (cvl::Text::trimmingWhitespace(std::string_view(trimmed).substr(bar + 1)) != "q") return std::nullopt;
    variable.name = cvl::Text::trimmingWhitespace(std::string_view(trimmed).substr(0, bar));
    variable.quoted = true;
  }
  if (!isValidVariableName(variable.name)) return std::nullopt;
  return variable;
}

SnippetTemplate SnippetTemplate::parse(std::string_view script) {
  SnippetTemplate parsed;
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) parsed.parts.emplace_back(Text{std::move(pending)});
    pending.clear();
  };
  ForwardSearch opens(script, "{{"), closes(script, "}}"), braces(script, "{");
  std::size_t position = 0;
  while (true) {
    const auto open = opens.from(position);
    if (open == std::string_view::npos) {
      pending += script.substr(position);
      flush();
      return parsed;
    }
    pending += script.substr(position, open - position);
    const auto close = closes.from(open + 2);
    // A variable holds no brace, so only braceless insides are read: each byte at most once.
    std::optional<Variable> variable;
    if (close != std::string_view::npos && braces.from(open + 2) >= close) {
      variable = placeholder(script.substr(open + 2, close - open - 2));
    }
    if (variable) {
      flush();
      parsed.parts.emplace_back(std::move(*variable));
      position = close + 2;
    } else {
      pending += '{';
      position = open + 1;
    }
  }
}

std::vector<std::string> SnippetTemplate::variableNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const auto& part : parts) {
    const auto* variable = std::get_if<Variable>(&part);
    if (variable && seen.insert(variable->name).second) names.push_back(variable->name);
  }
  return names;
}

bool SnippetTemplate::hasVariables() const {
  return std::any_of(parts.begin(), parts.end(),
                     [](const Part& part) { return std::holds_alternative<Variable>(part); });
}

std::string SnippetTemplate::render(const std::map<std::string, std::string>& values) const {
  std::string rendered;
  for (const auto& part : parts) {
    if (const auto* text = std::get_if<Text>(&part)) {
      rendered += text->text;
      continue;
    }
    const auto& variable = std::get<Variable>(part);
    auto value = values.find(variable.name);
    if (value == values.end()) throw RenderError::missingValue(variable.name);
    rendered += variable.quoted ? ShellQuote::quote(value->second) : value->second;
  }
  return rendered;
}

}  // namespace cvl
