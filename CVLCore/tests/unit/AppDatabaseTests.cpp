/*
 * Exercises the local side of AppDatabase: versions, tombstones, schema constraints, groups, host
 * search, inherited settings, themes and observation. Most tests run on a new in-memory database,
 * save records at a constant time and use later offsets to tell writes apart. Saves return the
 * stored copy with its new version, while a soft delete keeps the row as a tombstone that is
 * fetched only on request. Observers deliver through a manual executor, so their results appear
 * once a test drains it. The last test opens a database file and saves from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Text/Text.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/Snippet.h"
#include "CVLCore/Records/Tag.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

// A constant base time lets the tests compare stored timestamps for equality.
const Date t0 = DateCoding::fromMillisecondsSince1970(1750000000000);

Date later(int seconds) { return t0 + std::chrono::seconds(seconds); }

SSHHost makeHost(std::string label, std::optional<UUID> groupID = std::nullopt) {
  SSHHost host;
  host.label = std::move(label);
  // Reads host.label, since the parameter has just been moved from. Every address contains its
  // label, so \"a\" gets \"a.example\".
  host.address = host.label + ".example";
  host.groupID = groupID;
  return host;
}

HostGroup makeGroup(std::string name, std::optional<UUID> parentID = std::nullopt) {
  HostGroup group;
  group.name = std::move(name);
  group.parentID = parentID;
  return group;
}

std::vector<std::string> labels(const std::vector<SSHHost>& hosts) {
  std::vector<std::string> result;
  for (const auto& host : hosts) result.push_back(host.label);
  return result;
}

// The members are created anew for each test, so no rows or queued deliveries carry over.
class AppDatabaseTest : public ::testing::Test {
 protected:
  AppDatabase database_ = AppDatabase::inMemoryDatabase();
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();

  // Takes a copy, so the caller's record keeps its old version unless the result is assigned back.
  // Several tests rely on saving an outdated copy this way.
  SSHHost save(SSHHost host) { return database_.saveRecord(std::move(host), t0); }
  HostGroup save(HostGroup group) { return database_.saveRecord(std::move(group), t0); }
};

TEST_F(AppDatabaseTest, SaveRaisesVersionPastStoredAndGiven) {
  auto host = makeHost("a");
  EXPECT_EQ(save(host).version, 1u);
  // The local host is still at version 0 here, so the 2 comes from the stored row.
  EXPECT_EQ(save(host).version, 2u);
  struct Case {
    std::uint64_t stored, given, expected;
  };
  // The new version is one above the larger of the stored and given ones: 3 and 10 give 11, 12 and
  // 10 give 13, and a new record at 0 gives 1.
  for (const auto& test : std::vector<Case>{{3, 10, 11}, {12, 10, 13}, {0, 0, 1}}) {
    auto other = makeHost("b");
    if (test.stored > 0) {
      // A save adds one, so saving with version 2 leaves 3 in the row. A stored value of 0 stands
      // for no row at all.
      other.version = test.stored - 1;
      save(other);
    }
    other.version = test.given;
    EXPECT_EQ(save(other).version, test.expected) << test.stored << " " << test.given;
  }
}

TEST_F(AppDatabaseTest, SaveStampsTimeAndRevivesTombstones) {
  auto host = save(makeHost("a"));
  auto again = database_.saveRecord(host, later(5));
  EXPECT_EQ(again.updatedAt, later(5));
  EXPECT_TRUE(database_.softDeleteRecord<SSHHost>(host.id, later(6)));
  auto tombstone = *database_.fetchRecord<SSHHost>(host.id, true);
  EXPECT_EQ(tombstone.version, 3u);
  EXPECT_EQ(tombstone.deletedAt, later(6));
  EXPECT_EQ(tombstone.updatedAt, later(6));
  // The tombstone is at version 3 after two saves and a delete. Reviving it with an outdated 0
  // must still give 4, or other copies would take the revived record for an older one.
  host.version = 0;
  auto revived = database_.saveRecord(host, later(7));
  EXPECT_FALSE(revived.deletedAt);
  EXPECT_EQ(revived.version, 4u);
}

TEST_F(AppDatabaseTest, SoftDeleteAndFetchOfTombstones) {
  auto host = save(makeHost("a"));
  EXPECT_TRUE(database_.softDeleteRecord<SSHHost>(host.id, later(1)));
  // Deleting a tombstone again reports false and changes nothing: the checks below still find the
  // first deletion time and version 2.
  EXPECT_FALSE(database_.softDeleteRecord<SSHHost>(host.id, later(2)));
  EXPECT_FALSE(database_.softDeleteRecord<SSHHost>(UUID(), later(2)));
  EXPECT_FALSE(database_.fetchRecord<SSHHost>(host.id));
  auto tombstone = database_.fetchRecord<SSHHost>(host.id, true);
  ASSERT_TRUE(tombstone);
  EXPECT_EQ(tombstone->deletedAt, later(1));
  EXPECT_EQ(tombstone->version, 2u);
  EXPECT_TRUE(database_.fetchRecords<SSHHost>().empty());
  EXPECT_EQ(database_.fetchRecords<SSHHost>(true).size(), 1u);
}

TEST_F(AppDatabaseTest, ListsKeepTheirOrderThroughSaveAndFetch) {
  auto host = makeHost("a");
  host.tagIDs = {UUID(), UUID(), UUID()};
  host.jumpHostIDs = {UUID(), UUID()};
  std::reverse(host.tagIDs.begin(), host.tagIDs.end());
  auto stored = save(host);
  EXPECT_EQ(stored.tagIDs, host.tagIDs);
  EXPECT_EQ(stored.jumpHostIDs, host.jumpHostIDs);
  // Version and update time are the two fields that a save sets here. Copying them over lets one
  // comparison cover every other field.
  host.version = stored.version;
  host.updatedAt = stored.updatedAt;
  EXPECT_EQ(*database_.fetchRecord<SSHHost>(host.id), host);
}

TEST_F(AppDatabaseTest, SchemaConstraintsRefuseBadRowsAndKeepTheOldOne) {
  struct Case {
    std::optional<std::int64_t> port;
    bool accepted;
  };
  // A port may be absent or lie from 1 to 65535. The cases sit on both sides of each bound.
  for (const auto& test :
       std::vector<Case>{{std::nullopt, true}, {0, false}, {65536, false}, {1, true}, {65535, true}}) {
    auto host = makeHost("p");
    host.port = test.port;
    if (test.accepted) {
      EXPECT_NO_THROW(save(host));
    } else {
      // A plain throw check would not show that the error is a constraint violation, so the
      // exception is caught and examined.
      try {
        save(host);
        ADD_FAILURE() << *test.port;
      } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.isConstraintViolation());
      }
      EXPECT_FALSE(database_.fetchRecord<SSHHost>(host.id));
    }
  }
  // The failed overwrite must leave the earlier row untouched, version included.
  auto host = save(makeHost("kept"));
  auto broken = host;
  broken.port = 0;
  EXPECT_THROW(save(broken), DatabaseError);
  EXPECT_EQ(*database_.fetchRecord<SSHHost>(host.id), host);
}

TEST_F(AppDatabaseTest, UniqueLiveKnownHostAndShadowKeys) {
  // Plain SQL goes past the record types, so the schema itself has to refuse the duplicates.
  auto insert = [&](const std::string& algorithm, const char* deletedAt) {
    database_.writer().write([&](Database& db) {
      db.execute(
          "INSERT INTO knownHost (id, host, port, algorithm, keyBase64, fingerprint, firstSeen, updatedAt, "
          "deletedAt) "
          "VALUES (?, 'h', 22, ?, 'AAAA', 'SHA256:x', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', "
          "?)",
          {UUID().uuidString(), algorithm, deletedAt ? DatabaseValue(deletedAt) : DatabaseValue()});
    });
  };
  insert("ssh-ed25519", nullptr);
  EXPECT_THROW(insert("ssh-ed25519", nullptr), DatabaseError);
  // Host, port and algorithm must be unique among live rows. The same triple is accepted when
  // deleted, and another algorithm makes a different triple.
  EXPECT_NO_THROW(insert("ssh-ed25519", "2025-01-02 00:00:00.000"));
  EXPECT_NO_THROW(insert("ssh-rsa", nullptr));

  // The record id is the same each time, so the repeat under host fails while tag passes: the key
  // is kind and id together.
  auto shadow = [&](const char* kind) {
    database_.writer().write([&](Database& db) {
      db.execute("INSERT INTO syncShadow (kind, recordID, syncedVersion, remoteName) VALUES (?, 'R', 1, 'n')",
                 {kind});
    });
  };
  shadow("host");
  EXPECT_THROW(shadow("host"), DatabaseError);
  EXPECT_NO_THROW(shadow("tag"));
}

TEST_F(AppDatabaseTest, ObservationFollowsItsTableOnly) {
  std::vector<std::vector<SSHHost>> deliveries;
  auto observation = database_.observeRecords<SSHHost>(
      executor_, [&](std::vector<SSHHost> hosts) { deliveries.push_back(std::move(hosts)); });
  // An observer first receives the current contents, here an empty list, before any change
  // happens.
  executor_->drain();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_TRUE(deliveries[0].empty());

  auto host = save(makeHost("a"));
  // Writes another table, so it must not cause a delivery for hosts.
  database_.saveRecord(Tag{UUID(), "prod", t0, 0, std::nullopt}, t0);
  database_.softDeleteRecord<SSHHost>(host.id, later(1));
  // The refused save is rolled back and must not deliver either. That leaves three deliveries: the
  // empty start, the saved host, and the empty list after its deletion.
  EXPECT_THROW(save([] {
                 auto bad = makeHost("bad");
                 bad.port = 0;
                 return bad;
               }()),
               DatabaseError);
  executor_->drain();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(labels(deliveries[1]), std::vector<std::string>{"a"});
  EXPECT_TRUE(deliveries[2].empty());
}

TEST_F(AppDatabaseTest, PurgeRemovesOnlyOldTombstones) {
  // Puts now 100 days after t0, so that a deletion at t0 is clearly old.
  auto now = later(100 * 86400);
  auto old = save(makeHost("old"));
  auto recent = save(makeHost("recent"));
  auto live = save(makeHost("live"));
  // 91 days is old enough to be removed and 89 is not, so the limit lies between them.
  database_.softDeleteRecord<SSHHost>(old.id, now - std::chrono::hours(24 * 91));
  database_.softDeleteRecord<SSHHost>(recent.id, now - std::chrono::hours(24 * 89));
  auto tag = database_.saveRecord(Tag{UUID(), "gone", t0, 0, std::nullopt}, t0);
  database_.softDeleteRecord<Tag>(tag.id, t0);
  auto settings = database_.saveSettings(AppSettings(), t0);
  // Marks the settings row as deleted 100 days ago by SQL. It must survive the purge, which is why
  // the count below is 2: the old host and the tag.
  database_.writer().write(
      [&](Database& db) { db.execute("UPDATE appSetting SET deletedAt = ?", {DateCoding::rowText(t0)}); });
  EXPECT_EQ(database_.purgeTombstones(now), 2);
  EXPECT_FALSE(database_.fetchRecord<SSHHost>(old.id, true));
  EXPECT_TRUE(database_.fetchRecord<SSHHost>(recent.id, true));
  EXPECT_TRUE(database_.fetchRecord<SSHHost>(live.id));
  EXPECT_TRUE(database_.fetchRecord<AppSettings>(settings.id, true));
}

TEST_F(AppDatabaseTest, HostAndGroupListsIgnoreAsciiCase) {
  auto group = save(makeGroup("G"));
  // Plain byte order would put Banana first, because capitals sort before small letters.
  for (const char* label : {"cherry", "Banana", "apple"}) save(makeHost(label, group.id));
  auto ungrouped = save(makeHost("Zed"));
  auto gone = save(makeHost("aardvark", group.id));
  database_.softDeleteRecord<SSHHost>(gone.id, t0);
  EXPECT_EQ(labels(database_.hostsInGroup(group.id)),
            (std::vector<std::string>{"apple", "Banana", "cherry"}));
  // No group means the hosts that have none, not all hosts.
  EXPECT_EQ(labels(database_.hostsInGroup(std::nullopt)), std::vector<std::string>{"Zed"});
  for (const char* name : {"b", "A", "c"}) save(makeGroup(name, group.id));
  std::vector<std::string> names;
  for (const auto& child : database_.childGroups(group.id)) names.push_back(child.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(database_.childGroups(std::nullopt).size(), 1u);
}

// The groups nest as top, middle, deep. Deleting one hands its direct live children to its parent,
// so nothing live points at a deleted group.
TEST_F(AppDatabaseTest, DeletingGroupsMovesChildrenUp) {
  auto top = save(makeGroup("top"));
  auto middle = save(makeGroup("middle", top.id));
  auto deep = save(makeGroup("deep", middle.id));
  auto inMiddle = save(makeHost("inMiddle", middle.id));
  auto inDeep = save(makeHost("inDeep", deep.id));
  auto tombstone = save(makeHost("tombstone", middle.id));
  database_.softDeleteRecord<SSHHost>(tombstone.id, t0);

  EXPECT_TRUE(database_.deleteGroup(middle.id, later(1)));
  auto moved = *database_.fetchRecord<SSHHost>(inMiddle.id);
  EXPECT_EQ(moved.groupID, top.id);
  // The move counts as an edit of the host: it raises the version and sets the update time.
  EXPECT_EQ(moved.version, 2u);
  EXPECT_EQ(moved.updatedAt, later(1));
  EXPECT_EQ(database_.fetchRecord<HostGroup>(deep.id)->parentID, top.id);
  // Only direct children move. This host stays in deep, which itself moved up to top.
  EXPECT_EQ(database_.fetchRecord<SSHHost>(inDeep.id)->groupID, deep.id);
  // Tombstones keep the group they had.
  EXPECT_EQ(database_.fetchRecord<SSHHost>(tombstone.id, true)->groupID, middle.id);
  EXPECT_FALSE(database_.deleteGroup(middle.id, later(2)));

  EXPECT_TRUE(database_.deleteGroup(top.id, later(3)));
  // A group without a parent leaves its children ungrouped. By now both this host and deep sit
  // directly under top.
  EXPECT_FALSE(database_.fetchRecord<SSHHost>(inMiddle.id)->groupID);
  EXPECT_FALSE(database_.fetchRecord<HostGroup>(deep.id)->parentID);
}

TEST_F(AppDatabaseTest, FailedGroupDeletionMovesNothing) {
  auto group = save(makeGroup("g"));
  for (const char* label : {"a", "b", "c"}) save(makeHost(label, group.id));
  database_.writer().write([](Database& db) {
    // The trigger makes the update of host c fail part-way through the deletion. Hosts already
    // moved have to return to the group, so all the moves and the group's own deletion share one
    // transaction.
    db.execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON host WHEN NEW.label = 'c' BEGIN SELECT RAISE(ABORT, 'no'); "
        "END");
  });
  EXPECT_THROW(database_.deleteGroup(group.id, later(1)), DatabaseError);
  EXPECT_EQ(database_.hostsInGroup(group.id).size(), 3u);
  EXPECT_TRUE(database_.fetchRecord<HostGroup>(group.id));
}

TEST_F(AppDatabaseTest, SearchMatchesLabelsAddressesAndLiveTags) {
  auto prod = database_.saveRecord(Tag{UUID(), "Production", t0, 0, std::nullopt}, t0);
  auto old = database_.saveRecord(Tag{UUID(), "legacy", t0, 0, std::nullopt}, t0);
  database_.softDeleteRecord<Tag>(old.id, t0);
  auto preprod = database_.saveRecord(Tag{UUID(), "preprod", t0, 0, std::nullopt}, t0);
  auto tagged = makeHost("tagged");
  // Mixes an unknown id, a deleted tag and two live tags. Both live names contain \"prod\", yet
  // the host must be found once, and the unknown id must do no harm.
  tagged.tagIDs = {UUID(), prod.id, old.id, preprod.id};
  save(tagged);
  auto oldOnly = makeHost("oldOnly");
  oldOnly.tagIDs = {old.id};
  save(oldOnly);
  // Comes with a near twin, as does db_1 below. If % or _ acted as wildcards, the searches for
  // \"50%\" and \"db_\" would return both twins.
  save(makeHost("load 50%"));
  save(makeHost("load 50"));
  save(makeHost("db_1"));
  save(makeHost("dbx1"));
  save(makeHost("back\\slash"));
  auto byAddress = makeHost("plain");
  byAddress.address = "10.1.2.3";
  save(byAddress);
  auto gone = save(makeHost("load 50% gone"));
  database_.softDeleteRecord<SSHHost>(gone.id, t0);

  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // Queries are trimmed and ignore ASCII case. A blank one returns every live host by label.
  // Deleted tags and deleted hosts do not match.
  for (const auto& test : std::vector<Case>{
           {"50%", {"load 50%"}},
           {"db_", {"db_1"}},
           {"\\s", {"back\\slash"}},
           {"PRODUCTION", {"tagged"}},
           {"prod", {"tagged"}},
           {"legacy", {}},
           {"10.1.2", {"plain"}},
           {"  TAGGED\n", {"tagged"}},
           {"", {"back\\slash", "db_1", "dbx1", "load 50", "load 50%", "oldOnly", "plain", "tagged"}},
           {" \n\t ", {"back\\slash", "db_1", "dbx1", "load 50", "load 50%", "oldOnly", "plain", "tagged"}},
           {std::string(256, 'z') + "x", {}}}) {
    EXPECT_EQ(labels(database_.searchHosts(test.query)), test.expected) << test.query;
  }
  auto renamed = prod;
  renamed.name = "staging";
  database_.saveRecord(renamed, t0);
  // The host itself was not saved again, so the search must read tag names from the tags at query
  // time.
  EXPECT_TRUE(database_.searchHosts("production").empty());
  EXPECT_EQ(labels(database_.searchHosts("stag")), std::vector<std::string>{"tagged"});
}

TEST_F(AppDatabaseTest, SearchTextIsCutTo256Characters) {
  std::string label = std::string(256, 'q');
  save(makeHost(label));
  // The query has 261 characters and no label is that long. It matches because just its first 256
  // are used.
  EXPECT_EQ(database_.searchHosts(label + "extra").size(), 1u);
  // The backslash is escaped along with the two wildcards, as it would otherwise act as the escape
  // character for whatever follows it.
  EXPECT_EQ(AppDatabase::escapeLikePattern("a%b_c\\d"), "a\\%b\\_c\\\\d");
}

TEST_F(AppDatabaseTest, SearchObservationFollowsTags) {
  auto tag = database_.saveRecord(Tag{UUID(), "alpha", t0, 0, std::nullopt}, t0);
  auto host = makeHost("h");
  host.tagIDs = {tag.id};
  save(host);
  std::vector<std::size_t> counts;
  auto observation = database_.observeHostSearch(
      "beta", executor_, [&](std::vector<SSHHost> hosts) { counts.push_back(hosts.size()); });
  // Changes only a tag, yet the search result must be delivered again: the count goes from 0 to 1
  // because the observation covers tags as well as hosts.
  tag.name = "beta";
  database_.saveRecord(tag, later(1));
  executor_->drain();
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 1}));
}

// The host sits in A, whose parents are B and then C. For each setting the nearest group that has
// a value wins: port 2222 from B hides 22022 from C, the username comes from A and the identity
// from C.
TEST_F(AppDatabaseTest, EffectiveSettingsInheritThroughTheChain) {
  auto c = makeGroup("C");
  c.port = 22022;
  c.identityID = UUID();
  c = save(c);
  auto b = makeGroup("B", c.id);
  b.port = 2222;
  b = save(b);
  auto a = makeGroup("A", b.id);
  a.username = "ops";
  a = save(a);
  auto host = save(makeHost("h", a.id));
  auto settings = *database_.effectiveSettings(host.id);
  EXPECT_EQ(settings.port, 2222);
  EXPECT_EQ(settings.username, "ops");
  EXPECT_EQ(settings.identityID, c.identityID);
  EXPECT_EQ(settings.groupChain, (std::vector<UUID>{a.id, b.id, c.id}));

  // Deletes the row directly rather than through deleteGroup, so A still names B as its parent.
  // The chain ends before the tombstone, and with no port left in it the default 22 applies.
  database_.softDeleteRecord<HostGroup>(b.id, t0);
  settings = *database_.effectiveSettings(host.id);
  EXPECT_EQ(settings.groupChain, std::vector<UUID>{a.id});
  EXPECT_EQ(settings.port, 22);

  auto loose = save(makeHost("loose"));
  EXPECT_TRUE(database_.effectiveSettings(loose.id)->groupChain.empty());
  database_.softDeleteRecord<SSHHost>(loose.id, t0);
  EXPECT_FALSE(database_.effectiveSettings(loose.id));
  EXPECT_FALSE(database_.effectiveSettings(UUID()));
}

TEST_F(AppDatabaseTest, GroupChainsStopAtCyclesAndAfter64Groups) {
  auto a = makeGroup("A");
  auto b = makeGroup("B", a.id);
  // Ids exist before saving, so two groups can name each other as parent. The walk has to stop at
  // a group it has already met, or it would not end.
  a.parentID = b.id;
  save(a);
  save(b);
  auto host = save(makeHost("h", a.id));
  EXPECT_EQ(database_.effectiveSettings(host.id)->groupChain, (std::vector<UUID>{a.id, b.id}));

  std::vector<HostGroup> chain;
  std::optional<UUID> parent;
  // Group 0 is the root and group 69 the deepest. From 69, a chain of 64 groups reaches down to
  // group 6, so the username on 64 is found but the port on 0 is not.
  for (int i = 0; i < 70; ++i) {
    std::string name = "g";
    name += std::to_string(i);  // not "g" + …: GCC 12 raises a false -Wrestrict there
    auto group = makeGroup(name, parent);
    if (i == 0) group.port = 1000;
    if (i == 64) group.username = "far";
    parent = save(group).id;
    chain.push_back(group);
  }
  auto deep = save(makeHost("deep", chain.back().id));
  auto settings = *database_.effectiveSettings(deep.id);
  EXPECT_EQ(settings.groupChain.size(), 64u);
  EXPECT_EQ(settings.port, 22);
  EXPECT_EQ(settings.username, chain[64].username);

  // The first argument is the proposed parent, the second the group to be moved.
  EXPECT_FALSE(database_.wouldCreateGroupCycle(std::nullopt, chain[0].id));
  EXPECT_TRUE(database_.wouldCreateGroupCycle(chain[5].id, chain[5].id));
  // Group 7 lies below group 5, so putting 5 under 7 would close a loop.
  EXPECT_TRUE(database_.wouldCreateGroupCycle(chain[7].id, chain[5].id));
  EXPECT_FALSE(database_.wouldCreateGroupCycle(chain[0].id, UUID()));
  // chain[63] and its ancestors are 64 groups; chain[64] makes 65.
  EXPECT_FALSE(database_.wouldCreateGroupCycle(chain[63].id, UUID()));
  // The check refuses a chain that would grow too long as well as a true loop.
  EXPECT_TRUE(database_.wouldCreateGroupCycle(chain[64].id, UUID()));
}

TEST_F(AppDatabaseTest, CustomThemeSaveRules) {
  CustomTheme theme{UUID(), "  Dusk  ", "{}", t0, 0, std::nullopt};
  auto saved = database_.saveCustomTheme(theme, later(1));
  EXPECT_EQ(saved.name, "Dusk");
  EXPECT_EQ(saved.version, 1u);
  EXPECT_EQ(saved.updatedAt, later(1));

  std::string emoji;
  // Each emoji takes four bytes in UTF-8, so 128 of them fill 512 bytes. This shows that the name
  // limit counts characters, not bytes.
  for (int i = 0; i < 128; ++i) emoji += "\U0001F600";
  struct Case {
    std::string name;
    std::size_t jsonBytes;
    std::optional<CustomThemeError::Case> error;
    std::string savedName;
  };
  // An empty name is reported before an oversized body. Exactly 65536 bytes still pass. Names are
  // trimmed first and then cut to 128 characters, so 127 letters plus \" y\" keep a space at the
  // end.
  for (const auto& test :
       std::vector<Case>{{" \n\t", 2, CustomThemeError::Case::emptyName, ""},
                         {"", 70000, CustomThemeError::Case::emptyName, ""},
                         {"x", 65537, CustomThemeError::Case::tooLarge, ""},
                         {"x", 65536, std::nullopt, "x"},
                         {std::string(200, 'n'), 2, std::nullopt, std::string(128, 'n')},
                         {std::string(127, 'n') + " y", 2, std::nullopt, std::string(127, 'n') + " "},
                         {emoji + "!", 2, std::nullopt, emoji}}) {
    // The body is nothing but spaces, so only its length matters to these cases.
    CustomTheme candidate{UUID(), test.name, std::string(test.jsonBytes, ' '), t0, 0, std::nullopt};
    try {
      auto stored = database_.saveCustomTheme(candidate, t0);
      // Catches a save that went through although the case expects an error.
      EXPECT_FALSE(test.error);
      EXPECT_EQ(stored.name, test.savedName);
    } catch (const CustomThemeError& error) {
      EXPECT_EQ(test.error, error.errorCase());
      EXPECT_FALSE(database_.fetchRecord<CustomTheme>(candidate.id));
    }
  }
}

TEST_F(AppDatabaseTest, DeletingACustomThemeClearsEveryLiveReference) {
  auto theme = database_.saveCustomTheme(CustomTheme{UUID(), "Dusk", "{}", t0, 0, std::nullopt}, t0);
  auto reference = theme.themeReference();
  auto first = makeHost("first");
  first.themeName = reference;
  first = save(first);
  auto second = makeHost("second");
  second.themeName = reference;
  second = save(second);
  auto lower = makeHost("lower");
  // References are compared as exact text, so this lower-case spelling does not match and the host
  // keeps it.
  lower.themeName = "custom:" + Text::lowercased(theme.id.uuidString());
  lower = save(lower);
  auto deleted = makeHost("deleted");
  deleted.themeName = reference;
  deleted = save(deleted);
  database_.softDeleteRecord<SSHHost>(deleted.id, t0);
  auto group = makeGroup("g");
  group.themeName = reference;
  group = save(group);
  auto settings = AppSettings();
  settings.defaultThemeRef = reference;
  database_.saveSettings(settings, t0);

  EXPECT_TRUE(database_.deleteCustomTheme(theme.id, later(1)));
  for (const auto& id : {first.id, second.id}) {
    auto host = *database_.fetchRecord<SSHHost>(id);
    EXPECT_FALSE(host.themeName);
    // The first save gave version 1, and clearing the reference counts as one more edit.
    EXPECT_EQ(host.version, 2u);
  }
  EXPECT_TRUE(database_.fetchRecord<SSHHost>(lower.id)->themeName);
  EXPECT_TRUE(database_.fetchRecord<SSHHost>(deleted.id, true)->themeName);
  EXPECT_FALSE(database_.fetchRecord<HostGroup>(group.id)->themeName);
  EXPECT_FALSE(database_.loadSettings().defaultThemeRef);
  EXPECT_EQ(database_.loadSettings().version, 2u);
  EXPECT_TRUE(database_.fetchRecord<CustomTheme>(theme.id, true)->deletedAt);

  // A reference can be written after the theme is gone. Deleting again reports false, as the theme
  // is already a tombstone, but still clears such leftovers.
  auto dangling = makeHost("dangling");
  dangling.themeName = reference;
  dangling = save(dangling);
  EXPECT_FALSE(database_.deleteCustomTheme(theme.id, later(2)));
  EXPECT_FALSE(database_.fetchRecord<SSHHost>(dangling.id)->themeName);
}

TEST_F(AppDatabaseTest, SettingsRow) {
  auto loaded = database_.loadSettings();
  // With no row stored, loading returns defaults at version 0 instead of failing.
  EXPECT_EQ(loaded.version, 0u);
  EXPECT_EQ(loaded.autoLockMinutes, 5);
  EXPECT_FALSE(loaded.defaultThemeRef);

  std::vector<AppSettings> observed;
  auto observation = database_.observeSettings(
      executor_, [&](AppSettings settings) { observed.push_back(std::move(settings)); });

  AppSettings changed;
  // A foreign id, a deletion time and an overlong lock delay are all put right on saving: the
  // single row keeps its constant id, is live, and 9000 minutes become 1440.
  changed.id = UUID();
  changed.deletedAt = t0;
  changed.autoLockMinutes = 9000;
  auto saved = database_.saveSettings(changed, later(1));
  EXPECT_EQ(saved.id, AppSettings::fixedID());
  EXPECT_EQ(saved.version, 1u);
  EXPECT_FALSE(saved.deletedAt);
  EXPECT_EQ(saved.autoLockMinutes, 1440);
  EXPECT_EQ(database_.loadSettings(), saved);

  database_.softDeleteRecord<AppSettings>(AppSettings::fixedID(), later(2));
  EXPECT_EQ(database_.loadSettings().version, 0u);
  executor_->drain();
  ASSERT_EQ(observed.size(), 3u);
  EXPECT_EQ(observed[1], saved);
  EXPECT_EQ(observed[2].version, 0u);
  // Loading hid the deleted row and showed version 0, but its tombstone is at version 2, so the
  // next save gives 3.
  EXPECT_EQ(database_.saveSettings(AppSettings(), later(3)).version, 3u);
}

TEST_F(AppDatabaseTest, PortForwardRulesOfAHost) {
  auto host = save(makeHost("h"));
  auto make = [&](std::string label, std::int64_t port, UUID hostID) {
    return database_.saveRecord(
        PortForwardRule(UUID(), hostID, PortForwardKind::dynamic, std::move(label), "127.0.0.1", port,
                        std::nullopt, std::nullopt, false, t0, 0, std::nullopt),
        t0);
  };
  // \"web\" and \"Web\" compare as equal without case, and 8000 is listed ahead of 9000 although
  // it was saved later. The rule of another host and the deleted rule stay out.
  make("web", 9000, host.id);
  make("Web", 8000, host.id);
  make("api", 7000, host.id);
  make("other", 1, UUID());
  auto gone = make("gone", 2, host.id);
  database_.softDeleteRecord<PortForwardRule>(gone.id, t0);
  std::vector<std::int64_t> ports;
  for (const auto& rule : database_.portForwardRules(host.id)) ports.push_back(rule.bindPort);
  EXPECT_EQ(ports, (std::vector<std::int64_t>{7000, 8000, 9000}));
}

TEST(AppDatabase, ConcurrentSavesNeverShareAVersion) {
  TemporaryDirectory directory;
  // The nested folders do not exist yet, so opening the database has to create them.
  auto database = AppDatabase::openDatabase(directory / "nested" / "folders" / "corvelssh.sqlite");
  auto host = database.saveRecord(makeHost("shared"), t0);
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<std::uint64_t> versions;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto copy = host;
        // Each save offers version 0, so its new version can come only from the stored row.
        // Reading that row and writing the next version must be one step, or two threads would
        // both store the same number.
        copy.version = 0;
        auto stored = database.saveRecord(copy, t0);
        // Guards the vector alone. The save stays outside the lock, as holding it there would put
        // the saves in line and prove nothing.
        std::lock_guard lock(mutex);
        versions.push_back(stored.version);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::sort(versions.begin(), versions.end());
  // After sorting, equal versions would be neighbours, so finding none means there are no
  // duplicates.
  EXPECT_EQ(std::adjacent_find(versions.begin(), versions.end()), versions.end());
  // One first save plus 4 times 25 gives 101, so no version was skipped either.
  EXPECT_EQ(database.fetchRecord<SSHHost>(host.id)->version, 101u);
}

}  // namespace
}  // namespace cvl
