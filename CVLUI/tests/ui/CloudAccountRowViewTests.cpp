/*
 * Checks the texts of a cloud account row and how the row behaves during and after a refresh. The
 * text functions are static and tested without widgets, while the row itself runs on a controller
 * connected to the fake server. Tests change what the server lists or accepts between refreshes
 * and compare the labels, buttons and menu with the result.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "CVLUI/Cloud/CloudAccountRow.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/CloudAccountViewsWorld.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;

TEST(CloudAccountRowText, SummaryLastResultAndRefreshTime) {
  // One moment is used both to build the refresh dates and to format them, so the age comes out as
  // exactly 5 minutes however slowly the test runs.
  const Date now = std::chrono::system_clock::now();
  struct Case {
    std::size_t imported;
    std::optional<Date> refreshed;
    std::size_t gone;
    QString expected;
  };
  // The gone part appears only above zero, and the word "hosts" does not change for a count of 1.
  // A missing refresh date reads "never".
  const std::vector<Case> cases{
      {0, std::nullopt, 0, "0 imported hosts · last refresh never"},
      {1, std::nullopt, 0, "1 imported hosts · last refresh never"},
      {5, std::nullopt, 2, "5 imported hosts · last refresh never · 2 gone"},
      {12, now - 5min, 1, "12 imported hosts · last refresh 5 minutes ago · 1 gone"},
      {3, now - 24h, 0, "3 imported hosts · last refresh yesterday"},
  };
  for (const Case& c : cases) EXPECT_EQ(CloudAccountRow::summaryText(c.imported, c.refreshed, c.gone, now), c.expected);
  EXPECT_EQ(CloudAccountRow::lastResultText(CloudImportPlan{}), "Last refresh: 0 new, 0 updated, 0 gone.");
  // New and updated are counted from the actions of the items, gone from its own list. One create,
  // one update and two gone entries give 1, 1 and 2.
  CloudImportPlan plan;
  plan.items.push_back({"a", "", "", "", "a.example.com", std::nullopt, CloudImportPlan::Action::of(CloudImportPlan::Action::Case::create)});
  plan.items.push_back({"b", "", "", "", "b.example.com", UUID(), CloudImportPlan::Action::update({CloudHostField::label})});
  plan.gone.push_back({UUID(), "old", "c", now, false});
  plan.gone.push_back({UUID(), "older", "d", now, false});
  EXPECT_EQ(CloudAccountRow::lastResultText(plan), "Last refresh: 1 new, 1 updated, 2 gone.");
}

class CloudAccountRowViewTest : public testing::CloudWorld {
 protected:
  // Needs the controller made in SetUp. A second call destroys the earlier row. The row's actions
  // are left empty, so these tests only inspect the menu and do not trigger it.
  CloudAccountRow& show(const CloudAccount& account) {
    row = std::make_unique<CloudAccountRow>(account, *controller, CloudAccountRow::Actions{});
    row->resize(520, 160);
    row->show();
    return *row;
  }
  // The progress and the disabled buttons are checked right after the click, before the event loop
  // can finish the refresh.
  void refreshAndWait(CloudAccountRow& shown) {
    shown.refreshButton()->click();
    ASSERT_TRUE(shown.progressVisible());
    EXPECT_FALSE(shown.refreshButton()->isEnabled());
    EXPECT_FALSE(shown.chooseButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !shown.isRefreshing(); }));
    // The counts can arrive after the refresh itself has ended. On a later refresh the imported
    // count is already above zero, so this wait ends at once, and callers wait for the exact count
    // they expect.
    ASSERT_TRUE(waitFor([&] { return controller->importedCount(shown.account().id) > 0 || controller->errors().size(); }));
  }
  // Separators become "-", so a single list comparison covers both the entries and their grouping.
  QStringList menuItems() const {
    QStringList items;
    for (auto* action : row->moreMenu()->actions()) items << (action->isSeparator() ? "-" : action->text());
    return items;
  }

  void SetUp() override {
    CloudWorld::SetUp();
    // A skip in the base SetUp returns only from that function. Without this check the controller
    // would be made with no secret store behind it.
    if (!IsSkipped()) controller = makeController();
  }

  // Declared before the row, which holds on to it, so the row is destroyed first.
  std::unique_ptr<CloudAccountsController> controller;
  std::unique_ptr<CloudAccountRow> row;
};

TEST_F(CloudAccountRowViewTest, RefreshShowsProgressThenTheResultAndGoneHosts) {
  controller->start();
  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1") + "," + droplet(2, "db", "ams3", "203.0.113.2"));
  auto& shown = show(storeAccount("Team"));
  EXPECT_EQ(shown.summaryLabel()->text(), "0 imported hosts · last refresh never");
  EXPECT_TRUE(shown.lastResultLabel()->isHidden());
  EXPECT_EQ(menuItems(), (QStringList{"Edit…", "-", "Delete…"}));
  refreshAndWait(shown);
  EXPECT_TRUE(shown.refreshButton()->isEnabled());
  EXPECT_EQ(shown.lastResultLabel()->text(), "Last refresh: 2 new, 0 updated, 0 gone.");
  ASSERT_TRUE(waitFor([&] { return controller->importedCount(shown.account().id) == 2; }));
  EXPECT_TRUE(shown.summaryLabel()->text().startsWith("2 imported hosts · last refresh "));

  // Droplet 2 is no longer listed, so its host counts as gone. Droplet 1 is unchanged and so
  // counts neither as new nor as updated.
  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1"));
  refreshAndWait(shown);
  ASSERT_TRUE(waitFor([&] { return controller->goneCount(shown.account().id) == 1; }));
  EXPECT_TRUE(shown.summaryLabel()->text().endsWith(" · 1 gone")) << shown.summaryLabel()->text().toStdString();
  EXPECT_EQ(shown.lastResultLabel()->text(), "Last refresh: 0 new, 0 updated, 1 gone.");
  // The entry for deleting gone hosts appears only once there are some; the menu checked before
  // the first refresh lacks it.
  EXPECT_EQ(menuItems(), (QStringList{"Edit…", "Delete Gone Hosts", "-", "Delete…"}));
  snapshot(shown, "cloud-account-row");
}

TEST_F(CloudAccountRowViewTest, AFailedRefreshShowsTheMessageUntilTheNextRefreshStarts) {
  controller->start();
  // The stored token differs from the one the fake accepts, so the listing fails with 401.
  auto& shown = show(storeAccount("Broken", "expired"));
  refreshAndWait(shown);
  ASSERT_FALSE(shown.errorLabel()->isHidden());
  EXPECT_FALSE(shown.errorLabel()->text().isEmpty());
  EXPECT_TRUE(shown.refreshButton()->isEnabled()) << "enabled again after a failure";
  snapshot(shown, "cloud-account-row-error");
  // The server now accepts the same stored token, so the account itself needs no change before the
  // next refresh.
  acceptToken("expired");
  shown.refreshButton()->click();
  EXPECT_TRUE(shown.errorLabel()->isHidden()) << "a new refresh clears the message";
  // Lets the second refresh finish before the fixture is torn down.
  ASSERT_TRUE(waitFor([&] { return !shown.isRefreshing(); }));
}

TEST_F(CloudAccountRowViewTest, AnUnknownProviderShowsItsNameAndOffersOnlyEditAndDelete) {
  CloudAccount account = storeAccount("Elsewhere");
  // Changes only the local copy handed to the row; the stored account keeps its provider.
  account.provider = "linode";
  auto& shown = show(account);
  EXPECT_EQ(shown.providerName(), "linode");
  EXPECT_EQ(shown.findChild<QLabel*>("providerName")->text(), "linode");
  EXPECT_FALSE(shown.refreshButton()->isEnabled());
  EXPECT_FALSE(shown.chooseButton()->isEnabled());
  EXPECT_EQ(menuItems(), (QStringList{"Edit…", "-", "Delete…"}));
  for (auto* action : row->moreMenu()->actions()) EXPECT_TRUE(action->isEnabled());
}

}  // namespace
}  // namespace cvl
