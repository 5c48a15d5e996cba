#include "CVLCore/Remote/HostEnvironment.h"

#include <algorithm>

#include "CVLBase/Text/ShellQuote.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/SnippetText.h"
#include "CVLCore/Remote/TextFields.h"

namespace cvl::HostEnvironment {

namespace {

std::string sentence(Problem::Case problemCase, const std::string& name) {
  auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  switch (problemCase) {
    case Problem::Case::invalidName:
      return quoted(name) +
             " is not a valid variable name. Use letters, digits and _, not starting with a digit.";
    case Problem::Case::nameTooLong:
      return "The variable name " + quoted(Text::prefixCharacters(name, 32) + "\u2026") + " is too long.";
    case Problem::Case::duplicateName:
      return "The variable " + quoted(name) + " is set more than once.";
    case Problem::Case::valueTooLong:
      return "The value of " + quoted(name) + " is too long.";
    case Problem::Case::controlCharacterInValue:
      return "The value of " + quoted(name) + " contains a line break or control character.";
    case Problem::Case::emptyName:
      return "Enter a name for each environment variable.";
    case Problem::Case::tooMany:
      return "A host can have at most " + std::to_string(maxVariables) + " environment variables.";
  }
  return {};
}

bool isValidValue(std::string_view value) {
  auto scalars = Text::scalars(value);
  return value.size() <= maxValueBytes &&
         std::none_of(scalars.begin(), scalars.end(), SnippetText::isControlScalar);
}

}  // namespace

Problem::Problem(Case problemCase, std::string name)
    : Error(sentence(problemCase, name)), case_(problemCase), name_(std::move(name)) {}

Problem Problem::invalidName(std::string name) { return Problem(Case::invalidName, std::move(name)); }
Problem Problem::nameTooLong(std::string name) { return Problem(Case::nameTooLong, std::move(name)); }
Problem Problem::duplicateName(std::string name) { return Problem(Case::duplicateName, std::move(name)); }
Problem Problem::valueTooLong(std::string name) { return Problem(Case::valueTooLong, std::move(name)); }
Problem Problem::controlCharacterInValue(std::string name) {
  return Problem(Case::controlCharacterInValue, std::move(name));
}
Problem Problem::emptyName() { return Problem(Case::emptyName, {}); }
Problem Problem::tooMany() { return Problem(Case::tooMany, {}); }

bool isValidName(std::string_view name) {
  return TextFields::isASCIIIdentifier(name, maxNameCharacters, false);
}

std::optional<Problem> validateEntry(std::string_view name, std::string_view value) {
  std::string text(name);
  if (name.empty()) return Problem::emptyName();
  if (Text::characterCount(name) > maxNameCharacters) return Problem::nameTooLong(text);
  if (!isValidName(name)) return Problem::invalidName(text);
  if (value.size() > maxValueBytes) return Problem::valueTooLong(text);
  if (!isValidValue(value)) return Problem::controlCharacterInValue(text);
  return std::nullopt;
}

Variables validate(const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.size() > maxVariables) throw Problem::tooMany();
  Variables variables;
  for (const auto& [name, value] : entries) {
    if (auto problem = validateEntry(name, value)) throw *problem;
    if (!variables.emplace(name, value).second) throw Problem::duplicateName(name);
  }
  return variables;
}

std::optional<std::string> exportCommand(const Variables& variables) {
  std::string line;
  std::size_t kept = 0;
  // std::map keeps its names in plain byte order.
  for (const auto& [name, value] : variables) {
    if (kept == maxVariables) break;
    if (!isValidName(name) || !isValidValue(value)) continue;
    line += " " + name + "=" + ShellQuote::quote(value);
    ++kept;
  }
  if (kept == 0) return std::nullopt;
  return " export" + line;
}

}  // namespace cvl::HostEnvironment
