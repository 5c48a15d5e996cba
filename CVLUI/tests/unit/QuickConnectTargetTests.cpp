/*
 * Pins down how typed text becomes a user, host and port, and how such a target turns back into
 * display text, a palette ID, JSON, a connection plan and a host draft. Parsing is checked by one
 * table, in which nullopt stands for refused text. The later tests build on its results: a parsed
 * target has to survive the trip through its palette ID unchanged.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLUIModel/Connection/QuickConnectTarget.h"
#include "CVLUIModel/Hosts/HostDraft.h"

namespace cvl {
namespace {

struct ParseCase {
  std::string text;
  std::optional<QuickConnectTarget> expected;
};

TEST(QuickConnectTargetTest, ParsesTypedText) {
  const auto target = [](std::string user, std::string host, std::int64_t port = 22) {
    return std::optional<QuickConnectTarget>(QuickConnectTarget{std::move(user), std::move(host), port});
  };
  const std::optional<QuickConnectTarget> none;
  // The last @ ends the user, so "me@work@buildbox" gives the user "me@work". One colon after the
  // host starts a port: "1:2" is host 1, port 2. With more colons the whole text is an address:
  // "1:2:3" has port 22, and a port then needs brackets. A port may come from -p or from the
  // suffix, but giving both is refused even when they agree. The long rows sit on either side of
  // the limits: 253 characters for a name, 128 for a user, 64 inside brackets. The NUL row passes
  // its length, 7, because a plain literal would end at the NUL.
  const std::vector<ParseCase> cases = {
      {"root@buildbox", target("root", "buildbox")},
      {"  root@buildbox:2222 ", target("root", "buildbox", 2222)},
      {"ssh -p 2222 root@buildbox", target("root", "buildbox", 2222)},
      {"root@buildbox -p 2222", target("root", "buildbox", 2222)},
      {"ssh -p 2222 root@buildbox:2222", none},
      {"SSH://root@buildbox:2200/", target("root", "buildbox", 2200)},
      {"ssh://root@buildbox/path", none},
      {"buildbox", none},
      {"@buildbox", none},
      {"ssh root@a root@b", none},
      {"ssh -p", none},
      {"ssh root@buildbox -p", none},
      {"ssh -p 0 root@buildbox", none},
      {"ssh -p 22 root@buildbox extra words", none},
      {"ssh -i key root@buildbox", none},
      {"ssh -p2222 root@buildbox", none},
      {"me@work@buildbox", target("me@work", "buildbox")},
      {"root@fe80::1%en0", target("root", "fe80::1%en0")},
      {"root@[fe80::1%en0]:2222", target("root", "fe80::1%en0", 2222)},
      {"root@[::1]", target("root", "::1")},
      {"root@::ffff:192.0.2.1", target("root", "::ffff:192.0.2.1")},
      {"root@[::1]2222", none},
      {"root@[::1]:", none},
      {"root@[::1", none},
      {"root@1:2", target("root", "1", 2)},
      {"root@1:2:3", target("root", "1:2:3")},
      {"root@fe80::1%en-0", none},
      {"root@::g", none},
      {"root@-buildbox", none},
      {"root@.buildbox", none},
      {"root@build_box", target("root", "build_box")},
      {"root@BuildBox", target("root", "BuildBox")},
      {"root@buildbox:022", target("root", "buildbox", 22)},
      {"root@buildbox:+22", target("root", "buildbox", 22)},
      {"root@buildbox:65536", none},
      {"root@buildbox:-1", none},
      {"root@" + std::string(253, 'a'), target("root", std::string(253, 'a'))},
      {"root@" + std::string(254, 'a'), none},
      {std::string(128, 'u') + "@h", target(std::string(128, 'u'), "h")},
      {std::string(129, 'u') + "@h", none},
      {"root@[" + std::string(62, ':') + "ab]", target("root", std::string(62, ':') + "ab")},
      {"root@[" + std::string(63, ':') + "ab]", none},
      {"ro\u200Dot@h", none},
      {std::string("ro\0ot@h", 7), none},
  };
  for (const auto& [text, expected] : cases) {
    // The typed text is printed on failure, since the rows have no other name.
    EXPECT_EQ(QuickConnectTarget::parse(text), expected) << text;
  }
}

TEST(QuickConnectTargetTest, TextsAndPaletteIDRoundTrip) {
  const QuickConnectTarget plain{"root", "::1", 22};
  const QuickConnectTarget other{"root", "::1", 2222};
  EXPECT_EQ(plain.displayText(), "root@::1");
  // The brackets keep the port apart: "::1:2222" without them would read as one longer address.
  // Port 22 is left out of the display text, so the plain target needs none.
  EXPECT_EQ(other.displayText(), "root@[::1]:2222");
  // Unlike the display text, the ID states port 22 as well and uses no brackets, so its last colon
  // is the one before the port.
  EXPECT_EQ(plain.paletteID(), "quick:root@::1:22");
  for (const auto* text : {"root@buildbox", "me@work@box:2200", "root@[fe80::1%en0]:2222", "root@::1"}) {
    const auto target = QuickConnectTarget::parse(text);
    ASSERT_TRUE(target) << text;
    EXPECT_EQ(QuickConnectTarget::fromPaletteID(target->paletteID()), target) << text;
  }
  // The prefix is matched by case, and the port has to come after the host, not after the user.
  EXPECT_FALSE(QuickConnectTarget::fromPaletteID("Quick:root@h:22"));
  EXPECT_FALSE(QuickConnectTarget::fromPaletteID("quick:root:22@h"));
  EXPECT_EQ(nlohmann::json(other).get<QuickConnectTarget>(), other);
  // The keys come out in alphabetical order because nlohmann::json keeps its objects sorted.
  EXPECT_EQ(nlohmann::json(other).dump(), R"({"host":"::1","port":2222,"username":"root"})");
}

TEST(QuickConnectTargetTest, PlanOffersAtMostThreeKeys) {
  // Five keys are offered, two more than a plan takes; the first three, k0 to k2, are kept in
  // their order.
  std::vector<PlannedKey> keys(5);
  for (int i = 0; i < 5; ++i) keys[i].name = "k" + std::to_string(i);
  const UUID id;
  const auto plan = QuickConnectTarget{"root", "box", 2222}.plan(id, keys);
  EXPECT_EQ(plan.hostID, id);
  EXPECT_EQ(plan.label, "root@box:2222");
  EXPECT_EQ(plan.endpoint, (SSHEndpoint{"box", 2222, "root"}));
  ASSERT_EQ(plan.keys.size(), 3u);
  EXPECT_EQ(plan.keys[2].name, "k2");
  EXPECT_EQ(plan.options.keepaliveInterval, 30);
  EXPECT_EQ(plan.options.keepaliveMaxMissed, 3);
  EXPECT_EQ(plan.options.algorithms, SSHAlgorithmPolicy::standard(false));
  EXPECT_TRUE(plan.storedPasswords.empty());
  EXPECT_FALSE(plan.agentForwarding);
}

TEST(QuickConnectTargetTest, HostDraftForSavingTheTarget) {
  struct Case {
    QuickConnectTarget target;
    std::string port;
  };
  // The default port 22 becomes an empty port field, while other ports are written out, even one
  // as low as 1.
  for (const auto& c : std::vector<Case>{{{"root", "web.example", 22}, ""},
                                         {{"deploy", "fd00::1", 2222}, "2222"},
                                         {{"a", "10.0.0.1", 1}, "1"}}) {
    const auto draft = c.target.hostDraft();
    auto expected = HostDraft::empty();
    expected.label = c.target.host;
    expected.address = c.target.host;
    expected.port = c.port;
    expected.username = c.target.username;
    EXPECT_EQ(draft.label, expected.label);
    EXPECT_EQ(draft.address, expected.address);
    EXPECT_EQ(draft.port, expected.port) << c.target.displayText();
    EXPECT_EQ(draft.username, expected.username);
    // The draft carries no ID or group, so it does not refer to a host that already exists.
    EXPECT_EQ(draft.id, std::nullopt);
    EXPECT_EQ(draft.groupID, std::nullopt);
    EXPECT_EQ(draft.connectionKind, expected.connectionKind);
  }
}

}  // namespace
}  // namespace cvl
