/*
 * Builds the palette's rows from a snapshot of the application state and finds those that fit a
 * query. The items function makes the rows, and a Search keeps them with a ranking index, so that
 * several queries can share one build. Row ids tie the parts together: they equal the ids stored
 * as recents, and the ranker's answers are matched to rows by them. Host rows, group counts and
 * hostIDs all follow the same parent chain through Groups.
 */
#include "CVLUIModel/Commands/PaletteCatalog.h"

#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "CVLBase/Text/Text.h"
#include "CVLUIModel/Commands/PaletteRanker.h"
#include "CVLUIModel/Text/UIText.h"

using namespace cvl::Text;

namespace cvl::PaletteCatalog {

namespace {

// Group lookups shared by every host of one build.
class Groups {
 public:
  // Keeps pointers into library.groups, so the library must outlive this object and its groups
  // must not change meanwhile. If two groups share an id, the first one counts.
  explicit Groups(const Library& library) {
    for (const auto& group : library.groups) byID_.emplace(group.id, &group);
  }
  // Null for no id as well as for an unknown one, so a chain simply ends where a parent is
  // missing.
  const HostGroup* find(const std::optional<UUID>& id) const {
    if (!id) return nullptr;
    const auto found = byID_.find(*id);
    return found == byID_.end() ? nullptr : found->second;
  }
  // The group and its ancestors, nearest first, at most 64.
  std::vector<const HostGroup*> chain(const std::optional<UUID>& id) const {
    std::vector<const HostGroup*> groups;
    // The length limit also ends the walk when parent ids form a loop; such a chain repeats its
    // groups until it is full.
    for (const HostGroup* group = find(id); group && groups.size() < HostGroup::maxChainLength;
         group = find(group->parentID)) {
      groups.push_back(group);
    }
    return groups;
  }
  // How many hosts each group holds directly or through its subgroups, in one pass.
  std::map<UUID, std::size_t> hostCounts(const Library& library) const {
    std::map<UUID, std::size_t> counts;
    std::set<UUID> seen;
    for (const auto& host : library.hosts) {
      seen.clear();
      for (const HostGroup* group : chain(host.groupID)) {
        // In a looping chain a group turns up more than once; the set makes each host count once
        // per group. With two hosts in a subgroup and one in its parent, the subgroup gets 2 and
        // the parent 3.
        if (seen.insert(group->id).second) ++counts[group->id];
      }
    }
    return counts;
  }

