/*
 * Tests the part of a host draft that describes the way to the host: port forwards, proxy and jump
 * hosts. Text typed into a draft is checked when makeRule or apply turns it into record fields.
 * Rules are then saved as a set against what the database holds for the host, and checkRoute
 * follows jump hosts through the other hosts and groups to find loops. Apart from the test that
 * saves rules, everything runs on objects in memory.
 */
#include <gtest/gtest.h>

#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Hosts/HostRouteDraft.h"
#include "CVLUIModel/Hosts/PortForwardDraft.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using testing::LibraryFixture;
using FE = PortForwardDraftError::Case;
using HE = HostDraftError::Case;

// The error type has to be named in the call, because it cannot be deduced from the body. An
// exception of another type passes through and fails the test.
template <class Error, class Body>
std::optional<typename Error::Case> caseOf(Body&& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

TEST(HostPortForwardDraftTest, MakeRuleValidatesInOrder) {
  struct Case {
    PortForwardKind kind;
    std::string bindAddress;
    std::string bindPort;
    std::string destinationHost;
    std::string destinationPort;
    std::optional<FE> error;
  };
  // The checks run in the order bind address, bind port, destination present, destination host,
  // destination port. With bind address and port both empty, the address is reported. Port 0 is
  // allowed for listening but not as a destination, and an empty destination port counts as a
  // missing destination. A dynamic forward ignores both destination fields, so even "any thing"
  // and "x" pass.
  const std::vector<Case> cases = {
      {PortForwardKind::local, "127.0.0.1", "8080", "db", "5432", std::nullopt},
      {PortForwardKind::local, "127.0.0.1", "0", "db", "5432", std::nullopt},
      {PortForwardKind::local, "127.0.0.1", " 8080 ", "db", "5432", std::nullopt},
      {PortForwardKind::local, "127.0.0.1", "65536", "db", "5432", FE::invalidBindPort},
      {PortForwardKind::local, "127.0.0.1", "-1", "db", "5432", FE::invalidBindPort},
      {PortForwardKind::local, "127.0.0.1", "", "db", "5432", FE::invalidBindPort},
      {PortForwardKind::local, "127.0.0.1", "80a", "db", "5432", FE::invalidBindPort},
      {PortForwardKind::local, "", "", "db", "5432", FE::invalidBindAddress},
      {PortForwardKind::local, "127.0. 0.1", "80", "db", "5432", FE::invalidBindAddress},
      {PortForwardKind::local, "0.0.0.0", "80", "db", "", FE::missingDestination},
      {PortForwardKind::local, "0.0.0.0", "80", "", "22", FE::missingDestination},
      {PortForwardKind::remote, "0.0.0.0", "80", "d b", "22", FE::invalidDestination},
      {PortForwardKind::remote, "0.0.0.0", "80", std::string(256, 'd'), "22", FE::invalidDestination},
      {PortForwardKind::remote, "0.0.0.0", "80", std::string(255, 'd'), "22", std::nullopt},
      {PortForwardKind::local, "0.0.0.0", "80", "db", "0", FE::invalidDestinationPort},
      {PortForwardKind::dynamic, "::1", "1080", "any thing", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    PortForwardDraft draft(c.kind);
    draft.bindAddress = c.bindAddress;
    draft.bindPort = c.bindPort;
    draft.destinationHost = c.destinationHost;
    draft.destinationPort = c.destinationPort;
    EXPECT_EQ(caseOf<PortForwardDraftError>([&] { draft.makeRule(UUID(), std::nullopt); }), c.error)
        << c.bindAddress << " " << c.bindPort << " " << c.destinationHost << " " << c.destinationPort;
  }
}

TEST(HostPortForwardDraftTest, NewLocalRuleAndStoredRuleRoundTrip) {
  PortForwardDraft draft(PortForwardKind::local);
  draft.bindPort = "8080";
  draft.destinationHost = "db.internal";
  draft.destinationPort = "5432";
  const UUID hostID;
  auto rule = draft.makeRule(hostID, std::nullopt);
  // The draft was never given an address, so a new local rule listens on loopback unless the user
  // changes it.
  EXPECT_EQ(rule.bindAddress, "127.0.0.1");
  EXPECT_EQ(rule.label, "");
  EXPECT_FALSE(rule.autoStart);
  EXPECT_EQ(rule.kind, "local");
  EXPECT_EQ(rule.hostID, hostID);
  EXPECT_EQ(rule.destinationPort, 5432);
  EXPECT_EQ(rule.version, 0u);

  PortForwardDraft reopened(rule);
  EXPECT_EQ(reopened.id, rule.id);
  EXPECT_EQ(reopened.bindPort, "8080");
  // Passing the stored rule as the base must reproduce it exactly, including its id and version.
  EXPECT_EQ(reopened.makeRule(hostID, rule), rule);

  PortForwardDraft dynamic(PortForwardKind::dynamic);
  dynamic.bindPort = "1080";
  dynamic.destinationHost = "ignored";
  // Destination text left over in a dynamic draft is not carried into the rule.
  auto socks = dynamic.makeRule(hostID, std::nullopt);
  EXPECT_FALSE(socks.destinationHost);
  EXPECT_FALSE(socks.destinationPort);

  // A stored kind that is not recognized opens as a local forward.
  rule.kind = "sideways";
  EXPECT_EQ(PortForwardDraft(rule).kind, PortForwardKind::local);
}

TEST(HostPortForwardDraftTest, ExposesToNetwork) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0.0.0.0", true}, {"192.168.1.4", true}, {"localhost", false}, {"127.0.0.2", false},
      {"::1", false},    {"", false},           {"  ", false},
  };
  for (const auto& [address, exposed] : cases) {
    PortForwardDraft draft;
    draft.bindAddress = address;
    EXPECT_EQ(draft.exposesToNetwork(), exposed) << address;
  }
}

