#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CVLBase/Core/Error.h"

namespace cvl {

// A snippet script as literal text and {{name}} / {{name|q}} variables. Parsing never fails:
// whatever is not a well-formed variable stays literal text.
struct SnippetTemplate {
  static constexpr std::size_t maxVariableNameCharacters = 64;

  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Variable {
    std::string name;
    // The "q" filter: the value is single-quoted for a POSIX shell.
    bool quoted = false;
    bool operator==(const Variable&) const = default;
  };
  using Part = std::variant<Text, Variable>;

  // No value was given for a variable. `what()` is the user's sentence in English.
  class RenderError : public Error {
   public:
    static RenderError missingValue(std::string name);
    const std::string& name() const { return name_; }
    bool operator==(const RenderError& other) const { return name_ == other.name_; }

   private:
    explicit RenderError(std::string name);
    std::string name_;
  };

  std::vector<Part> parts;

  static SnippetTemplate parse(std::string_view script);
  // The text between the braces as a variable, or none.
  static std::optional<Variable> placeholder(std::string_view inner);
  static bool isValidVariableName(std::string_view name);

  // Each variable's name once, in the order of first appearance.
  std::vector<std::string> variableNames() const;
  bool hasVariables() const;
  // Throws RenderError for the first variable without a value.
  std::string render(const std::map<std::string, std::string>& values) const;

  bool operator==(const SnippetTemplate&) const = default;
};

}  // namespace cvl
