/*
 * Turns snippet drafts into records, filters and groups snippet lists, and runs the record
 * operations against the database of the library fixture. The draft tests call makeSnippet and
 * fold its thrown error into an optional case, so accepted and refused inputs can share one table.
 * The filter tests work on plain in-memory lists and compare names in order. The record tests
 * store snippets and hosts first, then read them back to see what duplicate and deleteSnippet
 * really wrote.
 */
#include <gtest/gtest.h>

#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Records/Tag.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/Snippets/SnippetDraft.h"
#include "CVLUIModel/Snippets/SnippetFilter.h"
#include "CVLUIModel/Snippets/SnippetRecords.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using Case = SnippetDraftError::Case;

// An empty result means makeSnippet accepted the draft. Only SnippetDraftError is caught, so any
// other exception escapes and fails the test instead of being taken for a case.
std::optional<Case> failure(const SnippetDraft& draft) {
  try {
    draft.makeSnippet(std::nullopt);
    return std::nullopt;
  } catch (const SnippetDraftError& error) {
    return error.errorCase();
  }
}

// Starting from empty() leaves the draft without a record id, so two makeSnippet calls on the same
// draft give two different ids.
SnippetDraft scriptDraft(std::string script, std::string name = {}, std::string summary = {}) {
  auto draft = SnippetDraft::empty();
  draft.script = std::move(script);
  draft.name = std::move(name);
  draft.summary = std::move(summary);
  return draft;
}

TEST(SnippetDraftTest, LimitsAreMeasuredAsTypedAndBlankScriptsComeFirst) {
  std::string accents;
  // Each of these takes two bytes in UTF-8, so the script is 200000 bytes long and stays under the
  // 262144-byte limit.
  for (int i = 0; i < 100000; ++i) accents += "\u00e9";
  struct Row {
    const char* what;
    SnippetDraft draft;
    std::optional<Case> error;
  };
  // The first row is both blank and over the limit at 300000 bytes, and expects emptyScript, so
  // blankness has to be decided before size. The line feed row is 262140 + 10 = 262150 bytes:
  // trimming before measuring would bring it back under the limit, so the length must be taken
  // from the text as typed.
  const std::vector<Row> rows{
      {"blank and huge", scriptDraft(std::string(150000, ' ') + std::string(150000, '\n')), Case::emptyScript},
      {"script at the limit", scriptDraft(std::string(262144, 'a')), std::nullopt},
      {"script one byte over", scriptDraft(std::string(262145, 'a')), Case::tooLarge},
      {"line feeds count", scriptDraft(std::string(262140, 'a') + std::string(10, '\n')), Case::tooLarge},
      {"two-byte scalars", scriptDraft(accents), std::nullopt},
      {"summary at the limit", scriptDraft("ls", "", std::string(16384, 'd')), std::nullopt},
      {"summary one byte over", scriptDraft("ls", "", std::string(16385, 'd')), Case::tooLarge},
  };
  for (const auto& row : rows) EXPECT_EQ(failure(row.draft), row.error) << row.what;
  EXPECT_EQ(ErrorText::message(SnippetDraftError::emptyScript()), "Enter the script.");
  EXPECT_EQ(ErrorText::message(SnippetDraftError::tooLarge()), "The snippet is too large.");
}

TEST(SnippetDraftTest, NamesAndTextsOfTheSavedRecord) {
  // Five code points, three emoji held together by two zero-width joiners, that a reader sees as
  // one character.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Row {
    SnippetDraft draft;
    std::string name;
    std::string summary;
  };
  // Without a typed name, the first line that is not blank is trimmed and cut to 60 visible
  // characters. The second row has the family plus 79 letters, 80 in all, and keeps the family
  // plus 59; counting code points would leave only 55 letters. A typed name is trimmed but not
  // cut, so the 200-letter one comes through whole.
  const std::vector<Row> rows{
      {scriptDraft("\n\n   ls -la  \nwhoami"), "ls -la", ""},
      {scriptDraft("\r\n\t \r\n" + family + std::string(79, 'x')), family + std::string(59, 'x'), ""},
      {scriptDraft("ls", "  deploy  "), "deploy", ""},
      {scriptDraft("ls", std::string(200, 'n')), std::string(200, 'n'), ""},
      {scriptDraft("ls", "", "  \n note \n"), "ls", "note"},
  };
  for (const auto& row : rows) {
    const auto record = row.draft.makeSnippet(std::nullopt);
    EXPECT_EQ(record.name, row.name);
    EXPECT_EQ(record.summary, row.summary);
    // Unlike the name and the summary, the script is kept exactly, with its leading blank lines
    // and trailing spaces.
    EXPECT_EQ(record.script, row.draft.script);
    EXPECT_EQ(record.version, 0u);
  }
}

