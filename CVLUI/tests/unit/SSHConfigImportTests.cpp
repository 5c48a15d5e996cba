/*
 * Checks how the text of an ssh config file becomes hosts in the library. Building the model
 * parses the text against the hosts already known and yields rows with preset ticks, plus warnings
 * about routes that would be lost. A test may change the ticks before it imports the selected
 * rows, and then reads the records back from the database. The cases cover duplicates, jump hosts,
 * port forwards, refused addresses and an import that fails halfway.
 */
#include <gtest/gtest.h>

#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/Hosts/SSHConfigImport.h"

namespace cvl {
namespace {

using testing::LibraryFixture;

// Returns the first match, or null when there is none. The pointer leads into the given vector,
// which must outlive it, and with two hosts of one label the second is never found.
const SSHHost* byLabel(const std::vector<SSHHost>& hosts, const std::string& label) {
  for (const auto& host : hosts) {
    if (host.label == label) return &host;
  }
  return nullptr;
}

TEST(SSHConfigImportTest, DuplicatesStartUnticked) {
  LibraryFixture library;
  auto web = library.addHost("Web", "WEB.example");
  auto bare = library.addHost("bastion", "bastion");
  // Case does not matter: web.example matches the stored WEB.example. "bastion" has no HostName,
  // so its alias serves as the address and matches the stored host.
  SSHConfigImport model(
      "Host web\n  HostName web.example\nHost bastion\nHost fresh\n  HostName 10.0.0.9\n",
      {web, bare});
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_TRUE(model.rows[0].isDuplicate);
  EXPECT_FALSE(model.rows[0].selected);
  EXPECT_TRUE(model.rows[1].isDuplicate);
  EXPECT_FALSE(model.rows[2].isDuplicate);
  EXPECT_TRUE(model.rows[2].selected);
  EXPECT_EQ(model.rows[2].index, 2);

  // Ticking a duplicate imports a second host of that name.
  model.rows[0].selected = true;
  // Rows 0 and 2 are ticked, so two hosts join the two already there.
  EXPECT_EQ(model.importSelected(std::nullopt, library.database), 2u);
  EXPECT_EQ(library.database.fetchRecords<SSHHost>().size(), 4u);

  for (auto& row : model.rows) row.selected = false;
  EXPECT_EQ(model.importSelected(std::nullopt, library.database), 0u);
}

TEST(SSHConfigImportTest, JumpHostsAndForwardsBecomeRecords) {
  LibraryFixture library;
  auto gateway = library.addHost("Gateway", "gw.example");
  auto old = library.addHost("shared", "old.example");
  // The jump to admin@GATEWAY:2222 is looked up by its host part alone, without user, port or
  // case. "shared" exists in the library under another address, so it is no duplicate and starts
  // ticked, which is why five hosts are imported without changing a row.
  SSHConfigImport model(
      "Host app\n  HostName app.internal\n  ProxyJump admin@GATEWAY:2222\n"
      "  LocalForward 8080 localhost:80\n  DynamicForward 1080\n"
      "Host shared\n  HostName new.example\n"
      "Host viaShared\n  ProxyJump shared\n"
      "Host partial\n  ProxyJump gateway,nowhere\n"
      "Host loop\n  ProxyJump loop\n",
      {gateway, old});
  HostGroup group;
  const auto groupID = group.id;
  EXPECT_EQ(model.importSelected(groupID, library.database), 5u);
  auto hosts = library.database.fetchRecords<SSHHost>();
  const auto* app = byLabel(hosts, "app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->groupID, groupID);
  EXPECT_EQ(app->jumpHostIDs, std::vector<UUID>{gateway.id});
  auto rules = library.database.portForwardRules(app->id);
  ASSERT_EQ(rules.size(), 2u);
  for (const auto& rule : rules) EXPECT_EQ(rule.hostID, app->id);

  // The library now holds two hosts labelled "shared", so the new one is picked by its address. A
  // jump to that name must lead to the host from the same file, not to the older one.
  std::optional<UUID> newShared;
  for (const auto& host : hosts) {
    if (host.label == "shared" && host.address == "new.example") newShared = host.id;
  }
  ASSERT_TRUE(newShared);
  EXPECT_EQ(byLabel(hosts, "viaShared")->jumpHostIDs, std::vector<UUID>{*newShared});
  // One hop that cannot be found drops the whole chain: keeping gateway alone would describe a
  // different route. A host that jumps through itself gets no jump host either.
  EXPECT_TRUE(byLabel(hosts, "partial")->jumpHostIDs.empty());
  EXPECT_TRUE(byLabel(hosts, "loop")->jumpHostIDs.empty());
}

TEST(SSHConfigImportTest, FailedImportWritesNothing) {
  LibraryFixture library;
  library.database.writer().write([](Database& db) {
    // Writing the second host's rule fails after the first host was written.
    db.execute("CREATE TRIGGER refuseRules BEFORE INSERT ON portForward BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  // Host one has no forward and is written without trouble; the rule of host two is what the
  // trigger refuses. Finding no host afterwards shows that the rows are written as one
  // transaction.
  SSHConfigImport withForward("Host one\n  HostName one.example\nHost two\n  LocalForward 1 a:2\n", {});
  EXPECT_ANY_THROW(withForward.importSelected(std::nullopt, library.database));
  EXPECT_TRUE(library.database.fetchRecords<SSHHost>().empty());

  library.database.writer().write([](Database& db) { db.execute("DROP TRIGGER refuseRules"); });
  // The failed attempt leaves the model usable: its rows are still ticked, and the same object
  // imports both hosts once the trigger is gone.
  EXPECT_EQ(withForward.importSelected(std::nullopt, library.database), 2u);
  EXPECT_EQ(library.database.fetchRecords<SSHHost>().size(), 2u);
}

TEST(SSHConfigImportTest, AddressesFollowTheEditorRules) {
  LibraryFixture library;
  // Spaces and shell substitutions in an address are refused, while a bracketed IPv6 address and
  // an underscore are accepted.
  SSHConfigImport model(
      "Host odd\n  HostName \"two words\"\nHost fine\n  HostName fine.example\n"
      "Host shell\n  HostName x$(touch${IFS}pwned)\nHost tick\n  HostName `id`.example\n"
      "Host v6\n  HostName [fe80::1]\nHost under\n  HostName my_host.lan\n",
      {});
  ASSERT_EQ(model.rows.size(), 6u);
  for (const std::size_t refused : {0u, 2u, 3u}) {
    EXPECT_FALSE(model.rows[refused].isImportable) << model.rows[refused].draft.alias;
    EXPECT_FALSE(model.rows[refused].selected) << model.rows[refused].draft.alias;
  }
  for (const std::size_t kept : {1u, 4u, 5u}) EXPECT_TRUE(model.rows[kept].selected) << model.rows[kept].draft.alias;
  // Ticking a refused row does not get it imported. Rows 0, 1 and 2 are ticked at this point, yet
  // only "fine" is written.
  model.rows[0].selected = true;
  model.rows[2].selected = true;
  model.rows[4].selected = false;
  model.rows[5].selected = false;
  EXPECT_EQ(model.importSelected(std::nullopt, library.database), 1u);
  EXPECT_EQ(library.database.fetchRecords<SSHHost>().front().address, "fine.example");
}

// A jump host the import cannot find would silently become a direct connection.
TEST(SSHConfigImportTest, PreviewWarnsOfJumpHostsItCannotResolve) {
  LibraryFixture library;
  auto gateway = library.addHost("Gateway", "gw.example");
  SSHConfigImport model(
      "Host inFile\n  HostName a.example\n  ProxyJump bastion\n"
      "Host bastion\n  HostName b.example\n"
      "Host inLibrary\n  ProxyJump gateway\n"
      "Host missing\n  HostName c.example\n  ProxyJump gateway,nowhere\n"
      "Host self\n  ProxyJump self\n"
      "Host viaRefused\n  ProxyJump refused\n"
      "Host refused\n  HostName \"two words\"\n",
      {gateway});
  std::vector<std::int64_t> lines;
  for (const auto& warning : model.warnings) {
    if (warning.kind == SSHConfigWarning::Kind::unresolvedJumpHost) lines.push_back(warning.line);
  }
  // The numbers are those of the Host lines, not of the ProxyJump lines below them. Warned are
  // "missing", for its second hop, "self", and "viaRefused", whose jump host is in the file but
  // has an address that cannot be imported. Names found in the file or the library give no
  // warning.
  EXPECT_EQ(lines, (std::vector<std::int64_t>{8, 11, 13}));
  ASSERT_FALSE(model.warnings.empty());
  EXPECT_NE(model.warnings.front().detail.find("nowhere"), std::string::npos);
}

// A host that works only through its proxy command would silently become a direct connection;
// the first of ProxyCommand and ProxyJump decides, as in ssh.
TEST(SSHConfigImportTest, PreviewWarnsOfProxyCommandsItLeavesOut) {
  LibraryFixture library;
  SSHConfigImport model(
      "Host viaCommand\n  HostName a.example\n  ProxyCommand ssh -W %h:%p \"gw.example\" # gw\n"
      "Host commandNone\n  ProxyCommand none\n"
      "Host jumpFirst\n  ProxyJump viaCommand\n  ProxyCommand nc -X 5 -x p:1080 %h %p\n"
      "Host refused\n  HostName \"two words\"\n  ProxyCommand nc %h %p\n"
      "Host commandFirst\n  ProxyCommand=nc\x1b[2J %h\n  ProxyJump viaCommand\n",
      {});
  std::vector<SSHConfigWarning> warned;
  for (const auto& warning : model.warnings) {
    if (warning.kind == SSHConfigWarning::Kind::proxyCommandIgnored) warned.push_back(warning);
  }
  const auto text = [](const std::string& alias, const std::string& command) {
    return "The route of " + alias + " is not imported: its ProxyCommand " + command +
           " runs a program, which hosts here cannot do, so it would connect directly";
  };
  // Here the number is that of the ProxyCommand line itself. The command is quoted as written,
  // with its quotes and trailing comment, but the escape character is replaced so that it cannot
  // act on a display. "none" runs nothing, "jumpFirst" is decided by its ProxyJump, and "refused"
  // is not imported at all, so these three give no warning.
  EXPECT_EQ(warned,
            (std::vector<SSHConfigWarning>{
                {3, SSHConfigWarning::Kind::proxyCommandIgnored,
                 text("viaCommand", "ssh -W %h:%p \"gw.example\" # gw")},
                {13, SSHConfigWarning::Kind::proxyCommandIgnored, text("commandFirst", "nc\uFFFD[2J %h")},
            }));
  ASSERT_EQ(model.importSelected(std::nullopt, library.database), 4u);
  const auto hosts = library.database.fetchRecords<SSHHost>();
  // The ProxyCommand came first, so the ProxyJump after it is not taken as a substitute route. In
  // "jumpFirst" the order is reversed and the jump host is kept.
  EXPECT_TRUE(byLabel(hosts, "commandFirst")->jumpHostIDs.empty());
  EXPECT_EQ(byLabel(hosts, "jumpFirst")->jumpHostIDs, std::vector<UUID>{byLabel(hosts, "viaCommand")->id});
}

}  // namespace
}  // namespace cvl
