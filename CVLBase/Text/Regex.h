#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cvl {

// A compiled ICU regular expression over UTF-8 text. The pattern is compiled once; matching
// and replacing may then run on any thread at once.
class Regex {
 public:
  struct Replacement {
    std::string text;
    std::size_t count = 0;
  };

  // Throws cvl::Error when the pattern does not compile.
  explicit Regex(std::string_view pattern, bool caseInsensitive = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  bool matches(std::string_view text) const;
  bool contains(std::string_view text) const;

  // Replaces every non-overlapping match, searched from the start, by the template, in which
  // "$1", "$2" … stand for capture groups; counts the matches that the replacement changed.
  Replacement replaceAll(std::string_view text, std::string_view replacementTemplate) const;
  // The same, asking `accept` of each match in order: `before` is the text since the previous
  // match (or the start), `match` the whole match, `group1` its first group. A refused match
  // stays as it is.
  using Accept = std::function<bool(std::string_view before, std::string_view match, std::string_view group1)>;
  Replacement replaceAll(std::string_view text, std::string_view replacementTemplate, const Accept& accept) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace cvl
