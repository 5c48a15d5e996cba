#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text rules shared by the editors' drafts.
namespace cvl::DraftText {

// Without white space and line breaks at both ends.
std::string trimmed(std::string_view text);
// Without spaces and tabs at both ends; line breaks stay.
std::string spaceTrimmed(std::string_view text);
// Any scalar is white space or a line break.
bool containsWhitespace(std::string_view text);
// Empty, white space inside, or `limit` characters or more.
bool isUnusableAddress(std::string_view trimmedText, std::size_t limit = 256);
// The decimal text of a stored number, empty for none.
std::string numberText(const std::optional<std::int64_t>& number);
// An empty text for none.
std::string orEmpty(const std::optional<std::string>& text);
// None for an empty text.
std::optional<std::string> nonEmpty(std::string text);

}  // namespace cvl::DraftText
