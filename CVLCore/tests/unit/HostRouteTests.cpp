/*
 * Checks how the jump hosts of a host are flattened into one ordered chain of connections, and how
 * settings are inherited from groups. The fixture collects hosts and groups by short names, then
 * resolves each route from the lists in memory and from a database, and expects the same chain or
 * the same error. Failures cover cycles, missing hosts and chains that are too long.
 */
#include <gtest/gtest.h>

#include <map>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/HostRoute.h"

namespace cvl {
namespace {

const Date t0 = DateCoding::fromMillisecondsSince1970(1750000000000);

// A small library of hosts and groups, resolved both in memory and through the database.
class HostRouteTest : public ::testing::Test {
 protected:
  UUID host(const std::string& name, std::vector<std::string> jumps = {},
            std::optional<UUID> group = std::nullopt) {
    // Looking up a name creates its id on first use, so a host can name jump hosts that are added
    // later. A name that is never added becomes a missing host. References into a std::map stay
    // valid while the jump names below insert more.
    auto& id = ids_[name];
    SSHHost record;
    record.id = id;
    record.label = name;
    record.address = name;
    record.groupID = group;
    for (const auto& jump : jumps) record.jumpHostIDs.push_back(ids_[jump]);
    hosts_.push_back(record);
    return id;
  }

  UUID group(std::optional<UUID> jumpHost) {
    HostGroup record;
    record.name = "g";
    record.jumpHostID = jumpHost;
    groups_.push_back(record);
    return record.id;
  }

  UUID id(const std::string& name) { return ids_[name]; }

  std::vector<UUID> ids(const std::vector<std::string>& names) {
    std::vector<UUID> result;
    for (const auto& name : names) result.push_back(ids_[name]);
    return result;
  }

  // Resolves in memory and from the database and checks both agree.
  std::vector<UUID> resolve(const std::string& name) {
    auto database = AppDatabase::inMemoryDatabase();
    for (const auto& record : hosts_) database.saveRecord(record, t0);
    for (const auto& record : groups_) database.saveRecord(record, t0);
    // The error from memory is kept until the database has answered, so that the two outcomes can
    // be compared.
    std::optional<HostRouteError> memoryError;
    std::vector<UUID> memory;
    try {
      memory = HostRoute::chain(ids_[name], hosts_, groups_);
    } catch (const HostRouteError& error) {
      memoryError = error;
    }
    try {
      auto stored = HostRoute::resolve(ids_[name], database);
      EXPECT_FALSE(memoryError);
      EXPECT_EQ(stored, memory);
      return stored;
    } catch (const HostRouteError& error) {
      // If only the database fails, the empty value differs from the error and the test reports
      // it.
      EXPECT_EQ(memoryError, error);
      // Thrown again so that failure() can hand the error to the test.
      throw;
    }
  }

  HostRouteError failure(const std::string& name) {
    try {
      resolve(name);
    } catch (const HostRouteError& error) {
      return error;
    }
    ADD_FAILURE() << "no error for " << name;
    // The test has already been marked as failed; a value is returned only because the function
    // needs one.
    return HostRouteError::tooManyJumpHosts();
  }

