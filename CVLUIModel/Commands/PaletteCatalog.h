#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CVLUIModel/Commands/PaletteAction.h"
#include "CVLUIModel/Commands/PaletteRanker.h"

namespace cvl {

// Builds the palette's rows from a context and ranks them for a typed query. Stateless.
namespace PaletteCatalog {

inline constexpr int rankLimit = 60;

using Row = std::pair<PaletteItem, std::vector<int>>;

// The context with `canRequest` answered here once for each kind of request, so that its rows
// can be built on another thread: whether the window can carry out a request depends on its kind.
PaletteContext detached(PaletteContext context);
// Every row for the context, in catalogue order.
std::vector<PaletteItem> items(const PaletteContext& context);
// The rows for a query: a typed quick-connect target first, then at most 60 ranked rows.
std::vector<Row> results(const PaletteContext& context, const std::string& query);
// The same over rows already built for the context.
std::vector<Row> results(const std::vector<PaletteItem>& items, const PaletteContext& context,
                         const std::string& query);

// The rows of one context, prepared once for the queries typed while they stand.
class Search {
 public:
  explicit Search(std::vector<PaletteItem> items);
  const std::vector<PaletteItem>& items() const { return items_; }
  std::vector<Row> results(const PaletteContext& context, const std::string& query);

 private:
  std::vector<PaletteItem> items_;
  PaletteRanker::Index index_;
  std::unordered_map<std::string, std::size_t> byID_;
};
PaletteItem quickConnectItem(const QuickConnectTarget& target);
// The hosts of the group and of its subgroups, in library order.
std::vector<UUID> hostIDs(const UUID& groupID, const Library& library);
std::string addressText(const std::optional<std::string>& username, std::string_view address, std::int64_t port);
// The first non-empty line, trimmed of blanks and tabs.
std::string firstLine(std::string_view text);

// Whether an application action is offered, given the selected session's entry.
bool isAvailable(AppAction action, const PaletteContext& context, const PaletteContext::SessionEntry* selected);

}  // namespace PaletteCatalog

}  // namespace cvl
