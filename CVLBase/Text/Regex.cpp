#include "CVLBase/Text/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "CVLBase/Core/Error.h"

namespace cvl {

struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern,
                                              const icu::UnicodeString& input) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  if (U_FAILURE(status)) throw Error(std::string("regex matcher: ") + u_errorName(status));
  // Long inputs must not end in a backtracking-stack error that would pass text through unmatched.
  matcher->setStackLimit(0, status);
  return matcher;
}

void throwIfFailed(UErrorCode status) {
  if (U_FAILURE(status)) throw Error(std::string("regex match: ") + u_errorName(status));
}

}  // namespace

Regex::Regex(std::string_view pattern, bool caseInsensitive) : compiled_(std::make_unique<Compiled>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  compiled_->pattern.reset(icu::RegexPattern::compile(
      unicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status)) {
    throw Error("regex does not compile at offset " + std::to_string(parseError.offset) + ": " +
                u_errorName(status));
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matches(std::string_view text) const {
  const auto input = unicode(text);
  auto matcher = matcherFor(*compiled_->pattern, input);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = matcher->matches(status);
  throwIfFailed(status);
  return found;
}

bool Regex::contains(std::string_view text) const {
  const auto input = unicode(text);
  auto matcher = matcherFor(*compiled_->pattern, input);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = matcher->find(0, status);
  throwIfFailed(status);
  return found;
}

Regex::Replacement Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
  return replaceAll(text, replacementTemplate, nullptr);
}

Regex::Replacement Regex::replaceAll(std::string_view text, std::string_view replacementTemplate,
                                     const Accept& accept) const {
  const auto input = unicode(text);
  auto matcher = matcherFor(*compiled_->pattern, input);
  const auto templ = unicode(replacementTemplate);
  icu::UnicodeString out;
  std::size_t count = 0;
  int32_t copied = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (matcher->find(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    throwIfFailed(status);
    if (accept) {
      const auto group1 = matcher->groupCount() >= 1 ? matcher->group(1, status) : icu::UnicodeString();
      throwIfFailed(status);
      if (!accept(utf8(input.tempSubString(copied, start - copied)), utf8(input.tempSubString(start, end - start)),
                  utf8(group1))) {
        out.append(input, copied, end - copied);
        copied = end;
        continue;
      }
    }
    out.append(input, copied, start - copied);
    // "$n" names group n; every other character of the template is literal.
    icu::UnicodeString piece;
    for (int32_t i = 0; i < templ.length(); ++i) {
      const char16_t c = templ.charAt(i);
      if (c == u'$' && i + 1 < templ.length() && templ.charAt(i + 1) >= u'0' && templ.charAt(i + 1) <= u'9') {
        const int32_t group = templ.charAt(++i) - u'0';
        if (group <= matcher->groupCount()) piece.append(matcher->group(group, status));
        throwIfFailed(status);
      } else {
        piece.append(c);
      }
    }
    // A match replaced by itself is not a replacement.
    if (piece != input.tempSubString(start, end - start)) ++count;
    out.append(piece);
    copied = end;
  }
  throwIfFailed(status);
  if (count == 0) return {std::string(text), 0};
  out.append(input, copied, input.length() - copied);
  return {utf8(out), count};
}

}  // namespace cvl
