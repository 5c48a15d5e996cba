/*
 * Picks the hosts to show for a sidebar item and a search text. The item narrows the library
 * first; a non-empty query then drops hosts whose label, address, username and tag names all lack
 * it. Work is done on pointers into the library, which must stay alive and unchanged while they
 * are used.
 */
#include "CVLUIModel/Hosts/HostFilter.h"

#include <unordered_map>

#include "CVLBase/Text/CollatedSearch.h"
#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Hosts/Inheritance.h"

namespace cvl::HostFilter {

namespace {

bool isPrintableASCII(std::string_view text) {
  // Read as unsigned so that UTF-8 bytes from 0x80 up fail the upper bound instead of turning
  // negative where char is signed.
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

char foldedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The collator's case-insensitive search; printable ASCII takes a byte comparison, which
// finds the same matches without building a search per text.
struct QueryMatcher {
  // Members are initialized in declaration order, so query is filled before asciiQuery and
  // collated read it. Moving query below them would break that.
  explicit QueryMatcher(std::string text) : query(std::move(text)), collated(query) {}
  std::string query;
  bool asciiQuery = isPrintableASCII(query);
  Text::CaseInsensitiveSearch collated;

  bool operator()(std::string_view text) {
    if (text.empty()) return false;
    if (!asciiQuery || !isPrintableASCII(text)) return collated.foundIn(text);
    // Besides saving work, this returns early for a query longer than the text, where no start
    // position can fit.
    if (query.size() > text.size()) return false;
    for (std::size_t start = 0; start + query.size() <= text.size(); ++start) {
      // Searching "db" in "MyDB1" fails at starts 0 and 1 and matches at start 2.
      std::size_t index = 0;
      while (index < query.size() && foldedASCII(text[start + index]) == foldedASCII(query[index])) ++index;
      if (index == query.size()) return true;
    }
    return false;
  }
};

// Whether the group chain of each group reaches the target; computed once per group.
std::unordered_map<UUID, bool> groupsUnder(const UUID& target, const std::vector<HostGroup>& groups) {
  std::unordered_map<UUID, bool> under;
  under.reserve(groups.size());
  for (const auto& group : groups) {
    // Walking the chain once per group lets the host loop do a plain lookup, however many hosts
    // share a group.
    if (!under.contains(group.id)) under.emplace(group.id, Inheritance::chainContains(group.id, target, groups));
  }
  return under;
}

// The hosts the sidebar item shows, in library order.
std::vector<const SSHHost*> baseList(const Library& library, const SidebarItem& item) {
  std::vector<const SSHHost*> base;
  switch (item.kind) {
    case SidebarItem::Case::group: {
      if (!item.id) return base;
      const auto under = groupsUnder(*item.id, library.groups);
      for (const auto& host : library.hosts) {
        if (!host.groupID) continue;
        auto found = under.find(*host.groupID);
        // A host whose group is not in the library is left out, as its id has no entry in the map.
        if (found != under.end() && found->second) base.push_back(&host);
      }
      return base;
    }
    case SidebarItem::Case::tag:
      for (const auto& host : library.hosts) {
        for (const auto& tagID : host.tagIDs) {
          if (tagID == item.id) {
            base.push_back(&host);
            // Stops at the first hit, so a host that carries the same tag twice is listed once.
            break;
          }
        }
      }
      return base;
    // Sidebar kinds other than group and tag start from the whole library.
    default:
      base.reserve(library.hosts.size());
      for (const auto& host : library.hosts) base.push_back(&host);
      return base;
  }
}

}  // namespace

std::vector<const SSHHost*> matches(const Library& library, const SidebarItem& item, std::string_view searchText) {
  auto base = baseList(library, item);
  // Trimmed before it is cut, so blanks around the query do not use up the character limit.
  const auto query = Text::prefixCharacters(Text::trimmingWhitespaceAndNewlines(searchText), maxQueryCharacters);
  if (query.empty()) return base;
  std::unordered_map<UUID, const std::string*> tagNames;
  for (const auto& tag : library.tags) tagNames.emplace(tag.id, &tag.name);
  QueryMatcher contains(query);
  std::erase_if(base, [&](const SSHHost* host) {
    bool matches = contains(host->label) || contains(host->address) || (host->username && contains(*host->username));
    // Tag names are tried after the host's own fields have failed; a tag id without a tag in the
    // library matches nothing.
    for (std::size_t index = 0; !matches && index < host->tagIDs.size(); ++index) {
      auto name = tagNames.find(host->tagIDs[index]);
      matches = name != tagNames.end() && contains(*name->second);
    }
    return !matches;
  });
  return base;
}

// Returns copies, so the result stays usable after the library changes.
std::vector<SSHHost> hosts(const Library& library, const SidebarItem& item, std::string_view searchText) {
  std::vector<SSHHost> result;
  const auto found = matches(library, item, searchText);
  result.reserve(found.size());
  for (const SSHHost* host : found) result.push_back(*host);
  return result;
}

}  // namespace cvl::HostFilter