TEST(SnippetDraftTest, EditingKeepsTheStoredRecordsBookkeeping) {
  Snippet stored;
  stored.name = "old";
  stored.script = "uptime";
  stored.version = 7;
  // The two dates differ from each other, so a mix-up between them would show below.
  stored.updatedAt = Date(std::chrono::seconds(1000));
  stored.deletedAt = Date(std::chrono::seconds(2000));
  const UUID tag;
  SnippetDraft draft(stored);
  EXPECT_EQ(draft.id, stored.id);
  draft.name = "new";
  draft.script = "uptime\n";
  draft.tagIDs = {tag, tag};
  // Given the stored record, makeSnippet takes the name, script and tags from the draft and the
  // id, version and dates from the record. Losing the version here would break the bookkeeping of
  // the next save.
  const auto record = draft.makeSnippet(stored);
  EXPECT_EQ(record.id, stored.id);
  EXPECT_EQ(record.version, 7u);
  EXPECT_EQ(record.updatedAt, stored.updatedAt);
  EXPECT_EQ(record.deletedAt, stored.deletedAt);
  EXPECT_EQ(record.name, "new");
  EXPECT_EQ(record.script, "uptime\n");
  // The tag given twice stays twice: makeSnippet does not remove duplicates.
  EXPECT_EQ(record.tagIDs, (std::vector<UUID>{tag, tag}));

  // No live record for the id: a new record with that id; no id: a fresh one each time.
  EXPECT_EQ(draft.makeSnippet(std::nullopt).id, stored.id);
  EXPECT_EQ(draft.makeSnippet(std::nullopt).version, 0u);
  const auto fresh = scriptDraft("ls");
  EXPECT_NE(fresh.makeSnippet(std::nullopt).id, fresh.makeSnippet(std::nullopt).id);
}

Snippet snippet(std::string name, std::string script, std::vector<UUID> tags = {}, std::string summary = {}) {
  Snippet record;
  record.name = std::move(name);
  record.script = std::move(script);
  record.tagIDs = std::move(tags);
  record.summary = std::move(summary);
  return record;
}

Tag tag(std::string name) {
  Tag record;
  record.name = std::move(name);
  return record;
}

// Keeps the order of the list, so comparing the result also checks the sorting.
std::vector<std::string> names(const std::vector<Snippet>& snippets) {
  std::vector<std::string> result;
  for (const auto& s : snippets) result.push_back(s.name);
  return result;
}