 private:
  std::map<UUID, const HostGroup*> byID_;
};

std::string hostTitle(const SSHHost& host) { return host.label.empty() ? host.address : host.label; }

// Fills in what the host leaves open from its groups, the nearest group first, each field on its
// own. A host "box" without user or port, in a group with user "admin" whose parent has port 2222,
// gives "admin@box:2222".
std::string hostAddress(const SSHHost& host, const Library& library, const Groups& groups) {
  const auto chain = groups.chain(host.groupID);
  std::optional<std::string> username = host.username;
  std::optional<std::int64_t> port = host.port;
  std::optional<UUID> identityID = host.identityID;
  for (const HostGroup* group : chain) {
    if (!username) username = group->username;
    if (!port) port = group->port;
    if (!identityID) identityID = group->identityID;
  }
  // The identity's user name comes last: one set on the host or on any group in the chain goes
  // before it. The identity itself may be inherited, so this must follow the loop.
  if (!username) {
    if (const Identity* identity = library.identity(identityID)) username = identity->username;
  }
  return addressText(username, host.address, port.value_or(22));
}

// Names come in the library's tag order, not in that of tagIDs, and ids without a tag in the
// library are skipped.
std::string tagNames(const std::vector<UUID>& tagIDs, const Library& library) {
  std::string words;
  bool first = true;
  for (const auto& tag : library.tags) {
    if (std::find(tagIDs.begin(), tagIDs.end(), tag.id) == tagIDs.end()) continue;
    if (!first) words += " ";
    words += tag.name;
    first = false;
  }
  return words;
}

// Leaves the shortcut empty; only the command rows get one, set by items afterwards.
PaletteItem row(std::string id, std::string title, std::optional<std::string> subtitle, std::string detail,
                std::string systemImage, PaletteAction action, std::string keywords, double priority,
                bool searchOnly) {
  return PaletteItem{std::move(id),          std::move(title),    std::move(subtitle),
                     std::move(detail),      std::move(systemImage), std::move(action),
                     std::move(keywords),    priority,            searchOnly,
                     std::nullopt};
}

bool offered(const PaletteContext& context, const PaletteAction& action) {
  return !context.canRequest || context.canRequest(action);
}

}  // namespace

std::string addressText(const std::optional<std::string>& username, std::string_view address, std::int64_t port) {
  std::string text;
  // An empty user name is treated like none, so the text never starts with a bare "@".
  if (username && !username->empty()) text = *username + "@";
  text += address;
  if (port != 22) {
    text += ':';
    text += std::to_string(port);
  }
  return text;
}

std::string firstLine(std::string_view text) {
  std::string line;
  const auto values = scalars(text);
  // Runs one step past the end so that a last line without a line break is also returned. Empty
  // lines are skipped: "\n\nls -l\npwd" gives "ls -l".
  for (std::size_t i = 0; i <= values.size(); ++i) {
    if (i == values.size() || isNewline(values[i])) {
      if (!line.empty()) return trimmingWhitespace(line);
      continue;
    }
    appendScalar(line, values[i]);
  }
  return {};
}

// Includes hosts in subgroups, each once and in library order. It walks the same chains as
// hostCounts, so the number on a group's row agrees with the hosts found here.
std::vector<UUID> hostIDs(const UUID& groupID, const Library& library) {
  const Groups groups(library);
  std::vector<UUID> ids;
  for (const auto& host : library.hosts) {
    if (!host.groupID) continue;
    for (const HostGroup* group : groups.chain(host.groupID)) {
      if (group->id == groupID) {
        ids.push_back(host.id);
        break;
      }
    }
  }
  return ids;
}

// `selected` is the entry of the selected session or null; rows that act on a session depend on
// it.
bool isAvailable(AppAction action, const PaletteContext& context, const PaletteContext::SessionEntry* selected) {
  switch (action) {
    case AppAction::commandPalette:
    case AppAction::quickConnect:
      // These two actions never appear as command rows in the palette.
      return false;
    case AppAction::newHost:
    case AppAction::settings:
    case AppAction::importSSHConfig:
    case AppAction::exportSSHConfig:
      return true;
    case AppAction::syncNow:
      return context.syncOn;
    case AppAction::lockApp:
      return context.lockEnabled;
    case AppAction::toggleSidePanel:
      return context.hasSidePanel && selected;
    case AppAction::nextSession:
    case AppAction::previousSession:
      // With fewer than two sessions there is no other one to move to.
      return context.sessions.size() >= 2;
    case AppAction::reconnectSession:
    case AppAction::closeSession:
      return selected != nullptr;
    case AppAction::openFiles:
      // A connected session is not enough: it must also belong to a host id, which opening files
      // needs.
      return selected && selected->isConnected && context.selectedHostID;
    case AppAction::saveSessionAsHost:
      return context.selectedIsQuickConnect;
    case AppAction::aiCommand:
      return selected && selected->isConnected;
  }
  return false;
}

// The id is the same paletteID that recentID returns for this action, so a typed target and its
// remembered row can be recognised as one.
PaletteItem quickConnectItem(const QuickConnectTarget& target) {
  return row(target.paletteID(), target.displayText(), std::nullopt, uiText("Quick Connect"), "bolt.horizontal",
             PaletteAction{PaletteAction::QuickConnect{target}}, "ssh", 0, true);
}

// Replaces the callback by answers collected now, so the copy no longer calls into whatever
// canRequest refers to. App actions are asked one by one; the other cases are asked once per kind
// with an empty payload. The callback must therefore decide by kind, not by a particular host or
// snippet.
PaletteContext detached(PaletteContext context) {
  if (!context.canRequest) return context;
  std::map<AppAction, bool> apps;
  for (const AppAction action : allAppActions) apps[action] = context.canRequest(PaletteAction::app(action));
  std::vector<bool> kinds;
  // The fold runs from left to right, so position i in `kinds` holds the answer for variant index
  // i, which the lambda below relies on. The entry for App is filled but not read, as those
  // actions are looked up in `apps`.
  [&]<std::size_t... kind>(std::index_sequence<kind...>) {
    (kinds.push_back(context.canRequest(PaletteAction{PaletteAction::Case(std::in_place_index<kind>)})), ...);
  }(std::make_index_sequence<std::variant_size_v<PaletteAction::Case>>());
  context.canRequest = [apps = std::move(apps), kinds = std::move(kinds)](const PaletteAction& action) {
    // at() throws for an action that is not listed in allAppActions.
    if (const auto* app = std::get_if<PaletteAction::App>(&action.value)) return apps.at(app->action);
    return static_cast<bool>(kinds[action.value.index()]);
  };
  return context;
}

// Rows are added in a fixed order: sessions, hosts, groups, snippets, commands, then remembered
// quick connects. The context is only read, and its canRequest is called along the way.
std::vector<PaletteItem> items(const PaletteContext& context) {
  const Library& library = context.library;
  const Groups groups(library);
  std::vector<PaletteItem> rows;
  const PaletteContext::SessionEntry* selected = nullptr;
  for (const auto& entry : context.sessions) {
    if (context.selectedSessionID && entry.id == *context.selectedSessionID) {
      selected = &entry;
      break;
    }
  }
  const bool anyConnected =
      std::any_of(context.sessions.begin(), context.sessions.end(), [](const auto& entry) { return entry.isConnected; });

  for (const auto& entry : context.sessions) {
    // The selected session gets no row, since switching to it would change nothing.
    if (context.selectedSessionID && entry.id == *context.selectedSessionID) continue;
    rows.push_back(row("session:" + entry.id.uuidString(), entry.title.empty() ? uiText("Session") : entry.title,
                       std::nullopt, uiText("Switch to Session"), "terminal",
                       PaletteAction{PaletteAction::SwitchSession{entry.id}}, uiText("session tab"), 0.5, false));
  }

  // Looked up once before the loop, as every host uses the same three texts.
  const std::string connect = uiText("Connect");
  const std::string files = uiText("Files (SFTP)");
  const std::string edit = uiText("Edit Host");
  for (const auto& host : library.hosts) {
    const std::string id = host.id.uuidString();
    const std::string title = hostTitle(host);
    const std::string address = hostAddress(host, library, groups);
    const HostGroup* group = groups.find(host.groupID);
    // The search words hold both the bare address and the full one with user and port, so either
    // form can be typed.
    const std::string words =
        host.address + " " + address + " " + (group ? group->name : std::string()) + " " + tagNames(host.tagIDs, library);
    rows.push_back(row("host:" + id, title, address, connect, "server.rack",
                       PaletteAction{PaletteAction::ConnectHost{host.id}}, words, 0.3, false));
    const PaletteAction openFiles{PaletteAction::OpenFiles{host.id}};
    if (offered(context, openFiles)) {
      rows.push_back(row("files:" + id, title, address, files, "folder", openFiles, words + " sftp files", 0.1, true));
    }
    const PaletteAction editHost{PaletteAction::EditHost{host.id}};
    if (offered(context, editHost)) {
      rows.push_back(row("edit:" + id, title, address, edit, "pencil", editHost, words + " edit", 0, true));
    }
  }

  const auto counts = groups.hostCounts(library);
  for (const auto& group : library.groups) {
    const auto found = counts.find(group.id);
    // hostCounts has entries only for groups that hold a host, directly or below, so empty groups
    // get no row.
    if (found == counts.end()) continue;
    const std::size_t count = found->second;
    rows.push_back(row("group:" + group.id.uuidString(), group.name, uiText("%1 hosts", {std::to_string(count)}),
                       uiText("Connect All"), "folder.badge.gearshape",
                       PaletteAction{PaletteAction::ConnectGroup{group.id}}, uiText("group connect all"), 0.1, false));
  }

  for (const auto& snippet : library.snippets) {
    const std::string id = snippet.id.uuidString();
    // Without a summary, the first line of the script that is not empty stands in for it.
    const std::string subtitle = snippet.summary.empty() ? firstLine(snippet.script) : snippet.summary;
    const std::string tags = tagNames(snippet.tagIDs, library);
    const PaletteAction inSession{PaletteAction::RunSnippetInSession{snippet.id}};
    // One connected session is enough, even if it is not the selected one.
    if (anyConnected && offered(context, inSession)) {
      rows.push_back(row("snippet:" + id, snippet.name, subtitle, uiText("Run in Session"), "curlybraces.square",
                         inSession, tags + " snippet " + uiText("snippet"), 0, false));
    }
    // This row's last argument makes it search-only while some session is connected; with none
    // connected it is the snippet's regular row.
    const PaletteAction onHosts{PaletteAction::RunSnippetOnHosts{snippet.id}};
    if (offered(context, onHosts)) {
      rows.push_back(row("snippet-hosts:" + id, snippet.name, subtitle, uiText("Run on Hosts\u2026"),
                         "square.stack.3d.down.right", onHosts, tags + " snippet hosts " + uiText("snippet"), -0.1,
                         anyConnected));
    }
  }

  for (const AppAction action : allAppActions) {
    if (!isAvailable(action, context, selected) || !offered(context, PaletteAction::app(action))) continue;
    auto item = row("app:" + rawValue(action), title(action), std::nullopt, uiText("Command"), systemImage(action),
                    PaletteAction::app(action), keywords(action), 0, false);
    item.shortcut = context.shortcuts.shortcut(action);
    rows.push_back(std::move(item));
  }

  // Other recents refer to rows built above, but a quick connect has no record in the library, so
  // its row is rebuilt from the id itself. Entries that do not parse are skipped.
  for (const auto& id : context.recents) {
    if (!hasPrefix(id, "quick:")) continue;
    // Six is the length of "quick:".
    const std::string_view text = std::string_view(id).substr(6);
    // Searching from the end copes with colons in the host: "root@::1:22" has its "@" at 4 and its
    // last colon at 8, which gives host "::1" and port 22.
    const auto at = text.rfind('@');
    const auto colon = text.rfind(':');
    // A last colon in front of the "@" cannot introduce a port, so such an entry is skipped as
    // well.
    if (at == std::string_view::npos || colon == std::string_view::npos || at >= colon) continue;
    const auto port = QuickConnectTarget::parsePort(text.substr(colon + 1));
    if (!port) continue;
    const std::string username(text.substr(0, at));
    const std::string host(text.substr(at + 1, colon - at - 1));
    if (!QuickConnectTarget::isValidUsername(username)) continue;
    if (!QuickConnectTarget::isValidHostname(host) && !QuickConnectTarget::isValidIPv6(host)) continue;
    rows.push_back(quickConnectItem(QuickConnectTarget{username, host, *port}));
  }
  return rows;
}

// Builds all rows and an index for this one query; a caller with several queries over the same
// rows can keep a Search instead.
std::vector<Row> results(const PaletteContext& context, const std::string& query) {
  return results(items(context), context, query);
}

std::vector<Row> results(const std::vector<PaletteItem>& rows, const PaletteContext& context,
                         const std::string& query) {
  return Search(rows).results(context, query);
}

namespace {

std::vector<PaletteRanker::Candidate> candidates(const std::vector<PaletteItem>& rows) {
  std::vector<PaletteRanker::Candidate> list;
  list.reserve(rows.size());
  for (const auto& item : rows) list.push_back({item.id, item.title, item.keywords, item.priority, item.searchOnly});
  return list;
}

}  // namespace

// The index is built from items_, not from the moved parameter, so items_ must be declared before
// index_ in the class: members are initialised in declaration order.
Search::Search(std::vector<PaletteItem> items) : items_(std::move(items)), index_(candidates(items_)) {
  byID_.reserve(items_.size());
  // Stores positions, which hold as long as items_ is not reordered. With a repeated id the first
  // row is the one found.
  for (std::size_t i = 0; i < items_.size(); ++i) byID_.emplace(items_[i].id, i);
}

// A query that parses as a target puts its row on top, ahead of the ranked rows and with no title
// positions. That row is made fresh for each query and is not part of the index.
std::vector<Row> Search::results(const PaletteContext& context, const std::string& query) {
  std::optional<PaletteItem> typed;
  if (const auto target = QuickConnectTarget::parse(query)) typed = quickConnectItem(*target);
  std::vector<Row> result;
  if (typed) result.push_back({*typed, {}});
  // A remembered row of the typed target gives way to the typed one.
  for (auto& ranked : index_.rank(query, context.recents, rankLimit, typed ? &typed->id : nullptr)) {
    const auto found = byID_.find(ranked.id);
    // An id without a row is passed over, so nothing is shown that was not built.
    if (found == byID_.end()) continue;
    result.push_back({items_[found->second], std::move(ranked.titlePositions)});
  }
  return result;
}

}  // namespace cvl::PaletteCatalog
