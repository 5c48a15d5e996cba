/*
 * Covers the conversion between stored hosts or groups and the editable drafts made from them, and
 * the inheritance of settings along group chains. Drafts hold raw text; makeHost and makeGroup
 * trim and check it, then build a record, taking over from an existing record what the draft does
 * not carry. Failures arrive as exceptions, which the helpers turn into optional error cases so
 * that tables can list them. The inheritance tests use plain vectors of groups linked by parent
 * id, with no database.
 */
#include <gtest/gtest.h>

#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Connection/MoshSettingsError.h"
#include "CVLUIModel/Hosts/HostDraft.h"
#include "CVLUIModel/Hosts/Inheritance.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using HE = HostDraftError::Case;

// Gives nullopt when the body finishes without throwing. Other exception types pass through and
// fail the test, so a wrong error type is not mistaken for success.
template <class Body>
std::optional<HE> caseOf(Body&& body) {
  try {
    body();
  } catch (const HostDraftError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

// Passing nullopt makes the draft build a new host instead of editing a stored one.
std::optional<HE> failure(const HostDraft& draft) {
  return caseOf([&] { draft.makeHost(std::nullopt); });
}

HostGroup makeGroup(std::string name, std::optional<UUID> parent = std::nullopt) {
  HostGroup group;
  group.name = std::move(name);
  group.parentID = parent;
  return group;
}

TEST(HostDraftTest, ParsePort) {
  // Spaces and tabs around the number are ignored, and blank text means that no port is set. A
  // leading plus sign is accepted.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> accepted = {
      {"", std::nullopt}, {"   ", std::nullopt}, {"\t", std::nullopt}, {" 2222 ", 2222}, {"+22", 22}, {"65535", 65535}};
  for (const auto& [text, port] : accepted) EXPECT_EQ(HostDraft::parsePort(text), port) << text;
  // A trailing newline is refused here, although addresses have theirs trimmed. Zero lies below
  // the range, and the last value does not fit in 64 bits, which must also end in a
  // HostDraftError.
  for (const std::string text : {"0", "65536", "-1", "22a", "2 2", "22\n", "99999999999999999999"}) {
    EXPECT_THROW(HostDraft::parsePort(text), HostDraftError) << text;
  }
}

TEST(HostDraftTest, MakeHostReportsTheFirstFailureInOrder) {
  struct Case {
    std::string kind, address, port;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string proxyPort;
    std::optional<HE> error;
  };
  // Several rows hold two mistakes to pin the order address, port, environment, proxy. For
  // example, port "x" with a nameless variable reports the port, and the same variable with proxy
  // port "0" reports the environment. "A" and " A" collide after trimming. A row blank in name and
  // value is ignored, so the proxy port behind it is reported. LD_PRELOAD is refused for local but
  // accepted for ssh.
  const std::vector<Case> cases = {
      {"ssh", "", "x", {}, "", HE::missingAddress},
      {"ssh", "\n\n", "", {}, "", HE::missingAddress},
      {"ssh", "web", "x", {{"", "v"}}, "", HE::invalidPort},
      {"ssh", "web", "22", {{"", "v"}}, "0", HE::environment},
      {"ssh", "web", "22", {{"A", "1"}, {" A", "2"}}, "", HE::environment},
      {"ssh", "web", "22", {{"  ", ""}}, "0", HE::invalidProxyPort},
      {"serial", "", "", {}, "", HE::missingAddress},
      {"local", "", "", {{"LD_PRELOAD", "/tmp/x.so"}}, "", HE::refusedLocalVariable},
      {"local", "", "", {{"BASH_ENV", "/tmp/x"}}, "", HE::refusedLocalVariable},
      {"local", "", "", {{"ENV", "/tmp/x"}}, "", HE::refusedLocalVariable},
      {"ssh", "web", "", {{"LD_PRELOAD", "x"}}, "", std::nullopt},
      {"local", "", "", {{"LANG", "C"}}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto draft = HostDraft::empty();
    draft.connectionKind = c.kind;
    draft.address = c.address;
    draft.port = c.port;
    for (const auto& [name, value] : c.environment) draft.environment.push_back({UUID(), name, value});
    // A proxy is set up only for rows that give a port. With a proxy type and an empty port, the
    // other rows would fail on the proxy.
    if (!c.proxyPort.empty()) {
      draft.route.proxyType = HostProxyType::http;
      draft.route.proxyHost = "proxy";
      draft.route.proxyPort = c.proxyPort;
    }
    EXPECT_EQ(failure(draft), c.error) << c.kind << " " << c.address << " " << c.port;
  }
}

TEST(HostDraftTest, LabelsAndEnvironment) {
  auto draft = HostDraft::empty();
  draft.address = " web.example ";
  draft.username = "  ";
  // Names are trimmed but values keep their spaces, and the entry blank in both is dropped.
  draft.environment = {{UUID(), " NAME ", " spaced "}, {UUID(), "  ", ""}};
  auto host = draft.makeHost(std::nullopt);
  EXPECT_EQ(host.label, "web.example");
  EXPECT_FALSE(host.username);
  EXPECT_EQ(host.environment, (std::map<std::string, std::string>{{"NAME", " spaced "}}));

  // With no address a local host falls back to a fixed label; with a shell path the path becomes
  // the label.
  draft.connectionKind = "local";
  draft.address = "";
  EXPECT_EQ(draft.makeHost(std::nullopt).label, "Local Terminal");
  draft.address = "/bin/zsh";
  EXPECT_EQ(draft.makeHost(std::nullopt).label, "/bin/zsh");

  SSHHost stored;
  // Entries are listed out of order on purpose. The draft shows them sorted by name, with "A"
  // before "a".
  stored.environment = {{"b", "1"}, {"A", "2"}, {"a", "3"}};
  HostDraft loaded(stored);
  ASSERT_EQ(loaded.environment.size(), 3u);
  EXPECT_EQ(loaded.environment[0].name, "A");
  EXPECT_EQ(loaded.environment[1].name, "a");
  EXPECT_EQ(loaded.environment[2].name, "b");
}

TEST(HostDraftTest, EditingKeepsWhatTheDraftDoesNotCarry) {
  SSHHost stored;
  stored.label = "web";
  stored.address = "web.example";
  stored.passwordSecretRef = "login";
  stored.proxyPasswordSecretRef = "proxy";
  stored.osHint = "debian";
  stored.version = 7;
  stored.connectionKind = "serial";
  stored.address = "/dev/ttyUSB0";
  stored.serialSettings = SerialSettings();
  HostDraft draft(stored);
  EXPECT_TRUE(draft.hasSavedPassword);
  // Loading a record and saving it unedited must give back an equal record, including the secret
  // references, hint and version.
  EXPECT_EQ(draft.makeHost(stored), stored);

  // Changing the kind drops the serial settings, while the login reference and version still come
  // from the stored record.
  draft.connectionKind = "ssh";
  draft.address = "web.example";
  auto ssh = draft.makeHost(stored);
  EXPECT_FALSE(ssh.serialSettings);
  EXPECT_EQ(ssh.passwordSecretRef, "login");
  EXPECT_EQ(ssh.version, 7u);

  // A kind from a newer version keeps its settings untouched.
  stored.connectionKind = "satellite";
  stored.address = "sat";
  // The record now has serial and Mosh settings at once, so clearing either of them for the
  // unknown kind would break the equality.
  stored.moshSettings = MoshSettings{"/opt/mosh-server", std::nullopt};
  EXPECT_EQ(HostDraft(stored).makeHost(stored), stored);
}

TEST(HostDraftTest, MoshSettingsErrorPassesThrough) {
  auto draft = HostDraft::empty();
  draft.connectionKind = "mosh";
  draft.address = "web";
  // The space and the semicolon make this path unacceptable. The test expects the exception type
  // directly because caseOf handles HostDraftError alone.
  draft.moshSettings.serverPath = "mosh server; rm";
  EXPECT_THROW(draft.makeHost(std::nullopt), MoshSettingsError);
}

TEST(HostDraftTest, EnvironmentEntryProblem) {
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces. A wholly blank entry is no problem, a value without a name is, and a name may not
  // start with a digit even when its value is empty.
  EXPECT_FALSE((EnvironmentEntry{UUID(), "  ", ""}.problem()));
  EXPECT_TRUE((EnvironmentEntry{UUID(), "", "value"}.problem()));
  EXPECT_TRUE((EnvironmentEntry{UUID(), "1BAD", ""}.problem()));
  EXPECT_FALSE((EnvironmentEntry{UUID(), " GOOD ", "v"}.problem()));
}

TEST(GroupDraftTest, MakeGroup) {
  auto parent = makeGroup("parent");
  auto child = makeGroup("child", parent.id);
  const std::vector<HostGroup> groups = {parent, child};

  auto draft = GroupDraft::empty(parent.id);
  // Name and port are both wrong, which shows that the name is checked first.
  draft.name = "  ";
  draft.port = "x";
  EXPECT_EQ(caseOf([&] { draft.makeGroup(std::nullopt, groups); }), HE::missingName);
  draft.name = " new ";
  draft.port = "";
  draft.username = " me ";
  auto made = draft.makeGroup(std::nullopt, groups);
  EXPECT_EQ(made.name, "new");
  EXPECT_EQ(made.username, "me");
  EXPECT_EQ(made.parentID, parent.id);
  EXPECT_FALSE(made.port);

  GroupDraft edited(parent);
  // A group can go neither under itself nor under its own descendant: parent under child would
  // close the loop parent, child, parent.
  for (const auto& newParent : {parent.id, child.id}) {
    edited.parentID = newParent;
    EXPECT_EQ(caseOf([&] { edited.makeGroup(parent, groups); }), HE::groupCycle);
  }
  edited.parentID.reset();
  edited.port = "70000";
  EXPECT_EQ(caseOf([&] { edited.makeGroup(parent, groups); }), HE::invalidPort);
  EXPECT_EQ(ErrorText::message(HostDraftError::groupCycle()), "A group cannot be placed inside itself.");
}

TEST(HostInheritanceTest, GroupChains) {
  auto a = makeGroup("a");
  auto b = makeGroup("b", a.id);
  // The parent id belongs to no group in the list, so the chain must end at the orphan itself.
  auto orphan = makeGroup("orphan", UUID());
  auto loopX = makeGroup("x");
  auto loopY = makeGroup("y", loopX.id);
  // The loop can be closed only once both ids exist, and it must be closed before the groups are
  // copied into the vector below.
  loopX.parentID = loopY.id;
  const std::vector<HostGroup> groups = {a, b, orphan, loopX, loopY};
  auto names = [&](std::optional<UUID> start) {
    std::vector<std::string> out;
    for (const auto& group : Inheritance::groupChain(start, groups)) out.push_back(group.name);
    return out;
  };
  // Chains run from the starting group outwards. In the loop each group appears once, as the walk
  // ends on returning to y.
  EXPECT_EQ(names(b.id), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(names(orphan.id), (std::vector<std::string>{"orphan"}));
  EXPECT_EQ(names(loopY.id), (std::vector<std::string>{"y", "x"}));
  EXPECT_TRUE(names(UUID()).empty());
  EXPECT_TRUE(names(std::nullopt).empty());
  EXPECT_TRUE(Inheritance::chainContains(a.id, a.id, groups));
  EXPECT_FALSE(Inheritance::chainContains(UUID(), UUID(), groups));

  std::vector<HostGroup> line;
  // The condition on i keeps back() from being called on the empty vector in the first round.
  for (int i = 0; i < 70; ++i) line.push_back(makeGroup("g" + std::to_string(i), i ? std::optional(line.back().id) : std::nullopt));
  auto chain = Inheritance::groupChain(line.back().id, line);
  // The chain is capped at 64 groups counted from the start, so g69 down to g6 remain and g5 to g0
  // are cut off.
  ASSERT_EQ(chain.size(), 64u);
  EXPECT_EQ(chain.front().name, "g69");
}

TEST(HostInheritanceTest, EffectiveSettingsTakeEachFieldFromTheNearestGroup) {
  const UUID identity, jump;
  struct Case {
    std::vector<HostGroup> chain;  // nearest first
    std::int64_t port;
    std::optional<std::string> username;
    std::optional<UUID> identityID;
    std::vector<UUID> jumps;
  };
  auto group = [](std::optional<std::int64_t> port, std::optional<std::string> user, std::optional<UUID> identity,
                  std::optional<UUID> jump) {
    HostGroup g;
    g.port = port;
    g.username = std::move(user);
    g.identityID = identity;
    g.jumpHostID = jump;
    return g;
  };
  // Without a group the port falls back to 22. In the last row the identity comes from the nearest
  // group, while port, username and jump host come from the one behind it: one field set nearby
  // does not stop the search for the others.
  const std::vector<Case> cases = {
      {{}, 22, std::nullopt, std::nullopt, {}},
      {{group(std::nullopt, std::nullopt, std::nullopt, std::nullopt), group(2222, std::nullopt, std::nullopt, std::nullopt)},
       2222, std::nullopt, std::nullopt, {}},
      {{group(std::nullopt, std::nullopt, identity, std::nullopt), group(2200, "ops", std::nullopt, jump)},
       2200, "ops", identity, {jump}},
  };
  for (const auto& c : cases) {
    auto groups = c.chain;
    // Links each group to the next as its parent. Writing i + 1 < size() matters for the empty
    // chain, where size() - 1 would wrap around to a huge value.
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) groups[i].parentID = groups[i + 1].id;
    auto start = groups.empty() ? std::nullopt : std::optional(groups.front().id);
    auto settings = Inheritance::inheritedSettings(start, groups);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.username, c.username);
    EXPECT_EQ(settings.identityID, c.identityID);
    EXPECT_EQ(settings.jumpHostIDs, c.jumps);
    // Groups that contribute no setting still count in the chain.
    EXPECT_EQ(settings.groupChain.size(), groups.size());
  }
}

}  // namespace
}  // namespace cvl