TEST(HostPortForwardDraftTest, ErrorSentences) {
  EXPECT_EQ(ErrorText::message(PortForwardDraftError(FE::invalidBindPort)),
            "The listening port must be a number from 0 to 65535 (0 picks a free port).");
  EXPECT_EQ(ErrorText::message(HostDraftError::jumpHostCycle()), "The jump hosts form a loop. Remove one of them.");
  EXPECT_EQ(ErrorText::message(HostDraftError::invalidProxyPort()),
            "The proxy port must be a number from 1 to 65535.");
}

// Saving takes the complete list of rules the host should have: new ones are added, and stored
// ones absent from the list are deleted.
TEST(HostPortForwardRulesTest, SaveWritesOnlyTheDifference) {
  LibraryFixture library;
  auto host = library.addHost("web", "web.example");
  PortForwardDraft first(PortForwardKind::local);
  first.bindPort = "8080";
  first.destinationHost = "db";
  first.destinationPort = "5432";
  PortForwardDraft second(PortForwardKind::dynamic);
  second.bindPort = "1080";
  // Drafts of new rules carry a throwaway host id until the save sets the real one.
  PortForwardRules::save({first.makeRule(UUID(), std::nullopt), second.makeRule(UUID(), std::nullopt)}, host.id,
                         library.database);
  auto stored = library.database.portForwardRules(host.id);
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& rule : stored) EXPECT_EQ(rule.hostID, host.id);

  // The order of the stored rules is not assumed, so the two are told apart by kind. Both
  // references point into stored, which is not modified afterwards.
  const auto& kept = stored[0].kind == "local" ? stored[0] : stored[1];
  const auto& dropped = stored[0].kind == "local" ? stored[1] : stored[0];
  auto unchanged = PortForwardDraft(kept).makeRule(kept.hostID, kept);
  PortForwardRules::save({unchanged}, host.id, library.database);
  auto after = library.database.portForwardRules(host.id);
  ASSERT_EQ(after.size(), 1u);
  // Equality with the earlier copy shows that a rule without changes passes through the save
  // unaltered.
  EXPECT_EQ(after[0], kept);
  // The second argument asks for deleted records as well. Deletion leaves the row in place with
  // deletedAt set, and the list above no longer returns it.
  auto tombstone = library.database.fetchRecord<PortForwardRule>(dropped.id, true);
  ASSERT_TRUE(tombstone);
  EXPECT_TRUE(tombstone->deletedAt);
}

HostRouteDraft proxyDraft(std::string host, std::string port, std::string user = "") {
  HostRouteDraft draft;
  draft.proxyType = HostProxyType::socks5;
  draft.proxyHost = std::move(host);
  draft.proxyPort = std::move(port);
  draft.proxyUsername = std::move(user);
  return draft;
}

TEST(HostRouteDraftTest, ApplyValidatesProxy) {
  struct Case {
    HostRouteDraft draft;
    std::optional<HE> error;
  };
  // Host and port are required together, so an empty port is reported as a missing proxy host. The
  // port range starts at 1 here, unlike a listening port. "1o80" contains the letter o.
  const std::vector<Case> cases = {
      {proxyDraft("proxy", "1080"), std::nullopt},
      {proxyDraft("proxy", ""), HE::missingProxyHost},
      {proxyDraft("", "1080"), HE::missingProxyHost},
      {proxyDraft("pro xy", "1080"), HE::invalidProxyHost},
      {proxyDraft(std::string(256, 'p'), "1080"), HE::invalidProxyHost},
      {proxyDraft("proxy", "0"), HE::invalidProxyPort},
      {proxyDraft("proxy", "65536"), HE::invalidProxyPort},
      {proxyDraft("proxy", "1o80"), HE::invalidProxyPort},
  };
  for (const auto& c : cases) {
    // A new host for each row keeps fields applied by one case from reaching the next.
    SSHHost host;
    EXPECT_EQ(caseOf<HostDraftError>([&] { c.draft.apply(host); }), c.error) << c.draft.proxyHost << ":"
                                                                             << c.draft.proxyPort;
  }
  SSHHost host;
  // The text is trimmed before it is stored, and a username of spaces becomes no username.
  proxyDraft(" proxy ", " 1080 ", "   ").apply(host);
  EXPECT_EQ(host.proxyType, "socks5");
  EXPECT_EQ(host.proxyHost, "proxy");
  EXPECT_EQ(host.proxyPort, 1080);
  EXPECT_FALSE(host.proxyUsername);
}

