#pragma once

#include <cstddef>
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

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace cvl
