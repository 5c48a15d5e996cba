/*
 * Matches hosts against comma-separated pattern lists and decides which lists are acceptable. Both
 * sides are lowercased in matches before wildcardMatch compares bytes.
 */
#include "CVLCore/Trust/HostPattern.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Text/Text.h"
#include "CVLCore/Remote/TextFields.h"

namespace cvl::HostPattern {

bool wildcardMatch(std::string_view text, std::string_view pattern) {
  std::size_t i = 0;
  std::size_t p = 0;
  std::optional<std::size_t> star;
  std::size_t starText = 0;
  // On a mismatch the last star takes one more byte and matching resumes behind it. For "aab" and
  // "*ab", the star first takes nothing and "b" fails against the second "a"; it then takes one
  // "a" and "ab" fits.
  while (i < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[i])) {
      ++i;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p;
      starText = i;
      ++p;
    } else if (star) {
      i = ++starText;
      p = *star + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool matches(std::string_view list, std::string_view host, std::int64_t port) {
  auto name = Text::lowercased(host);
  std::vector<std::string> candidates{name};
  // Host example.com on port 2222 also tries "[example.com]:2222", so a bare pattern covers every
  // port and a bracketed one just its own.
  if (port != 22) candidates.push_back("[" + name + "]:" + std::to_string(port));
  bool matched = false;
  for (auto piece : TextFields::split(list, ',')) {
    auto pattern = Text::lowercased(TextFields::trimmingSpacesAndTabs(piece));
    if (pattern.empty()) continue;
    bool negated = pattern.front() == '!';
    if (negated) pattern.erase(0, 1);
    bool hit = std::any_of(candidates.begin(), candidates.end(),
                           [&](const std::string& candidate) { return wildcardMatch(candidate, pattern); });
    // With "*.example.com,!bad.example.com", bad.example.com hits the first pattern yet is refused
    // here, so the order of pieces does not matter.
    if (hit && negated) return false;
    matched = matched || hit;
  }
  return matched;
}

bool isValidList(std::string_view list) {
  auto trimmed = TextFields::trimmingSpacesAndTabs(list);
  if (trimmed.empty() || trimmed.size() > maxListBytes) return false;
  bool clean = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    auto scalar = static_cast<char32_t>(static_cast<unsigned char>(c));
    return scalar < 0x80 && !Text::isWhitespaceOrNewline(scalar);
  });
  if (!clean) return false;
  auto pieces = TextFields::split(trimmed, ',');
  // Negations can only turn a host away, so a list of nothing else would never apply.
  return std::any_of(pieces.begin(), pieces.end(),
                     [](std::string_view piece) { return piece.front() != '!'; });
}

}  // namespace cvl::HostPattern
