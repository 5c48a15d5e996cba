/*
 * Checks the sidebar, the host list, their row texts and badges, and the main window that holds
 * them. Tests store records through the fixture or change the library, let the model catch up, and
 * read what the views show. The sidebar and the list share a window state: a request to create or
 * import something sets the editor target there, and the tests inspect that target instead of an
 * open dialog. The last test covers the release of freed memory after library changes.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include "CVLCore/Remote/ServerOS.h"
#include "CVLUI/Hosts/HostLibraryContent.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Hosts/SidebarView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/HostBadges.h"
#include "CVLUI/tests/support/HostViewFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUIModel/App/FreedMemoryRelease.h"
#include "CVLUIModel/App/MainWindowState.h"
#include "CVLUIModel/Hosts/HostRowText.h"

namespace cvl {
namespace {

// Here host() only fills in a record, which the caller may change further before saving, while
// group() stores its record at once because children need the id of their parent.
class HostLibraryViewTest : public ::testing::Test, public testing::HostViewFixture {
 protected:
  SSHHost host(std::string label, std::string address, std::string kind = "ssh") {
    SSHHost record;
    record.label = std::move(label);
    record.address = std::move(address);
    record.connectionKind = std::move(kind);
    return record;
  }
  HostGroup group(std::string name, std::optional<UUID> parent = std::nullopt) {
    HostGroup record;
    record.name = std::move(name);
    record.parentID = parent;
    return save(record);
  }
  // Flattens the tree in display order, with two spaces for each ancestor. B inside A inside Hosts
  // has two ancestors and becomes "    B".
  static QStringList rowTitles(const QTreeWidget* tree) {
    QStringList titles;
    // The iterator takes only a non-const tree; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
      QString indent;
      for (auto* parent = (*it)->parent(); parent; parent = parent->parent()) indent += "  ";
      titles << indent + (*it)->text(0);
    }
    return titles;
  }

  // Given to the views by the tests; what a view asks to open is read back from here.
  MainWindowState state;
};

TEST_F(HostLibraryViewTest, SidebarSectionsFollowTheLibrary) {
  SidebarView sidebar(*model, state);
  // There is no Tags section until a tag exists, and deleting the last tag below takes it away
  // again.
  EXPECT_EQ(sidebar.sectionTitles(), (QStringList{"Hosts", "Credentials", "Automation"}));
  auto a = group("A");
  group("B", a.id);
  Tag tag;
  tag.name = "prod";
  tag = save(tag);
  EXPECT_EQ(rowTitles(sidebar.tree()), (QStringList{"Hosts", "  All Hosts", "  A", "    B", "Tags", "  prod", "Credentials",
                                                    "  Identities", "  Keys", "  Known Hosts", "Automation", "  Snippets"}));
  sidebar.deleteTag(tag);
  settle();
  EXPECT_EQ(sidebar.sectionTitles(), (QStringList{"Hosts", "Credentials", "Automation"}));
}

TEST_F(HostLibraryViewTest, SidebarActionsOpenEditorsAndDeletingTheSelectedGroupSelectsAllHosts) {
  SidebarView sidebar(*model, state);
  auto a = group("A");
  auto b = group("B", a.id);
  auto inB = save([&] {
    auto record = host("inB", "b.example");
    record.groupID = b.id;
    return record;
  }());

  // Nothing has been selected yet, so the new host belongs to no group.
  sidebar.newHost(sidebar.selectedGroupID());
  EXPECT_EQ(state.editor()->id(), "host-new");
  EXPECT_FALSE(std::get<EditorTarget::Host>(state.editor()->value).groupID);
  state.setEditor(std::nullopt);
  sidebar.setSelection(SidebarItem::group(b.id));
  sidebar.newHost(sidebar.selectedGroupID());
  EXPECT_EQ(std::get<EditorTarget::Host>(state.editor()->value).groupID, b.id);
  // The row's own menu acts on its group, whatever is selected.
  state.setEditor(std::nullopt);
  // Entries are taken by position: index 1 creates a group inside the clicked one. B is still
  // selected, yet the parent must be A.
  sidebar.groupMenu(a)->actions().at(1)->trigger();
  EXPECT_EQ(std::get<EditorTarget::Group>(state.editor()->value).parentID, a.id);

  // This only asks the question. Rejecting it must leave the group in the library, while
  // deleteGroup() below acts without asking.
  sidebar.confirmDeleteGroup(b);
  ASSERT_TRUE(sidebar.deleteConfirmation());
  EXPECT_EQ(sidebar.deleteConfirmation()->text(), "Delete this group?");
  sidebar.deleteConfirmation()->reject();
  settle();
  EXPECT_TRUE(model->library().group(b.id));

  sidebar.deleteGroup(b);
  settle();
  // The selected group is gone, so the selection falls back to all hosts. The host that was in B
  // moves up to A, the parent of B, and is not deleted with it.
  EXPECT_EQ(sidebar.selection(), SidebarItem::allHosts());
  EXPECT_FALSE(model->library().group(b.id));
  EXPECT_EQ(model->database().fetchRecord<SSHHost>(inB.id)->groupID, a.id);
}

TEST_F(HostLibraryViewTest, HostListFiltersDuplicatesAndDeletes) {
  auto prod = group("Production");
  auto web = host("web", "web.example");
  // Group, user name and password reference are set so that the duplicate can be checked for what
  // it keeps and what it drops.
  web.groupID = prod.id;
  web.username = "deploy";
  web.passwordSecretRef = "login";
  web = save(web);
  save(host("serial console", "/dev/ttyUSB0", "serial"));
  HostListView list(*model, state, SidebarItem::allHosts());
  list.resize(420, 360);
  list.show();
  EXPECT_EQ(list.title(), "All Hosts");
  EXPECT_EQ(list.rows().size(), 2u);

  // Upper case must still find "web": the search ignores case.
  list.searchField()->setText("WEB");
  ASSERT_EQ(list.rows().size(), 1u);
  // A query of spaces alone counts as no query, so both hosts come back.
  list.searchField()->setText("   ");
  settle();
  EXPECT_EQ(list.rows().size(), 2u);
  list.searchField()->setText("nothing like it");
  ASSERT_TRUE(list.emptyState());
  EXPECT_EQ(list.emptyState()->title(), "No Results for “nothing like it”");
  list.searchField()->clear();

  auto* menu = list.contextMenu(web.id);
  ASSERT_TRUE(menu);
  QStringList entries;
  for (auto* action : menu->actions()) entries << action->text();
  // The empty text is the separator. The order matters, since the checks below pick "Files (SFTP)"
  // by its index, 1.
  EXPECT_EQ(entries, (QStringList{"Connect", "Files (SFTP)", "Edit…", "Duplicate", "", "Delete…"}));
  EXPECT_FALSE(menu->actions().at(1)->isEnabled()) << "no SFTP browser hook is set";
  list.setOpenFiles([](const UUID&) {});
  EXPECT_TRUE(list.contextMenu(web.id)->actions().at(1)->isEnabled());
  // Selects whichever row is not `web`, without relying on the sort order. That is the serial
  // console, which offers no file browsing even with the hook set.
  EXPECT_FALSE(list.contextMenu(list.rows().at(0)->id == web.id ? list.rows().at(1)->id : list.rows().at(0)->id)
                   ->actions()
                   .at(1)
                   ->isEnabled());
  // An id that is not in the list gets no menu at all.
  EXPECT_FALSE(list.contextMenu(UUID()));

  list.duplicate(web);
  settle();
  ASSERT_EQ(list.rows().size(), 3u);
  const auto found = std::find_if(list.rows().begin(), list.rows().end(), [](const SSHHost* h) { return h->label == "web copy"; });
  ASSERT_NE(found, list.rows().end());
  // The rows hold pointers, so the first star reads the iterator and the second the host. The host
  // is copied by value, to stay usable after the list changes below.
  const auto copy = **found;
  EXPECT_NE(copy.id, web.id);
  // The duplicate gets its own id and stays in the group, but does not share the password
  // reference of the original.
  EXPECT_FALSE(copy.passwordSecretRef);
  EXPECT_EQ(copy.groupID, prod.id);

  list.setItem(SidebarItem::group(prod.id));
  EXPECT_EQ(list.title(), "Production");
  // The original and its copy; the serial console is outside the group.
  EXPECT_EQ(list.rows().size(), 2u);
  list.confirmDelete(copy);
  ASSERT_TRUE(list.deleteConfirmation());
  list.deleteHost(copy);
  settle();
  EXPECT_EQ(list.rows().size(), 1u);

  // A tag that does not exist has no name to show, so the title falls back to "Hosts" and the page
  // is that of an empty list, not of a failed search.
  list.setItem(SidebarItem::tag(UUID()));
  EXPECT_EQ(list.title(), "Hosts");
  ASSERT_TRUE(list.emptyState());
  EXPECT_EQ(list.emptyState()->title(), "No Hosts");
  // "Add a host or import your SSH config.": both are offered.
  auto* import = list.findChild<QPushButton*>("emptyImportButton");
  ASSERT_NE(import, nullptr);
  import->click();
  ASSERT_TRUE(state.editor());
  EXPECT_TRUE(std::holds_alternative<EditorTarget::ImportSSHConfig>(state.editor()->value));
}

// Until the hosts are read the list shows neither page of an empty list; a library read empty
// then shows "No Hosts".
TEST_F(HostLibraryViewTest, TheEmptyLibraryPageWaitsForTheHostsToBeRead) {
  HostListView list(*model, state, SidebarItem::allHosts());
  list.show();
  // Nothing has run the event loop yet, so the first read is still outstanding. This must hold, or
  // the checks before the wait would prove nothing.
  ASSERT_FALSE(model->hostsLoaded());
  EXPECT_EQ(list.emptyState(), nullptr);
  // A search must not claim "No Results" either while the hosts are unknown.
  list.searchField()->setText("web");
  EXPECT_EQ(list.emptyState(), nullptr);
  list.searchField()->clear();
  // The minute is only an upper limit for slow machines; the wait ends as soon as the hosts are
  // loaded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->hostsLoaded(); }, 60000));
  ASSERT_TRUE(list.emptyState());
  EXPECT_EQ(list.emptyState()->title(), "No Hosts");
}

TEST_F(HostLibraryViewTest, RowSubtitlesAndBadges) {
  auto defaults = group("defaults");
  defaults.username = "ops";
  defaults.port = 2200;
  defaults = save(defaults);
  Identity identity;
  identity.name = "me";
  identity.username = "alice";
  identity = save(identity);
  // Subtitles are worked out from the model's library, so the group and the identity have to
  // arrive there first.
  settle();
  struct Case {
    SSHHost host;
    std::string subtitle;
  };
  auto make = [&](std::string kind, std::string address, std::optional<std::int64_t> port,
                  std::optional<std::string> user, std::optional<UUID> groupID, std::optional<UUID> identityID) {
    auto record = host("h", std::move(address), std::move(kind));
    record.port = port;
    record.username = std::move(user);
    record.groupID = groupID;
    record.identityID = identityID;
    return record;
  };
  SSHHost serial = make("serial", "/dev/ttyUSB0", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // With these settings the subtitle ends in "7E2": data bits, the initial of the parity, stop
  // bits. A serial host without settings shows 115200 8N1.
  serial.serialSettings = SerialSettings();
  serial.serialSettings->baudRate = 9600;
  serial.serialSettings->dataBits = 7;
  serial.serialSettings->parity = "even";
  serial.serialSettings->stopBits = 2;
  // The user name comes from the host, then the group, then the identity: with both of the latter,
  // "ops" wins over "alice". A port is shown when it differs from the protocol's default, so
  // Telnet hides 23 and shows 2323. Telnet takes neither user name nor port from the group, and an
  // unknown kind shows just its address.
  const std::vector<Case> cases = {
      {make("ssh", "web", std::nullopt, "root", std::nullopt, std::nullopt), "root@web"},
      {make("ssh", "web", 2222, "root", std::nullopt, std::nullopt), "root@web:2222"},
      {make("ssh", "fe80::1", 2222, std::nullopt, std::nullopt, std::nullopt), "fe80::1:2222"},
      {make("mosh", "web", std::nullopt, std::nullopt, defaults.id, identity.id), "ops@web:2200"},
      {make("ssh", "web", std::nullopt, std::nullopt, std::nullopt, identity.id), "alice@web"},
      {make("telnet", "router", 23, std::nullopt, defaults.id, std::nullopt), "router"},
      {make("telnet", "router", 2323, std::nullopt, std::nullopt, std::nullopt), "router:2323"},
      {make("serial", "/dev/ttyUSB1", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       "/dev/ttyUSB1 \u00b7 115200 8N1"},
      {serial, "/dev/ttyUSB0 \u00b7 9600 7E2"},
      {make("local", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt), "Login shell"},
      {make("satellite", "sat", 99, "x", std::nullopt, std::nullopt), "sat"},
  };
  for (const auto& c : cases) EXPECT_EQ(hostRowSubtitle(c.host, model->library()), c.subtitle) << c.host.connectionKind;

  // Badge measures scale with the side length. For 30 the radius is 0.27 of it, 8.1, and the
  // letter sizes are 0.4, 0.32 and 0.46 of it, depending on the system's style.
  EXPECT_DOUBLE_EQ(OSBadge::cornerRadius(30), 8.1);
  EXPECT_DOUBLE_EQ(OSBadge::letterPointSize(OSBadge::style(ServerOS::ubuntu), 30), 12);
  EXPECT_DOUBLE_EQ(OSBadge::letterPointSize(OSBadge::style(ServerOS::debian), 30), 9.6);
  EXPECT_DOUBLE_EQ(OSBadge::letterPointSize(OSBadge::style(ServerOS::linux), 30), 13.8);
  EXPECT_EQ(OSBadge::style(ServerOS::unknown).symbol, "server.rack");
  EXPECT_EQ(OSBadge::label(ServerOS::unknown), "Operating system not detected yet");
  // A hint that names no known system is labelled as Linux, unlike the unknown system above, which
  // means that nothing has been detected yet.
  EXPECT_EQ(OSBadge::label(serverOSFromHint("plan9")), "Linux");
  // SSH gets no kind badge, and a kind that cannot be recognised is marked with a question mark.
  EXPECT_FALSE(ConnectionKindBadge::text(HostConnectionKind::ssh));
  EXPECT_EQ(ConnectionKindBadge::text(HostConnectionKind::telnet), "TELNET");
  EXPECT_EQ(ConnectionKindBadge::text(std::nullopt), "?");
  EXPECT_EQ(ConnectionKindBadge::helpText(HostConnectionKind::mosh), "Mosh");
}

TEST_F(HostLibraryViewTest, ARowsBadgeNamesItsSystemInTooltipAndAccessibility) {
  auto debian = host("db", "db.example");
  debian.osHint = "debian";
  save(debian);
  HostListView list(*model, state, SidebarItem::allHosts());
  list.resize(420, 360);
  list.show();
  settle();
  auto* view = list.list();
  const auto index = view->model()->index(0, 0);
  EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), "Debian");
  const QRect row = view->visualRect(index);
  // Sends the event that a resting mouse would cause. It goes to the viewport, where an item view
  // handles tooltips, and an empty result means that no tooltip is showing.
  const auto tip = [&](QPoint at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // Away from the badge first: a tooltip once shown fades out only after a while.
  EXPECT_EQ(tip(QPoint(row.right() - 10, row.center().y())), "") << "only the badge has the tooltip";
  // The position comes from the same function that gives the badge's rectangle for a row, so the
  // test follows a change in layout.
  EXPECT_EQ(tip(HostRow::badgeRect(row).center().toPoint()), "Debian");
  QToolTip::hideText();
}

TEST_F(HostLibraryViewTest, MainWindowScreenshotOfTheLibrary) {
  auto prod = group("Production");
  group("Databases", prod.id);
  group("Staging");
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> hosts = {
      {"web-1", "web1.example.com", "ssh", "ubuntu"},     {"db primary", "10.0.4.2", "mosh", "debian"},
      {"router", "192.168.1.1", "telnet", ""},            {"console", "/dev/ttyUSB0", "serial", ""},
      {"laptop shell", "", "local", "macos"},             {"build box", "build.internal", "ssh", "fedora"},
  };
  for (const auto& [label, address, kind, os] : hosts) {
    auto record = host(label, address, kind);
    // Only the SSH rows get a user name, and an empty system is left unset so that the picture
    // also shows undetected badges.
    record.username = kind == "ssh" ? std::optional<std::string>("deploy") : std::nullopt;
    if (!os.empty()) record.osHint = os;
    record.groupID = label == "web-1" ? std::optional(prod.id) : std::nullopt;
    save(record);
  }
  QMainWindow window;
  window.resize(1100, 640);
  auto* root = new RootView(*model);
  window.setCentralWidget(root);
  window.show();
  settle(200);
  auto* list = root->libraryContent()->hostList();
  EXPECT_EQ(list->rows().size(), hosts.size());
  const auto path = saveScreenshot(window, "host-library");
  EXPECT_FALSE(QImage(path).isNull());
  // takeCentralWidget hands ownership back to the caller, so the root view is deleted here, ahead
  // of the window.
  delete window.takeCentralWidget();
}

TEST_F(HostLibraryViewTest, FreedMemoryIsReleasedOnceAfterABurstOfLibraryChanges) {
  FreedMemoryRelease release(*model, nullptr);
  EXPECT_FALSE(release.isPending());
  // Each round is a separate library change, and together they must lead to a single release.
  for (int i = 0; i < 3; ++i) {
    auto changed = model->library();
    changed.tags.push_back(Tag());
    model->setLibrary(std::move(changed));
  }
  EXPECT_TRUE(release.isPending());
  // The event loop has not run since the changes, so the release is scheduled but cannot have
  // happened.
  EXPECT_EQ(release.releases(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return release.releases() > 0; }, 60000));
  // One release for three changes, with nothing left pending that could start another.
  EXPECT_EQ(release.releases(), 1);
  EXPECT_FALSE(release.isPending());
}

}  // namespace
}  // namespace cvl
