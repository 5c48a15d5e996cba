/*
 * Drives the command palette's catalog, its action values and the navigation state behind it with
 * hand-built data, with no window shown. The catalog cases fill a PaletteContext with a library,
 * sessions, shortcuts and recents, ask PaletteCatalog for rows, and compare row ids and their
 * order. The navigation cases place raw bytes in an InMemoryStore, let NavigationState read or
 * change them, and then inspect the bytes again, so they pin the stored format too. Both halves
 * meet in the recent ids: strings such as "quick:u@h:22" are produced by actions, saved by the
 * state, and turned back into rows by the catalog.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <set>
#include <unordered_set>

#include "CVLUIModel/Commands/NavigationState.h"
#include "CVLUIModel/Commands/PaletteCatalog.h"

namespace cvl {
namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const std::optional<Bytes>& data) { return data ? std::string(data->begin(), data->end()) : "<none>"; }

// The id is left to SSHHost's own default, so tests that need it read it back from the returned
// host instead of choosing one.
SSHHost host(const std::string& label, const std::string& address, std::optional<std::string> user = std::nullopt,
             std::optional<std::int64_t> port = std::nullopt, std::optional<UUID> group = std::nullopt) {
  SSHHost h;
  h.label = label;
  h.address = address;
  h.username = std::move(user);
  h.port = port;
  h.groupID = group;
  return h;
}

HostGroup group(const std::string& name, std::optional<UUID> parent = std::nullopt) {
  HostGroup g;
  g.name = name;
  g.parentID = parent;
  return g;
}

// Reduces rows to their ids, so one vector comparison checks which rows exist, how many there are
// and in which order they come.
std::vector<std::string> ids(const std::vector<PaletteItem>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.id);
  return result;
}

// With no sessions, hosts or recents, what remains are the commands that need no context. The
// order is part of the expectation.
TEST(PaletteCatalog, EmptyLibraryOffersFourCommands) {
  const PaletteContext context;
  EXPECT_EQ(ids(PaletteCatalog::items(context)),
            (std::vector<std::string>{"app:newHost", "app:settings", "app:importSSHConfig", "app:exportSSHConfig"}));
}

// Each table row lists just the commands offered beyond the four that the empty context already
// gives.
TEST(PaletteCatalog, AvailabilityOfCommands) {
  const UUID a, b, c;
  struct Case {
    const char* name;
    std::vector<PaletteContext::SessionEntry> sessions;
    std::optional<UUID> selected;
    std::optional<UUID> selectedHost;
    bool quick;
    bool hasSidePanel;
    std::vector<AppAction> offered;
  };
  using A = AppAction;
  // Comparing neighbouring rows shows the conditions. Next and previous appear with three sessions
  // and vanish with one. Files and the AI command need a connected session, and files also need a
  // saved host, so the quick connection gets the AI command but no files. Saving as a host is
  // offered to the quick connection, while a missing side panel removes its toggle. Without a
  // selection even a connected session yields nothing extra.
  const std::vector<Case> table = {
      {"three sessions, second selected", {{a, "one", false}, {b, "two", false}, {c, "three", false}}, b,
       std::nullopt, false, true,
       {A::toggleSidePanel, A::nextSession, A::previousSession, A::reconnectSession, A::closeSession}},
      {"one connected saved session", {{a, "one", true}}, a, UUID(), false, true,
       {A::toggleSidePanel, A::reconnectSession, A::closeSession, A::openFiles, A::aiCommand}},
      {"still connecting", {{a, "one", false}}, a, UUID(), false, true,
       {A::toggleSidePanel, A::reconnectSession, A::closeSession}},
      {"quick connect without side panel", {{a, "one", true}}, a, std::nullopt, true, false,
       {A::reconnectSession, A::closeSession, A::saveSessionAsHost, A::aiCommand}},
      {"no selection", {{a, "one", true}}, std::nullopt, std::nullopt, false, true, {}},
  };
  // These are the ids expected for the empty library. A new command that needs no context has to
  // be added here as well, or it turns up in every row's result.
  const std::set<A> always = {A::newHost, A::settings, A::importSSHConfig, A::exportSSHConfig};
  for (const auto& c : table) {
    PaletteContext context;
    context.sessions = c.sessions;
    context.selectedSessionID = c.selected;
    context.selectedHostID = c.selectedHost;
    context.selectedIsQuickConnect = c.quick;
    context.hasSidePanel = c.hasSidePanel;
    std::vector<A> offered;
    for (const auto& item : PaletteCatalog::items(context)) {
      // get_if gives null for rows that are not app commands, such as those that switch sessions,
      // so they drop out before the set is consulted.
      if (const auto* app = std::get_if<PaletteAction::App>(&item.action.value); app && !always.count(app->action)) {
        offered.push_back(app->action);
      }
    }
    EXPECT_EQ(offered, c.offered) << c.name;
  }
}

// One library exercises each kind of row at once. The indexes used below refer to positions in the
// expected list, so inserting or moving a row kind means renumbering them.
TEST(PaletteCatalog, RowsOfHostsGroupsSnippetsAndSessions) {
  PaletteContext context;
  auto& library = context.library;
  const auto parent = group("Parent");
  const auto child = group("Child", parent.id);
  // A group without hosts gets no row: the expected list names the parent and the child but not
  // this one.
  const auto empty = group("Empty");
  library.groups = {parent, child, empty};
  Tag tag;
  tag.name = "prod";
  library.tags = {tag};
  // The empty label makes the title fall back to the address. User, port, group and tag are all
  // set here, while the second host has none of them, so its subtitle is the bare address.
  auto web = host("", "10.0.0.5", "root", 2222, child.id);
  web.tagIDs = {tag.id};
  library.hosts = {web, host("db", "db.example")};
  Snippet snippet;
  snippet.name = "Uptime";
  // Leading blank lines and the indent are there to be skipped: the subtitle is the first line
  // with text, trimmed to "uptime -p", and "ls" is ignored.
  snippet.script = "\n\n  uptime -p  \nls";
  library.snippets = {snippet};
  const UUID first, selected;
  context.sessions = {{first, "", false}, {selected, "sel", false}};
  context.selectedSessionID = selected;
  // An entry holding no value means the shortcut was taken away. That differs from having no
  // entry, where the default applies, as the next-session row at index 13 shows.
  context.shortcuts.overrides[AppAction::reconnectSession] = std::nullopt;

  const auto items = PaletteCatalog::items(context);
  const std::string w = web.id.uuidString();
  // The selected session has no row of its own, since switching to it would change nothing; the
  // first one does. Every host contributes three consecutive rows, and neither session is
  // connected, so the snippet appears just in its run-on-hosts form.
  const std::vector<std::string> expected = {"session:" + first.uuidString(),
                                             "host:" + w,
                                             "files:" + w,
                                             "edit:" + w,
                                             "host:" + library.hosts[1].id.uuidString(),
                                             "files:" + library.hosts[1].id.uuidString(),
                                             "edit:" + library.hosts[1].id.uuidString(),
                                             "group:" + parent.id.uuidString(),
                                             "group:" + child.id.uuidString(),
                                             "snippet-hosts:" + snippet.id.uuidString(),
                                             "app:newHost",
                                             "app:settings",
                                             "app:toggleSidePanel",
                                             "app:nextSession",
                                             "app:previousSession",
                                             "app:reconnectSession",
                                             "app:closeSession",
                                             "app:importSSHConfig",
                                             "app:exportSSHConfig"};
  EXPECT_EQ(ids(items), expected);
  EXPECT_EQ(items[0].title, "Session");
  EXPECT_EQ(items[1].title, "10.0.0.5");
  EXPECT_EQ(items[1].subtitle, "root@10.0.0.5:2222");
  // The keywords hold the address, the subtitle, the name of the host's direct group and its tags.
  // The grandparent level is absent: "Child" is there, "Parent" is not.
  EXPECT_EQ(items[1].keywords, "10.0.0.5 root@10.0.0.5:2222 Child prod");
  EXPECT_EQ(items[4].subtitle, "db.example");
  // The parent holds no host directly. Its count of 1 comes from the child group, and hostIDs
  // descends in the same way.
  EXPECT_EQ(items[7].subtitle, "1 hosts");
  EXPECT_EQ(items[9].subtitle, "uptime -p");
  EXPECT_FALSE(items[9].searchOnly);
  EXPECT_EQ(items[15].shortcut, std::nullopt);  // removed by the user
  EXPECT_EQ(items[13].shortcut, defaultShortcut(AppAction::nextSession));
  EXPECT_EQ(PaletteCatalog::hostIDs(parent.id, library), std::vector<UUID>{web.id});
  EXPECT_TRUE(PaletteCatalog::hostIDs(empty.id, library).empty());

  // With a connected session a snippet also runs in the session, and the run on hosts needs a query.
  context.sessions[0].isConnected = true;
  const auto connected = PaletteCatalog::items(context);
  EXPECT_EQ(connected[9].id, "snippet:" + snippet.id.uuidString());
  EXPECT_TRUE(connected[10].searchOnly);
}

// A remembered id is text from storage, so it has to parse as a valid target before it becomes a
// row.
TEST(PaletteCatalog, QuickConnectRowsTypedAndRemembered) {
  PaletteContext context;
  // The port is what follows the last colon, so "u@fe80::1:2222" reads as address fe80::1 and port
  // 2222. The next four are dropped in turn for port 0, a space in the user, a "$" in the address,
  // and a port above 65535.
  context.recents = {"quick:u@fe80::1:2222", "quick:ann@h:0", "quick:a b@h:22", "quick:ann@h$x:22",
                     "quick:ann@h:123456", "quick:root@box:22"};
  std::vector<std::string> remembered;
  for (const auto& item : PaletteCatalog::items(context)) {
    if (std::holds_alternative<PaletteAction::QuickConnect>(item.action.value)) remembered.push_back(item.id);
  }
  EXPECT_EQ(remembered, (std::vector<std::string>{"quick:u@fe80::1:2222", "quick:root@box:22"}));

  // The typed target is also among the recents. The row for it must come first and must not be
  // repeated by the remembered one, hence the count of 1.
  const auto rows = PaletteCatalog::results(context, "root@box:22");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].first.id, "quick:root@box:22");
  EXPECT_TRUE(rows[0].second.empty());
  int count = 0;
  for (const auto& row : rows) count += row.first.id == "quick:root@box:22";
  EXPECT_EQ(count, 1);
}

// An action without a recent id is never remembered: opening the palette itself, and switching to
// a session.
TEST(PaletteCatalog, RecentIDs) {
  const UUID id;
  QuickConnectTarget v6{"u", "fe80::1", 2222};
  QuickConnectTarget plain{"u", "h", 22};
  EXPECT_EQ(PaletteAction::app(AppAction::commandPalette).recentID(), std::nullopt);
  EXPECT_EQ(PaletteAction{PaletteAction::SwitchSession{id}}.recentID(), std::nullopt);
  EXPECT_EQ(PaletteAction::app(AppAction::lockApp).recentID(), "app:lockApp");
  EXPECT_EQ(PaletteAction{PaletteAction::RunSnippetOnHosts{id}}.recentID(), "snippet-hosts:" + id.uuidString());
  // The IPv6 address is written without brackets, and port 22 is spelled out although it is the
  // SSH default. The parsing of remembered rows depends on this form.
  EXPECT_EQ(PaletteAction{PaletteAction::QuickConnect{v6}}.recentID(), "quick:u@fe80::1:2222");
  EXPECT_EQ(PaletteAction{PaletteAction::QuickConnect{plain}}.recentID(), "quick:u@h:22");
}

// A detached context answers for the window without asking it again, so its rows can be built on
// another thread; the answers are the window's own, kind by kind.
TEST(PaletteCatalog, ADetachedContextKeepsTheWindowsAnswers) {
  int asked = 0;
  PaletteContext context;
  context.library.hosts = {host("web", "10.0.0.1")};
  context.library.snippets = {Snippet()};
  // Refuses one kind of host action and one app command, so both ways of telling actions apart are
  // covered. The counter reveals every call back into the window.
  context.canRequest = [&](const PaletteAction& action) {
    ++asked;
    return !std::holds_alternative<PaletteAction::EditHost>(action.value) &&
           action != PaletteAction::app(AppAction::importSSHConfig);
  };
  const auto expected = ids(PaletteCatalog::items(context));
  EXPECT_EQ(std::count(expected.begin(), expected.end(), "app:importSSHConfig"), 0);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), "files:" + context.library.hosts[0].id.uuidString()), 1);
  const auto detached = PaletteCatalog::detached(context);
  // Building the rows and detaching both consult the callback, so the counter starts again here;
  // from now on one call would be a failure.
  asked = 0;
  EXPECT_EQ(ids(PaletteCatalog::items(detached)), expected);
  EXPECT_EQ(asked, 0);
  // This id belongs to no host in the library. The detached answers must still match, which shows
  // that they are held per kind of action and not per id.
  const UUID id;
  for (const auto& action : {PaletteAction{PaletteAction::EditHost{id}}, PaletteAction{PaletteAction::OpenFiles{id}},
                             PaletteAction{PaletteAction::RunSnippetOnHosts{id}},
                             PaletteAction::app(AppAction::importSSHConfig), PaletteAction::app(AppAction::settings)}) {
    EXPECT_EQ(detached.canRequest(action), context.canRequest(action)) << action.hashValue();
  }
  // A context without a callback stays without one, so code that tests for its presence behaves
  // the same before and after detaching.
  EXPECT_FALSE(PaletteCatalog::detached(PaletteContext()).canRequest);
}

// Equality and hash must take in both the kind of action and its payload. The list has two kinds
// sharing one id, one kind with two ids, and two quick targets that differ just in port.
TEST(PaletteCatalog, ActionsServeAsSetElements) {
  const UUID id;
  const std::vector<PaletteAction> distinct = {
      PaletteAction::app(AppAction::lockApp),
      PaletteAction::app(AppAction::newHost),
      PaletteAction{PaletteAction::ConnectHost{id}},
      PaletteAction{PaletteAction::OpenFiles{id}},
      PaletteAction{PaletteAction::ConnectHost{UUID()}},
      PaletteAction{PaletteAction::QuickConnect{{"u", "h", 22}}},
      PaletteAction{PaletteAction::QuickConnect{{"u", "h", 2222}}},
  };
  std::unordered_set<PaletteAction> actions(distinct.begin(), distinct.end());
  EXPECT_EQ(actions.size(), distinct.size()) << "the same id under another case is another action";
  for (const auto& action : distinct) {
    // A copy must hash like its source; inserting every element again then leaves the size
    // unchanged.
    EXPECT_EQ(std::hash<PaletteAction>{}(action), std::hash<PaletteAction>{}(PaletteAction(action)));
    actions.insert(action);
  }
  EXPECT_EQ(actions.size(), distinct.size());
  EXPECT_TRUE(actions.contains(PaletteAction{PaletteAction::QuickConnect{{"u", "h", 22}}}));
}

TEST(CommandNavigation, StoredValuesReadBack) {
  struct Case {
    std::optional<Bytes> side;
    bool shown;
  };
  // The panel counts as shown for exactly one byte of value 1. Absent, empty, longer or other data
  // falls back to hidden instead of failing.
  const std::vector<Case> table = {
      {std::nullopt, false}, {Bytes{1}, true}, {Bytes{0}, false}, {Bytes{2}, false}, {Bytes{1, 1}, false}, {Bytes{}, false}};
  for (const auto& c : table) {
    auto store = std::make_shared<InMemoryStore>();
    store->set(c.side, NavigationState::sidePanelKey);
    // "host:X" carries no real id and is still read back: loading checks the JSON, and dropping
    // stale entries is left to pruneRecents.
    store->set(bytes(R"(["app:lockApp","host:X"])"), NavigationState::recentsKey);
    const NavigationState state(store);
    EXPECT_EQ(state.showingSidePanel(), c.shown);
    EXPECT_FALSE(state.showingPalette());
    EXPECT_EQ(state.paletteMode(), NavigationState::PaletteMode::all);
    EXPECT_EQ(state.recents(), (std::vector<std::string>{"app:lockApp", "host:X"}));
  }
  auto store = std::make_shared<InMemoryStore>();
  // Broken JSON gives an empty list, not an exception out of the constructor.
  store->set(bytes("{\"bad\""), NavigationState::recentsKey);
  EXPECT_TRUE(NavigationState(store).recents().empty());
}

TEST(CommandNavigation, WritesSidePanelShortcutsAndRecents) {
  auto store = std::make_shared<InMemoryStore>();
  NavigationState state(store);
  QSignalSpy side(&state, &NavigationState::showingSidePanelChanged);
  // Setting the value it already has still writes the byte but emits no signal, so a stored 0 can
  // be told from a never-stored setting.
  state.setShowingSidePanel(false);
  EXPECT_EQ(store->data(NavigationState::sidePanelKey), Bytes{0});
  EXPECT_EQ(side.count(), 0);
  state.toggleSidePanel();
  EXPECT_EQ(store->data(NavigationState::sidePanelKey), Bytes{1});
  EXPECT_EQ(side.count(), 1);

  using M = KeyShortcut::Modifier;
  // No value returned means the shortcut was accepted. The stored text lists the modifiers in a
  // fixed order and keeps overrides alone, not the defaults.
  EXPECT_EQ(state.setShortcut(KeyShortcut("l", {M::option, M::command}), AppAction::lockApp, false), std::nullopt);
  EXPECT_EQ(text(store->data(NavigationState::shortcutsKey)),
            R"({"lockApp":{"shortcut":{"key":"l","modifiers":["option","command"]}}})");
  EXPECT_EQ(state.setShortcut(KeyShortcut("k", {M::command}), AppAction::lockApp, false),
            ShortcutProblem::conflict(AppAction::commandPalette));
  // The last argument is true here, and a reserved key is refused all the same.
  EXPECT_EQ(state.setShortcut(KeyShortcut("q", {M::command}), AppAction::lockApp, true),
            ShortcutProblem::of(ShortcutProblem::Case::reserved));
  // Removing the last override erases the key instead of leaving an empty object behind.
  state.resetShortcut(AppAction::lockApp);
  EXPECT_EQ(store->data(NavigationState::shortcutsKey), std::nullopt);
  // A removed shortcut is stored as an empty object under the action's name. Without that entry
  // the default would come back on the next load.
  state.setShortcut(std::nullopt, AppAction::newHost, false);
  EXPECT_EQ(text(store->data(NavigationState::shortcutsKey)), R"({"newHost":{}})");
  state.resetAllShortcuts();
  EXPECT_EQ(store->data(NavigationState::shortcutsKey), std::nullopt);

  state.recordRecent(PaletteAction::app(AppAction::commandPalette));
  EXPECT_EQ(store->data(NavigationState::recentsKey), std::nullopt);
  // Twenty-one hosts overflow the limit of 20. Settings is then recorded twice but takes one
  // place: it is at the front, and a host follows at index 1.
  for (int i = 0; i < 21; ++i) state.recordRecent(PaletteAction{PaletteAction::ConnectHost{UUID()}});
  state.recordRecent(PaletteAction::app(AppAction::settings));
  state.recordRecent(PaletteAction::app(AppAction::settings));
  EXPECT_EQ(state.recents().size(), 20u);
  EXPECT_EQ(state.recents().front(), "app:settings");
  EXPECT_EQ(state.recents()[1].rfind("host:", 0), 0u);
  const std::string stored = text(store->data(NavigationState::recentsKey));
  // rfind with position 0 is a prefix check. The stored list is newest first and compact, without
  // spaces.
  EXPECT_EQ(stored.rfind(R"(["app:settings","host:)", 0), 0u);
  EXPECT_EQ(stored.find(' '), std::string::npos);
}

TEST(CommandNavigation, PruneRecents) {
  auto store = std::make_shared<InMemoryStore>();
  Library library;
  library.hosts = {host("kept", "k")};
  const std::string kept = "host:" + library.hosts[0].id.uuidString();
  const std::string gone = "edit:" + UUID().uuidString();
  // The five entries cover the outcomes: an app command, a host in the library and a quick target
  // stay, while an id of an unknown host and a string without a colon go.
  store->set(bytes("[\"app:lockApp\",\"" + kept + "\",\"" + gone + "\",\"nocolon\",\"quick:a@b:22\"]"),
             NavigationState::recentsKey);
  NavigationState state(store);
  state.pruneRecents(library);
  EXPECT_EQ(state.recents(), (std::vector<std::string>{"app:lockApp", kept, "quick:a@b:22"}));
  // The key is emptied behind the state's back. The second prune finds nothing to drop, so it must
  // not write, and the key stays absent.
  store->set(std::nullopt, NavigationState::recentsKey);
  state.pruneRecents(library);
  EXPECT_EQ(store->data(NavigationState::recentsKey), std::nullopt);
}

}  // namespace
}  // namespace cvl
