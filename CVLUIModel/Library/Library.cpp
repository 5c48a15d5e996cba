#include "CVLUIModel/Library/Library.h"

#include <algorithm>
#include <numeric>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

template <class T>
const T* firstWithID(const std::vector<T>& records, const std::optional<UUID>& id) {
  if (!id) return nullptr;
  auto found =
      std::find_if(records.begin(), records.end(), [&](const T& record) { return record.id == *id; });
  return found == records.end() ? nullptr : &*found;
}

// Puts records[order[i]] at i for every i, by moves along each cycle of the order.
template <class T>
void permute(std::vector<T>& records, std::vector<std::size_t>& order) {
  for (std::size_t start = 0; start < records.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(records[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t next = order[at];
      records[at] = std::move(records[next]);
      order[at] = at;
      at = next;
    }
    records[at] = std::move(held);
    order[at] = at;
  }
}

// Sorts positions rather than records: the stable sort's buffer holds indices, not a second
// copy of every record.
template <class T, class TextOf>
void sortByText(std::vector<T>& records, TextOf text) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return Text::localizedStandardCompare(text(records[a]), text(records[b])) < 0;
  });
  permute(records, order);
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

template void Library::sortByName(std::vector<HostGroup>&);
template void Library::sortByName(std::vector<Tag>&);
template void Library::sortByName(std::vector<Identity>&);
template void Library::sortByName(std::vector<SSHKeyRecord>&);
template void Library::sortByName(std::vector<Snippet>&);

void Library::sortPortForwards(std::vector<PortForwardRule>& rules) {
  std::stable_sort(rules.begin(), rules.end(), PortForwardRule::sortsBefore);
}

}  // namespace cvl
