#include "CVLCore/Remote/SnippetTemplate.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/ShellQuote.h"
#include "CVLCore/Remote/TextFields.h"

namespace cvl {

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
  std::string_view rest = script;
  while (true) {
    auto open = rest.find("{{");
    if (open == std::string_view::npos) {
      pending += rest;
      flush();
      return parsed;
    }
    pending += rest.substr(0, open);
    auto afterOpen = rest.substr(open + 2);
    auto close = afterOpen.find("}}");
    auto variable = close == std::string_view::npos ? std::nullopt : placeholder(afterOpen.substr(0, close));
    if (variable) {
      flush();
      parsed.parts.emplace_back(std::move(*variable));
      rest = afterOpen.substr(close + 2);
    } else {
      pending += '{';
      rest = rest.substr(open + 1);
    }
  }
}

std::vector<std::string> SnippetTemplate::variableNames() const {
  std::vector<std::string> names;
  for (const auto& part : parts) {
    const auto* variable = std::get_if<Variable>(&part);
    if (variable && std::find(names.begin(), names.end(), variable->name) == names.end()) {
      names.push_back(variable->name);
    }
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
