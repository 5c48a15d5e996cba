#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

// A coarse lexer for shell command lines: finds the simple commands of a line and the real
// command word of each. It never expands or runs anything and never fails. Redirections are
// read as a shell reads them: an unquoted operator, optionally after a file-descriptor number,
// and its target word; they are not words of the command.
struct ShellWords {
  struct Token {
    enum class Kind { word, redirection, separator };
    Kind kind = Kind::word;
    // A word without its quotes and escapes; a redirection's operator and target; a separator.
    std::string text;
    // Where the token stands in the line, quotes included.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Token&) const = default;
  };

  struct Segment {
    std::vector<std::string> words;
    // The operator that ended the segment; none for the segment that ends the input.
    std::optional<std::string> separator;
    bool operator==(const Segment&) const = default;
  };

  struct Flags {
    std::set<std::string> shortOptions;  // characters, case kept
    std::set<std::string> longOptions;   // lowercased, with their dashes
  };

  // In line order; linear in the line's length.
  static std::vector<Token> tokens(std::string_view line);
  static std::vector<Segment> split(std::string_view line);
  static std::string commandName(std::string_view word);
  static std::vector<std::string> commandWords(const std::vector<std::string>& words);
  static Flags flags(const std::vector<std::string>& words);
  static std::vector<std::string> positionals(const std::vector<std::string>& words);

  static const std::set<std::string>& wrappers();
  static const std::map<std::string, std::set<std::string>>& wrapperOptionsWithValue();

  ShellWords() = delete;
};

}  // namespace cvl
