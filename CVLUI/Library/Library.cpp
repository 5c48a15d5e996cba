/*
 * Finds library records by an optional id and sorts record lists by text or by rule order. The
 * lookups share one linear search and the text sorts one stable sort, so each public method only
 * picks the list or the text to compare.
 */
#include "CVLUI/Library/Library.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

template <class T>
const T* firstWithID(const std::vector<T>& records, const std::optional<UUID>& id) {
  // No id and an id without a record both give null. A found pointer aims into the vector itself,
  // so it must not be kept across a change to that vector.
  if (!id) return nullptr;
  auto found =
      std::find_if(records.begin(), records.end(), [&](const T& record) { return record.id == *id; });
  return found == records.end() ? nullptr : &*found;
}

template <class T, class TextOf>
void sortByText(std::vector<T>& records, TextOf text) {
  // Records whose texts compare equal keep the order they came in.
  std::stable_sort(records.begin(), records.end(), [&](const T& a, const T& b) {
    return Text::localizedStandardCompare(text(a), text(b)) < 0;
  });
}

}  // namespace

const HostGroup* Library::group(const std::optional<UUID>& id) const { return firstWithID(groups, id); }
const Identity* Library::identity(const std::optional<UUID>& id) const { return firstWithID(identities, id); }
const SSHKeyRecord* Library::key(const std::optional<UUID>& id) const { return firstWithID(keys, id); }
const Snippet* Library::snippet(const std::optional<UUID>& id) const { return firstWithID(snippets, id); }

void Library::sortByLabel(std::vector<SSHHost>& hosts) {
  sortByText(hosts, [](const SSHHost& host) -> const std::string& { return host.label; });
}

template <class T>
void Library::sortByName(std::vector<T>& records) {
  sortByText(records, [](const T& record) -> const std::string& { return record.name; });
}

// The template's body is in this source file, so other files can link only to the types listed
// here; another record type needs its own line.
template void Library::sortByName(std::vector<HostGroup>&);
template void Library::sortByName(std::vector<Tag>&);
template void Library::sortByName(std::vector<Identity>&);
template void Library::sortByName(std::vector<SSHKeyRecord>&);
template void Library::sortByName(std::vector<Snippet>&);

void Library::sortPortForwards(std::vector<PortForwardRule>& rules) {
  std::stable_sort(rules.begin(), rules.end(), PortForwardRule::sortsBefore);
}

}  // namespace cvl