  std::map<std::string, UUID> ids_;
  std::vector<SSHHost> hosts_;
  std::vector<HostGroup> groups_;
};

TEST_F(HostRouteTest, FlattensNestedJumpHosts) {
  host("T", {"A", "B"});
  host("A", {"X"});
  host("B");
  host("X");
  host("alone");
  // Each jump host comes after the hosts needed to reach it, so X stands before A. The target
  // itself is not part of the chain.
  EXPECT_EQ(resolve("T"), ids({"X", "A", "B"}));
  EXPECT_TRUE(resolve("alone").empty());
}

TEST_F(HostRouteTest, SharedJumpHostIsNoCycle) {
  host("T", {"A", "B"});
  host("A");
  host("B", {"A"});
  // A is reached once directly and once on the way to B, and both are kept. Only a host that is
  // already on the current path makes a cycle.
  EXPECT_EQ(resolve("T"), ids({"A", "A", "B"}));
}

TEST_F(HostRouteTest, CyclesReportTheirPath) {
  host("T", {"A"});
  host("A", {"T"});
  host("S", {"S"});
  host("U", {"P"});
  host("P", {"Q"});
  host("Q", {"P"});
  EXPECT_EQ(failure("T"), HostRouteError::cycle(ids({"T", "A", "T"})));
  EXPECT_EQ(failure("S"), HostRouteError::cycle(ids({"S", "S"})));
  // The path starts at the target and ends with the repeated host, even when the target itself is
  // outside the loop.
  EXPECT_EQ(failure("U"), HostRouteError::cycle(ids({"U", "P", "Q", "P"})));
}

TEST_F(HostRouteTest, MissingHostsAreReported) {
  host("T", {"ghost"});
  host("D");
  // D was added last, so this marks D as removed; a removed host counts as missing.
  hosts_.back().deletedAt = t0;
  host("V", {"D"});
  EXPECT_EQ(failure("T"), HostRouteError::missingJumpHost(id("T"), id("ghost")));
  EXPECT_EQ(failure("V"), HostRouteError::missingJumpHost(id("V"), id("D")));
  // If the target itself does not exist, its id is given both as the host that needs it and as the
  // one missing.
  EXPECT_EQ(failure("nobody"), HostRouteError::missingJumpHost(id("nobody"), id("nobody")));
}

TEST_F(HostRouteTest, AtMostEightJumpHosts) {
  host("eight", {"j1", "j2", "j3", "j4", "j5", "j6", "j7", "j8"});
  host("nine", {"j1", "j2", "j3", "j4", "j5", "j6", "j7", "j8", "j9"});
  // The limit applies to the flattened chain: j1 to j7 are seven, and n8 brings j9 with it, which
  // makes nine although only eight are listed.
  host("nested", {"j1", "j2", "j3", "j4", "j5", "j6", "j7", "n8"});
  host("n8", {"j9"});
  for (int i = 1; i <= 9; ++i) host("j" + std::to_string(i));
  EXPECT_EQ(resolve("eight").size(), 8u);
  EXPECT_EQ(failure("nine"), HostRouteError::tooManyJumpHosts());
  EXPECT_EQ(failure("nested"), HostRouteError::tooManyJumpHosts());
}

TEST_F(HostRouteTest, GroupJumpHostIsInheritedButNotByItself) {
  host("A");
  auto g = group(id("A"));
  // The first record served to give the group its jump host. It must go before A is added again as
  // a group member, or two records would share one id.
  hosts_.pop_back();
  host("A", {}, g);
  host("T", {}, g);
  EXPECT_EQ(resolve("T"), ids({"A"}));
  // The group's jump host is A itself, so A is reached directly instead of forming a cycle.
  EXPECT_TRUE(resolve("A").empty());
}

TEST(EffectiveHostSettings, ResolveRules) {
  SSHHost host;
  host.address = "h";
  HostGroup near;
  HostGroup far;
  // The nearest group names the host itself, which is dropped. The search does not go on to the
  // farther group's jump host, while the port, unset in the nearer group, does come from there.
  near.jumpHostID = host.id;
  far.jumpHostID = UUID();
  far.port = 2200;
  auto settings = EffectiveHostSettings::resolve(host, {near, far});
  EXPECT_FALSE(settings.jumpHostID);
  EXPECT_TRUE(settings.jumpHostIDs.empty());
  EXPECT_EQ(settings.port, 2200);
  EXPECT_EQ(settings.groupChain, (std::vector<UUID>{near.id, far.id}));

  auto x = UUID(), y = UUID(), z = UUID();
  host.jumpHostIDs = {x, y};
  host.username = "";
  near.jumpHostID = z;
  near.username = "group";
  settings = EffectiveHostSettings::resolve(host, {near});
  // The host's own list replaces the inherited jump host in the chain, yet the single field still
  // shows the group's value.
  EXPECT_EQ(settings.jumpHostIDs, (std::vector<UUID>{x, y}));
  EXPECT_EQ(settings.jumpHostID, z);
  // An empty user name counts as set, so the group's name does not replace it.
  EXPECT_EQ(settings.username, "");

  EffectiveHostSettings made("a", 22, std::nullopt, std::nullopt, std::nullopt, z, std::nullopt, {});
  // Given a single jump host and no list, the constructor makes a list of one from it.
  EXPECT_EQ(made.jumpHostIDs, std::vector<UUID>{z});
}

}  // namespace
}  // namespace cvl
