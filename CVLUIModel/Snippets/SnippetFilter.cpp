/*
 * Selects snippets by search text and tag, and groups a list of snippets into packages by tag.
 * Both functions work on copies and keep the snippets in the order given.
 */
#include "CVLUIModel/Snippets/SnippetFilter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "CVLBase/Text/Text.h"

namespace cvl::SnippetFilter {

// The fixed word cannot equal a UUID string, so the untagged package has an id of its own.
std::string Package::id() const { return tag ? tag->id.uuidString() : "untagged"; }

std::vector<Snippet> snippets(const Library& library, std::string_view query, const std::optional<UUID>& tagID) {
  const auto search = Text::prefixCharacters(Text::trimmingWhitespaceAndNewlines(query), maxQueryCharacters);
  std::unordered_map<UUID, std::string> tagNames;
  for (const auto& tag : library.tags) tagNames.emplace(tag.id, tag.name);
  std::vector<Snippet> kept;
  for (const auto& snippet : library.snippets) {
    if (tagID && std::find(snippet.tagIDs.begin(), snippet.tagIDs.end(), *tagID) == snippet.tagIDs.end()) continue;
    // A blank query matches everything that passed the tag filter.
    if (search.empty()) {
      kept.push_back(snippet);
      continue;
    }
    const auto contains = [&](const std::string& text) { return Text::localizedCaseInsensitiveContains(text, search); };
    bool matches = contains(snippet.name) || contains(snippet.summary) || contains(snippet.script);
    for (auto id = snippet.tagIDs.begin(); !matches && id != snippet.tagIDs.end(); ++id) {
      // Tag names are tried only when the snippet's own texts did not match; an id without a known
      // tag is passed over.
      if (auto name = tagNames.find(*id); name != tagNames.end()) matches = contains(name->second);
    }
    if (matches) kept.push_back(snippet);
  }
  return kept;
}

std::vector<Package> packages(const std::vector<Snippet>& snippets, const std::vector<Tag>& tags) {
  auto sorted = tags;
  // The stable sort leaves tags whose names compare equal in their given order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Tag& a, const Tag& b) {
    return Text::localizedStandardCompare(a.name, b.name) < 0;
  });
  std::vector<Package> result;
  for (const auto& tag : sorted) {
    Package package{tag, {}};
    for (const auto& snippet : snippets) {
      // A snippet with two known tags appears in both packages, but once in each even if it lists
      // a tag twice.
      if (std::find(snippet.tagIDs.begin(), snippet.tagIDs.end(), tag.id) != snippet.tagIDs.end()) {
        package.snippets.push_back(snippet);
      }
    }
    if (!package.snippets.empty()) result.push_back(std::move(package));
  }
  std::unordered_set<UUID> known;
  for (const auto& tag : tags) known.insert(tag.id);
  Package untagged;
  for (const auto& snippet : snippets) {
    // Snippets whose tag ids are all unknown count as untagged too; otherwise they would appear in
    // no package. This package comes last.
    if (std::none_of(snippet.tagIDs.begin(), snippet.tagIDs.end(), [&](const UUID& id) { return known.contains(id); })) {
      untagged.snippets.push_back(snippet);
    }
  }
  if (!untagged.snippets.empty()) result.push_back(std::move(untagged));
  return result;
}

}  // namespace cvl::SnippetFilter