TEST(HostRouteDraftTest, ProxyOffClearsFieldsButNotThePasswordReference) {
  SSHHost host;
  host.proxyType = "http";
  host.proxyHost = "proxy";
  host.proxyPort = 3128;
  host.proxyUsername = "me";
  host.proxyPasswordSecretRef = "ref";
  HostRouteDraft draft(host);
  EXPECT_EQ(draft.proxyType, HostProxyType::http);
  EXPECT_EQ(draft.proxyPort, "3128");
  EXPECT_TRUE(draft.hasSavedProxyPassword);
  // While a proxy is still selected the saved password stays; clearing the type is what marks it
  // for removal.
  EXPECT_FALSE(draft.clearsProxyPassword());
  draft.proxyType.reset();
  draft.agentForwarding = true;
  EXPECT_TRUE(draft.clearsProxyPassword());
  draft.apply(host);
  EXPECT_FALSE(host.proxyType || host.proxyHost || host.proxyPort || host.proxyUsername);
  // apply works on the record alone and has no secret store at hand. The reference has to survive
  // it, as it is what leads to the item to delete.
  EXPECT_EQ(host.proxyPasswordSecretRef, "ref");
  EXPECT_TRUE(host.agentForwarding);

  // An unrecognized stored type opens as no proxy.
  host.proxyType = "ftp";
  EXPECT_FALSE(HostRouteDraft(host).proxyType);
}

TEST(HostRouteDraftTest, ApplyJumpHostList) {
  SSHHost host;
  const UUID a, b;
  HostRouteDraft draft;
  // A repeated jump host is dropped and the first position kept, so a, b, a becomes a, b.
  draft.jumpHostIDs = {a, b, a};
  draft.apply(host);
  EXPECT_EQ(host.jumpHostIDs, (std::vector<UUID>{a, b}));

  // The host's own id is refused even among duplicates and other hosts.
  draft.jumpHostIDs = {a, a, host.id, b};
  EXPECT_EQ(caseOf<HostDraftError>([&] { draft.apply(host); }), HE::jumpHostIsSelf);

  draft.jumpHostIDs.assign(8, UUID());
  // assign filled the list with eight copies of one id, which would collapse to a single jump
  // host. Giving each entry its own id makes the list truly eight long.
  for (auto& id : draft.jumpHostIDs) id = UUID();
  EXPECT_EQ(caseOf<HostDraftError>([&] { draft.apply(host); }), std::nullopt);
  // Eight jump hosts are the limit; a ninth is reported with the same case as a loop.
  draft.jumpHostIDs.push_back(UUID());
  EXPECT_EQ(caseOf<HostDraftError>([&] { draft.apply(host); }), HE::jumpHostCycle);
}

TEST(HostRouteDraftTest, CheckRouteOverTheLibrary) {
  SSHHost a, b, c;
  a.label = "a";
  b.label = "b";
  c.label = "c";
  b.jumpHostIDs = {a.id};
  // The stored a has no route; the edited a jumps through b, which jumps through a.
  auto edited = a;
  // The edited copy shares its id with the stored a in the list. The loop a, b, a appears only if
  // the edited version is used in place of the stored one.
  edited.jumpHostIDs = {b.id};
  EXPECT_EQ(caseOf<HostDraftError>([&] { HostRouteDraft::checkRoute(edited, {a, b, c}, {}); }),
            HE::jumpHostCycle);

  // Neither entry leads back: c has no jump hosts, and the random id belongs to no host in the
  // list.
  edited.jumpHostIDs = {c.id, UUID()};
  EXPECT_EQ(caseOf<HostDraftError>([&] { HostRouteDraft::checkRoute(edited, {a, b, c}, {}); }), std::nullopt);

  // A group default jump host counts as part of the route.
  HostGroup group;
  group.jumpHostID = edited.id;
  c.groupID = group.id;
  // The group's jump host applies to c because c has none of its own. The edited host jumps
  // through c, and c through the edited host, which closes the loop.
  c.jumpHostIDs.clear();
  edited.jumpHostIDs = {c.id};
  EXPECT_EQ(caseOf<HostDraftError>([&] { HostRouteDraft::checkRoute(edited, {a, b, c}, {group}); }),
            HE::jumpHostCycle);
}

}  // namespace
}  // namespace cvl
