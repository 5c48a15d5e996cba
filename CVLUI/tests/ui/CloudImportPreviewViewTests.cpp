/*
 * Checks the import preview at two levels: its static text and splitting functions on hand-built
 * plans, then the whole dialog with droplets served by the fixture. Each dialog test stores an
 * account, opens a sheet over the fixture's shared controller, waits until loading ends and then
 * finds widgets by object name. What an import did is read back from the database rather than from
 * the dialog. Exclusions stored by one import are input to the next preview, so the order of steps
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "CVLUI/Cloud/CloudImportPreviewView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/CloudAccountViewsWorld.h"

namespace cvl {
namespace {

using Case = CloudImportPlan::Action::Case;
using Action = CloudImportPlan::Action;

// The parameters run in another order than the fields they fill, so that tests can leave out name,
// region and state. Pass std::nullopt for an instance without an address; leaving the argument out
// gives it one.
CloudImportPlan::Item item(std::string id, Action action, std::optional<std::string> address = "host.example.com",
                           std::string name = "", std::string region = "", std::string state = "") {
  return {std::move(id), std::move(name), std::move(region), std::move(state), std::move(address), std::nullopt,
          std::move(action)};
}

TEST(CloudImportPreviewText, BadgesSplitAndDetailLine) {
  const std::vector<std::pair<Action, QString>> badges{
      {Action::update({CloudHostField::address}), "Will update"}, {Action::of(Case::create), "New"},
      {Action::of(Case::unchanged), "Up to date"},               {Action::of(Case::skippedNoAddress), "No address"},
      {Action::of(Case::skippedStopped), "Stopped"},             {Action::of(Case::excluded), "Excluded"},
      {Action::of(Case::hostDeleted), "Deleted by you"},
  };
  CloudImportPlan plan;
  for (const auto& [action, text] : badges) {
    EXPECT_EQ(CloudImportPreviewView::actionText(action), text);
    // Each item's id is its expected badge text, so the lists compared below read as badges.
    plan.items.push_back(item(text.toStdString(), action));
  }
  // Differs from the earlier excluded item only in its missing address, which moves it from the
  // first list to the second.
  plan.items.push_back(item("excluded-without-address", Action::of(Case::excluded), std::nullopt));
  const auto [fresh, others] = CloudImportPreviewView::splitItems(plan);
  std::vector<std::string> freshIDs, otherIDs;
  for (const auto& i : fresh) freshIDs.push_back(i.instanceID);
  for (const auto& i : others) otherIDs.push_back(i.instanceID);
  // Both lists keep the plan's order: "New" is second and "Excluded" sixth in the plan, and they
  // come out in that order. "No address" goes to the others by its action alone, since its item
  // here does have an address.
  EXPECT_EQ(freshIDs, (std::vector<std::string>{"New", "Excluded"}));
  EXPECT_EQ(otherIDs, (std::vector<std::string>{"Will update", "Up to date", "No address", "Stopped", "Deleted by you",
                                                "excluded-without-address"}));

  // Neither the address "a" nor the name "n" appears in the line. An empty region or state is
  // dropped together with its separator, so no doubled or trailing dot is left.
  EXPECT_EQ(CloudImportPreviewView::detailText(item("i-1", Action{}, "a", "n", "eu-west-1", "running")),
            "i-1 · eu-west-1 · running");
  EXPECT_EQ(CloudImportPreviewView::detailText(item("i-1", Action{}, "a", "n", "", "running")), "i-1 · running");
  EXPECT_EQ(CloudImportPreviewView::detailText(item("i-1", Action{})), "i-1");
}

class CloudImportPreviewViewTest : public testing::CloudWorld {
 protected:
  CloudImportPreviewView& open(const CloudAccount& account) {
    // Replaces the sheet of an earlier call and destroys it, so a reference returned before is no
    // longer valid.
    sheet = std::make_unique<CloudImportPreviewView>(account, *controller);
    sheet->show();
    return *sheet;
  }
  bool loaded() { return waitFor([&] { return !sheet->loading(); }); }
  QStringList titles(const char* section) const {
    QStringList result;
    // A missing section gives an empty list, so a comparison with expected titles fails instead of
    // dereferencing null.
    if (auto* box = sheet->findChild<QGroupBox*>(section)) {
      for (auto* label : box->findChildren<QLabel*>("itemTitle")) result << label->text();
    }
    return result;
  }

  void SetUp() override {
    CloudWorld::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before the controller is made.
    if (!IsSkipped()) controller = makeController();
  }

  // Declared before the sheet because members are destroyed in reverse order: the sheet was given
  // a reference to the controller and has to go first.
  std::unique_ptr<CloudAccountsController> controller;
  std::unique_ptr<CloudImportPreviewView> sheet;
};

TEST_F(CloudImportPreviewViewTest, ChoosingInstancesImportsTheCheckedAndRemembersTheRest) {
  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1") + "," + droplet(2, "", "ams3", "203.0.113.2") + "," +
                droplet(3, "bare", "nyc1", ""));
  const CloudAccount account = storeAccount("Team");
  auto& view = open(account);
  // The loading state and the disabled button end when the listing arrives, so they are checked
  // before the wait.
  EXPECT_TRUE(view.loading());
  EXPECT_NE(view.findChild<QWidget*>("listingProgress"), nullptr);
  EXPECT_FALSE(view.importButton()->isEnabled());
  ASSERT_TRUE(loaded());
  ASSERT_FALSE(view.error()) << *view.error();
  EXPECT_EQ(titles("newSection"), (QStringList{"web", "2"})) << "an empty name shows the instance id";
  EXPECT_EQ(titles("otherSection"), QStringList{"bare"});
  // Both new instances start checked. Instance 3 has no address and is not in the selection.
  EXPECT_EQ(view.selected(), (std::set<std::string>{"1", "2"}));
  EXPECT_TRUE(view.importButton()->isEnabled());
  auto* address = view.findChild<QGroupBox*>("otherSection")->findChild<QLabel*>("itemAddress");
  EXPECT_EQ(address->text(), "No address");
  view.resize(640, 600);
  snapshot(view, "cloud-import-preview");

  view.toggle("2")->setChecked(false);
  view.importButton()->click();
  // Checked before the event loop runs again: the click itself has to disable the button, or a
  // second click could start another import.
  EXPECT_FALSE(view.importButton()->isEnabled()) << "one import at a time";
  ASSERT_TRUE(waitFor([&] { return !view.importing(); }));
  EXPECT_EQ(view.result(), QDialog::Accepted);
  const auto stored = database.fetchRecord<CloudAccount>(account.id);
  // Only the unchecked instance is stored as excluded. Instance 3 was not imported either, but
  // having no address does not make it an exclusion.
  EXPECT_EQ(stored->options.excludedInstanceIDs, std::vector<std::string>{"2"});
  std::vector<std::string> hosts;
  for (const auto& host : database.fetchRecords<SSHHost>()) hosts.push_back(host.label);
  EXPECT_EQ(hosts, std::vector<std::string>{"web"});

  // Opened with the stored account, since the local one dates from before the import and lacks the
  // exclusion. From here on, view refers to a destroyed sheet.
  auto& again = open(*stored);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(titles("newSection"), QStringList{"2"}) << "an excluded instance with an address can be chosen again";
  EXPECT_FALSE(again.toggle("2")->isChecked());
  EXPECT_EQ(again.findChild<QGroupBox*>("newSection")->findChild<QLabel*>("itemBadge")->text(), "Excluded");
  again.toggle("2")->setChecked(true);
  again.importButton()->click();
  ASSERT_TRUE(waitFor([&] { return !again.importing(); }));
  EXPECT_TRUE(database.fetchRecord<CloudAccount>(account.id)->options.excludedInstanceIDs.empty());
  // Two hosts and not three: importing again for instance 2 did not add "web" a second time.
  EXPECT_EQ(database.fetchRecords<SSHHost>().size(), 2u);
}

TEST_F(CloudImportPreviewViewTest, AFailedListingOffersTryAgainAndKeepsImportDisabled) {
  // The listing is refused until acceptToken names "revoked" below, so the first attempt fails and
  // the retry succeeds with the same account.
  auto& view = open(storeAccount("Team", "revoked"));
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(view.error());
  ASSERT_NE(view.findChild<QWidget*>("errorSection"), nullptr);
  EXPECT_FALSE(view.importButton()->isEnabled());
  snapshot(view, "cloud-import-preview-error");

  acceptToken("revoked");
  view.findChild<QPushButton*>("tryAgain")->click();
  // The end of loading alone would also hold after a second failure, so the wait asks for a loaded
  // plan too.
  ASSERT_TRUE(waitFor([&] { return view.loaded().has_value() && !view.loading(); }));
  EXPECT_FALSE(view.error());
  EXPECT_EQ(view.findChild<QWidget*>("errorSection"), nullptr);
  EXPECT_NE(view.findChild<QLabel*>("noInstances"), nullptr);
  EXPECT_TRUE(view.importButton()->isEnabled()) << "an empty plan can still be imported";
}

TEST_F(CloudImportPreviewViewTest, GoneHostsAreListedWithTheAccountsDeletionChoice) {
  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1"));
  CloudAccount account = storeAccount("Team");
  importAll(*controller, account);
  // The host imported above now has no matching instance in the listing, which is what makes it
  // gone.
  serveDroplets("");
  for (const bool deleteGone : {false, true}) {
    // Read again to carry what the import stored. The option is then set on this copy alone and
    // never saved, so the footer has to follow the account passed to the sheet. Previewing imports
    // nothing, so the same gone host serves both rounds.
    account = *database.fetchRecord<CloudAccount>(account.id);
    account.options.deleteGoneHosts = deleteGone;
    auto& view = open(account);
    ASSERT_TRUE(loaded());
    ASSERT_NE(view.findChild<QGroupBox*>("goneSection"), nullptr);
    EXPECT_EQ(view.findChild<QLabel*>("goneFooter")->text(),
              deleteGone ? "These hosts are deleted on import." : "These hosts are kept and marked as gone.");
    EXPECT_NE(view.findChild<QLabel*>("noInstances"), nullptr);
  }
}

}  // namespace
}  // namespace cvl
