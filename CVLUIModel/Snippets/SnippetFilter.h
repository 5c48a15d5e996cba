#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Records/Tag.h"
#include "CVLUIModel/Library/Library.h"

// The search over the library's snippets and their grouping into packages by tag.
namespace cvl::SnippetFilter {

inline constexpr std::size_t maxQueryCharacters = 256;

// The snippets of one tag (or all) in one package; none: the snippets without a known tag.
struct Package {
  std::optional<Tag> tag;
  std::vector<Snippet> snippets;

  // The tag's id text, or "untagged".
  std::string id() const;
  bool operator==(const Package&) const = default;
};

// The library's snippets in the tag (when given) whose name, description, script or tag names
// contain the query (trimmed, first 256 characters), in library order.
std::vector<Snippet> snippets(const Library& library, std::string_view query, const std::optional<UUID>& tagID);
// One package per tag carrying any of the snippets, by tag name; the untagged package last.
std::vector<Package> packages(const std::vector<Snippet>& snippets, const std::vector<Tag>& tags);

}  // namespace cvl::SnippetFilter
