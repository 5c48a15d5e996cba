/*
 * Checks how workspace templates are named, built from a live layout, pruned to known hosts,
 * written as JSON and kept in a library. Most tests compare against twoPanes, a fixed sample whose
 * IDs and time make the encoded text predictable. The library tests run the same templates through
 * an in-memory store and through a preferences file in a temporary folder. Together they fix the
 * stored format and the rule that reading drops a bad entry while writing fails as a whole.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <limits>
#include <map>

#include "CVLUIModel/Workspaces/WorkspaceTemplateLibrary.h"

namespace cvl {
namespace {

// Fixed IDs let the encoded document be compared with a literal, character by character.
const UUID idA = *UUID::fromString("00000000-0000-4000-8000-00000000000A");
const UUID idB = *UUID::fromString("00000000-0000-4000-8000-00000000000B");
const UUID hostA = *UUID::fromString("00000000-0000-4000-8000-0000000000AA");
const UUID hostB = *UUID::fromString("00000000-0000-4000-8000-0000000000BB");
const UUID splitID = *UUID::fromString("00000000-0000-4000-8000-000000000005");
const UUID templateID = *UUID::fromString("00000000-0000-4000-8000-000000000001");

Date secondsAfter1970(long long seconds) { return Date(std::chrono::seconds(seconds)); }

// Two calls with the same arguments give equal templates, so tests can compare a result with a
// fresh call. The default name holds a slash to cover its escaping in JSON, and the time is a
// whole second because the stored form keeps no fraction.
WorkspaceTemplate twoPanes(std::string name = "Web/DB", UUID id = templateID) {
  return {id, std::move(name),
          PaneNode::split(PaneSplit(splitID, PaneAxis::horizontal, 0.25, PaneNode::pane(idA), PaneNode::pane(idB))),
          {{idA, hostA}, {idB, hostB}},
          secondsAfter1970(1766102400)};
}

TEST(WorkspaceTemplateTest, NamesAreCleaned) {
  const std::string emoji = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    std::string given;
    std::optional<std::string> expected;
  };
  // Each line break or control character becomes one space, so "\r\n" gives two. The limit is 100
  // characters as a reader sees them: the family emoji, made of five code points, counts as one
  // and leaves room for 99 of the 120 letters. Trimming comes before the cut, so 99 letters and "
  // tail" end in the space that is the hundredth character.
  const std::vector<Case> cases{
      {"  \n \t\u2028 ", std::nullopt},
      {"", std::nullopt},
      {"  web\ndb ", "web db"},
      {"web\r\ndb", "web  db"},
      {"a\u0085b\u2029c", "a b c"},
      {std::string(150, 'x'), std::string(100, 'x')},
      {emoji + std::string(120, 'y'), emoji + std::string(99, 'y')},
      {std::string(99, 'z') + " tail", std::string(99, 'z') + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkspaceTemplate::normalizedName(c.given), c.expected) << c.given;
}

TEST(WorkspaceTemplateTest, MakingLeavesOutPanesWithoutHostsAndTakesFreshIds) {
  const UUID a, b, c;
  // b goes after a and c after b, so the second side of the outer split is itself a split. The
  // checks at the end rely on this nesting.
  const auto live = *(*PaneNode::pane(a).inserting(b, a, PaneEdge::trailing)).inserting(c, b, PaneEdge::trailing);
  // b is missing on purpose: it must vanish from the template, and the split that held it must
  // collapse.
  const std::map<UUID, UUID> hosts{{a, hostA}, {c, hostB}};
  const auto lookup = [&](const UUID& pane) -> std::optional<UUID> {
    const auto found = hosts.find(pane);
    return found == hosts.end() ? std::nullopt : std::optional<UUID>(found->second);
  };
  const auto made = WorkspaceTemplate::make(" Pair ", live, lookup);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, "Pair");
  const auto panes = made->layout.paneIDs();
  ASSERT_EQ(panes.size(), 2u);
  ASSERT_EQ(made->paneSlots.size(), 2u);
  // Slots follow the panes in reading order, each with the host of the live pane it came from: a
  // gives hostA, c gives hostB.
  EXPECT_EQ(made->paneSlots[0], (WorkspaceTemplate::Slot{panes[0], hostA}));
  EXPECT_EQ(made->paneSlots[1], (WorkspaceTemplate::Slot{panes[1], hostB}));
  // The template must share no pane ID with the live layout, or the two could be mistaken for each
  // other.
  for (const auto& pane : panes) EXPECT_FALSE(live.contains(pane));
  // Two panes need one split, and its ID must differ from both splits of the live layout.
  EXPECT_NE(made->layout.splitNode()->id, live.splitNode()->id);
  EXPECT_NE(made->layout.splitNode()->id, live.splitNode()->second.splitNode()->id);

  // No pane with a host, or a name that is blank after cleaning, gives no template.
  EXPECT_FALSE(WorkspaceTemplate::make("x", live, [](const UUID&) { return std::nullopt; }));
  EXPECT_FALSE(WorkspaceTemplate::make(" \n", live, lookup));
}

TEST(WorkspaceTemplateTest, KeepingHostsPrunesInReadingOrder) {
  auto stored = twoPanes();
  // Slots stored out of order still come back in reading order.
  std::swap(stored.paneSlots[0], stored.paneSlots[1]);
  const auto all = stored.keepingHosts({hostA, hostB});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->first, stored.layout);
  EXPECT_EQ(all->second, (std::vector<WorkspaceTemplate::Slot>{{idA, hostA}, {idB, hostB}}));
  // With hostA unknown, pane A is dropped and the split gives way to the bare pane B.
  const auto one = stored.keepingHosts({hostB});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, PaneNode::pane(idB));
  EXPECT_EQ(one->second, (std::vector<WorkspaceTemplate::Slot>{{idB, hostB}}));
  // When no host remains there is no layout to return, so the result is empty.
  EXPECT_FALSE(stored.keepingHosts({}));
}

// Pins the stored text exactly: keys in alphabetical order, no spaces, upper-case IDs, an escaped
// slash and a UTC time in whole seconds. A change that breaks this comparison also changes what is
// written to users' preferences.
TEST(WorkspaceTemplateTest, DocumentHasTheStoredFormat) {
  const auto document = WorkspaceTemplateCoding::encode({twoPanes()});
  ASSERT_TRUE(document);
  EXPECT_EQ(*document,
            R"([{"createdAt":"2025-12-19T00:00:00Z","id":"00000000-0000-4000-8000-000000000001",)"
            R"("layout":{"split":{"axis":"horizontal","first":{"pane":"00000000-0000-4000-8000-00000000000A"},)"
            R"("id":"00000000-0000-4000-8000-000000000005","ratio":0.25,)"
            R"("second":{"pane":"00000000-0000-4000-8000-00000000000B"}}},"name":"Web\/DB",)"
            R"("slots":[{"hostID":"00000000-0000-4000-8000-0000000000AA","pane":"00000000-0000-4000-8000-00000000000A"},)"
            R"({"hostID":"00000000-0000-4000-8000-0000000000BB","pane":"00000000-0000-4000-8000-00000000000B"}]}])");
  EXPECT_EQ(WorkspaceTemplateCoding::decode(*document), std::vector<WorkspaceTemplate>{twoPanes()});

  // A creation time with a fraction comes back cut to the second.
  auto fractional = twoPanes();
  // The extra 250 ms are lost in writing, so the template read back equals the plain sample and
  // not the one that was encoded.
  fractional.createdAt += std::chrono::milliseconds(250);
  const auto read = WorkspaceTemplateCoding::decode(*WorkspaceTemplateCoding::encode({fractional}));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NE(read.front(), fractional);
  EXPECT_EQ(read.front(), twoPanes());
}

TEST(WorkspaceTemplateTest, ReadingDropsWhatDoesNotReadOrDoesNotHoldTogether) {
  const auto good = nlohmann::json::parse(*WorkspaceTemplateCoding::encode({twoPanes()}))[0];
  // Works on a copy, so each case differs from the good entry by just the one change it names.
  const auto variant = [&](auto change) {
    auto copy = good;
    change(copy);
    return copy;
  };
  // The panes of the layout and the slots must match one to one. Erasing the second slot, for
  // instance, leaves pane B without a host entry, and the whole template is dropped rather than
  // repaired.
  const std::vector<std::pair<const char*, nlohmann::json>> bad{
      {"fraction of a second", variant([](auto& j) { j["createdAt"] = "2025-12-19T00:00:00.5Z"; })},
      {"slot named twice", variant([](auto& j) { j["slots"][1]["pane"] = j["slots"][0]["pane"]; })},
      {"pane without slot", variant([](auto& j) { j["slots"].erase(1); })},
      {"slot of a stranger", variant([](auto& j) { j["slots"][1]["pane"] = UUID().uuidString(); })},
      {"missing name", variant([](auto& j) { j.erase("name"); })},
      {"wrong type", variant([](auto& j) { j["id"] = 5; })},
      {"bad node", variant([](auto& j) { j["layout"] = nlohmann::json::object(); })},
      {"not an object", nlohmann::json(3)},
  };
  for (const auto& [name, entry] : bad) {
    // The good entry follows the bad one, which shows that reading goes on after a failure. Its
    // extra key shows that unknown fields are ignored.
    auto withExtra = good;
    withExtra["unknown"] = true;
    const auto document = nlohmann::json::array({entry, withExtra}).dump();
    const auto read = WorkspaceTemplateCoding::decode(document);
    ASSERT_EQ(read.size(), 1u) << name;
    EXPECT_EQ(read.front(), twoPanes()) << name;
  }
  // A document that is not an array of templates reads as no templates, with no error raised.
  for (const char* document : {"{}", "not json", "", "[]"}) EXPECT_TRUE(WorkspaceTemplateCoding::decode(document).empty());
  EXPECT_EQ(WorkspaceTemplateCoding::encode({}), "[]");
  PaneSplit broken(splitID, PaneAxis::vertical, 0.5, PaneNode::pane(idA), PaneNode::pane(idB));
  // JSON has no way to write NaN. One such ratio makes the encoding of the whole list fail, the
  // good template included, so a partial list is never returned.
  broken.ratio = std::numeric_limits<double>::quiet_NaN();
  auto unwritable = twoPanes();
  unwritable.layout = PaneNode::split(broken);
  EXPECT_FALSE(WorkspaceTemplateCoding::encode({twoPanes(), unwritable}));
}

// Each test works in a folder with a random name, so tests running at the same time do not share
// preferences. Removing the folder is no error even if nothing was written to it.
class WorkspaceTemplateLibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Each call builds a new object over the same file, so a second one sees just what the first has
  // saved there.
  std::shared_ptr<UserDefaults> defaults() const { return std::make_shared<UserDefaults>(folder / "preferences.json"); }

  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("workspace-templates-" + UUID().uuidString());
};

TEST_F(WorkspaceTemplateLibraryTest, AddingSortsAndReplacesByName) {
  const auto store = std::make_shared<InMemoryWorkspaceTemplateStore>();
  WorkspaceTemplateLibrary library(store);
  library.add(twoPanes("Deploy 10", UUID()));
  library.add(twoPanes("Deploy 2", UUID()));
  library.add(twoPanes("Deployment", UUID()));
  // This matches "Deploy 10" without regard to case and takes its place, with its own ID and
  // spelling, so three templates remain.
  const auto replacement = twoPanes("DEPLOY 10", UUID());
  library.add(replacement);
  std::vector<std::string> names;
  for (const auto& t : library.templates()) names.push_back(t.name);
  // Digits are compared as numbers, which puts 2 before 10; a plain text sort would have them the
  // other way round.
  EXPECT_EQ(names, (std::vector<std::string>{"Deploy 2", "DEPLOY 10", "Deployment"}));
  EXPECT_EQ(library.templates()[1].id, replacement.id);
  EXPECT_EQ(store->templates, library.templates());

  // A direct assignment keeps its order and writes nothing.
  auto reversed = library.templates();
  std::reverse(reversed.begin(), reversed.end());
  library.setTemplates(reversed);
  EXPECT_EQ(library.templates(), reversed);
  EXPECT_NE(store->templates, reversed);

  // The spy is attached after the direct assignment, so it counts the signal from the removal
  // alone.
  QSignalSpy spy(&library, &WorkspaceTemplateLibrary::templatesChanged);
  // Removing an unknown ID still signals and saves. That is how the reversed order, so far held in
  // memory alone, reaches the store.
  library.remove(UUID());
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(store->templates, reversed);
}

TEST_F(WorkspaceTemplateLibraryTest, PreferencesKeepTheTemplatesAcrossLaunches) {
  const auto prefs = defaults();
  {
    // The scope ends this library before the next one reads the same preferences.
    WorkspaceTemplateLibrary library(std::make_shared<UserDefaultsWorkspaceTemplateStore>(prefs));
    EXPECT_TRUE(library.templates().empty());
    // Loading must not write: the key is still absent until the first template is added.
    EXPECT_FALSE(prefs->object(UserDefaultsWorkspaceTemplateStore::key));
    library.add(twoPanes("b", UUID()));
    library.add(twoPanes("a", UUID()));
  }
  // A new preferences object over the same file stands for the next launch. The templates were
  // added as b, a and come back sorted.
  WorkspaceTemplateLibrary reread(std::make_shared<UserDefaultsWorkspaceTemplateStore>(defaults()));
  ASSERT_EQ(reread.templates().size(), 2u);
  EXPECT_EQ(reread.templates()[0].name, "a");

  // Two of one name both load; a value that is not a template document loads nothing.
  const auto same = *WorkspaceTemplateCoding::encode({twoPanes("x", UUID()), twoPanes("X", UUID())});
  // Written straight to the preferences because add would replace "x" with "X". Loading does not
  // apply that rule and keeps both.
  prefs->setData(Bytes(same.begin(), same.end()), UserDefaultsWorkspaceTemplateStore::key);
  EXPECT_EQ(WorkspaceTemplateLibrary(std::make_shared<UserDefaultsWorkspaceTemplateStore>(prefs)).templates().size(), 2u);
  for (const std::string text : {"[]", "garbage"}) {
    prefs->setData(Bytes(text.begin(), text.end()), UserDefaultsWorkspaceTemplateStore::key);
    EXPECT_TRUE(WorkspaceTemplateLibrary(std::make_shared<UserDefaultsWorkspaceTemplateStore>(prefs)).templates().empty());
  }
  // Here the value has another type altogether, a JSON string instead of data, and it also loads
  // as no templates.
  prefs->setObject(nlohmann::json("a string"), UserDefaultsWorkspaceTemplateStore::key);
  EXPECT_TRUE(WorkspaceTemplateLibrary(std::make_shared<UserDefaultsWorkspaceTemplateStore>(prefs)).templates().empty());
}

}  // namespace
}  // namespace cvl