TEST(SnippetFilterTest, SearchCoversTextsAndTagNames) {
  const auto ops = tag("Ops");
  const UUID missingTag;
  Library library;
  library.tags = {ops};
  const std::string long256(256, 'q');
  // Each snippet can be found in a different way: by its script, its summary or its tag's name.
  // The one called orphan carries a tag id that the library does not know.
  library.snippets = {snippet("restart", "systemctl restart nginx", {ops.id}),
                      snippet("disk", "df -h", {}, "Free space"),
                      snippet("orphan", "true", {missingTag}),
                      snippet("long", "echo " + long256)};
  struct Row {
    std::string query;
    std::optional<UUID> tag;
    std::vector<std::string> expected;
  };
  // A blank query keeps the whole library in its order, and case is ignored. The 300-character
  // query still finds the script that holds only its first 256 characters, so the rest of a query
  // beyond those must not count. Query and tag have to match together: "df" fits disk, but disk
  // does not carry the Ops tag, so the last row is empty.
  const std::vector<Row> rows{
      {" \n ", std::nullopt, {"restart", "disk", "orphan", "long"}},
      {"NGINX", std::nullopt, {"restart"}},
      {"free SPACE", std::nullopt, {"disk"}},
      {"oPs", std::nullopt, {"restart"}},
      {long256 + std::string(44, 'z'), std::nullopt, {"long"}},
      {"", missingTag, {"orphan"}},
      {"", tag("unused").id, {}},
      {"df", ops.id, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(names(SnippetFilter::snippets(library, row.query, row.tag)), row.expected) << row.query;
  }
  EXPECT_TRUE(SnippetFilter::snippets(Library{}, "", std::nullopt).empty());
  EXPECT_TRUE(SnippetFilter::packages({}, {}).empty());
}

TEST(SnippetFilterTest, PackagesByTagNameWithTheUntaggedLast) {
  const auto deploy10 = tag("Deploy 10");
  const auto deploy9 = tag("deploy 9");
  const auto apps = tag("Apps");
  const auto unused = tag("Unused");
  const UUID missing;
  // The first snippet names Apps twice and must still appear once in that package. The last one
  // has only a tag id that is not in the tag list.
  const std::vector<Snippet> snippets{snippet("both", "a", {deploy10.id, apps.id, apps.id}),
                                      snippet("nine", "b", {deploy9.id}), snippet("plain", "c"),
                                      snippet("lost", "d", {missing})};
  // Names are ordered without regard to case and with digits read as numbers, so "deploy 9" comes
  // before "Deploy 10"; plain string order would reverse them. Five groups would be possible, but
  // a tag without snippets gets none, which leaves four.
  const auto packages = SnippetFilter::packages(snippets, {deploy10, deploy9, apps, unused});
  ASSERT_EQ(packages.size(), 4u);
  EXPECT_EQ(packages[0].tag, apps);
  EXPECT_EQ(names(packages[0].snippets), (std::vector<std::string>{"both"}));
  EXPECT_EQ(packages[1].tag, deploy9);
  EXPECT_EQ(packages[2].tag, deploy10);
  EXPECT_EQ(packages[2].id(), deploy10.id.uuidString());
  EXPECT_EQ(packages[3].tag, std::nullopt);
  EXPECT_EQ(packages[3].id(), "untagged");
  // A snippet whose tags are all unknown is grouped with the untagged ones rather than dropped.
  EXPECT_EQ(names(packages[3].snippets), (std::vector<std::string>{"plain", "lost"}));

  const auto noTags = SnippetFilter::packages(snippets, {});
  ASSERT_EQ(noTags.size(), 1u);
  EXPECT_EQ(noTags[0].snippets.size(), 4u);
  // With nothing untagged there is no untagged package, so the last one is the tag's own.
  EXPECT_EQ(SnippetFilter::packages({snippets[1]}, {deploy9}).back().tag, deploy9);
}

class SnippetRecordsTest : public ::testing::Test, protected testing::LibraryFixture {
 protected:
  Snippet store(Snippet record) { return database.saveRecord(std::move(record), Date::clock::now()); }
  // Returns the host as saved the second time. Its version is the base for the later comparisons,
  // so tests must use this value and not an earlier copy.
  SSHHost hostWith(const std::string& label, std::optional<UUID> startup) {
    auto host = addHost(label, label + ".example.com");
    host.startupSnippetID = startup;
    return save(host);
  }
};

TEST_F(SnippetRecordsTest, DuplicateAppendsCopyOnceMore) {
  const auto original = store(snippet("backup", "tar cf - /srv", {UUID()}, "nightly"));
  const auto copy = SnippetRecords::duplicate(database, original, Date::clock::now());
  const auto again = SnippetRecords::duplicate(database, copy, Date::clock::now());
  EXPECT_NE(copy.id, original.id);
  EXPECT_EQ(copy.name, "backup copy");
  EXPECT_EQ(again.name, "backup copy copy");
  EXPECT_EQ(copy.script, original.script);
  EXPECT_EQ(copy.summary, original.summary);
  EXPECT_EQ(copy.tagIDs, original.tagIDs);
  // The original and two copies: each call adds one record and replaces none.
  EXPECT_EQ(database.fetchRecords<Snippet>().size(), 3u);
}

TEST_F(SnippetRecordsTest, DeleteClearsItFromItsHostsInTheSameWrite) {
  const auto doomed = store(snippet("start", "cd /srv"));
  const auto other = store(snippet("other", "ls"));
  // Two hosts start with the snippet to be deleted. The other two, one with another snippet and
  // one with none, must come through untouched.
  const auto a = hostWith("a", doomed.id);
  const auto b = hostWith("b", doomed.id);
  const auto c = hostWith("c", other.id);
  const auto d = hostWith("d", std::nullopt);

  // A failing soft delete rolls the host changes back as well.
  database.writer().write([](Database& db) {
    // The soft delete is an UPDATE of the snippet row, so this trigger makes that step fail while
    // updates of hosts are still allowed. Only a shared transaction can then bring the hosts back.
    db.execute("CREATE TRIGGER refuseSnippet BEFORE UPDATE ON snippet BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  EXPECT_ANY_THROW(SnippetRecords::deleteSnippet(database, doomed.id, Date::clock::now()));
  EXPECT_EQ(database.fetchRecord<SSHHost>(a.id)->startupSnippetID, doomed.id);
  EXPECT_EQ(database.fetchRecord<SSHHost>(b.id)->startupSnippetID, doomed.id);
  EXPECT_TRUE(database.fetchRecord<Snippet>(doomed.id));
  // The trigger has to go first, or the delete below would be refused as well.
  database.writer().write([](Database& db) { db.execute("DROP TRIGGER refuseSnippet"); });

  SnippetRecords::deleteSnippet(database, doomed.id, Date::clock::now());
  // The row still exists after a soft delete, but fetchRecord no longer returns it.
  EXPECT_FALSE(database.fetchRecord<Snippet>(doomed.id));
  for (const auto& host : {a, b}) {
    const auto stored = *database.fetchRecord<SSHHost>(host.id);
    EXPECT_EQ(stored.startupSnippetID, std::nullopt);
    // Exactly one more than the version hostWith returned, which also shows that the rolled-back
    // attempt left no trace in the count.
    EXPECT_EQ(stored.version, host.version + 1);
  }
  // Whole records are compared, version included, so even a rewrite with the same contents would
  // be noticed.
  EXPECT_EQ(*database.fetchRecord<SSHHost>(c.id), c);
  EXPECT_EQ(*database.fetchRecord<SSHHost>(d.id), d);
}

}  // namespace
}  // namespace cvl
