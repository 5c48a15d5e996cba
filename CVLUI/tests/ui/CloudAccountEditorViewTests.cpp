/*
 * Drives the cloud account editor through its widgets against the local fake cloud server and the
 * Secret Service. Drafts for new or stored accounts are opened, fields filled in and buttons
 * clicked, and the outcome is read from the editor, its draft, the database or the secret store.
 * Connection tests and saves finish asynchronously, so each is started by a click and then awaited
 * while the event loop runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CVLUI/Cloud/CloudAccountEditorView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/CloudAccountViewsWorld.h"

namespace cvl {
namespace {

class CloudAccountEditorViewTest : public testing::CloudWorld {
 protected:
  // Replaces the controller and editor of an earlier call, so a reference returned before must not
  // be used after the next call.
  CloudAccountEditorView& open(CloudAccountDraft draft) {
    controller = makeController();
    editor = std::make_unique<CloudAccountEditorView>(std::move(draft), *controller);
    editor->show();
    return *editor;
  }
  // The click must set testing() at once. Otherwise the wait that follows could succeed before the
  // connection test had even begun.
  void testAndWait() {
    editor->testButton()->click();
    ASSERT_TRUE(editor->testing());
    ASSERT_TRUE(waitFor([&] { return !editor->testing(); }));
  }

  // Declared before the editor, which is given a reference to it. Members are destroyed in reverse
  // order, so the editor goes first.
  std::unique_ptr<CloudAccountsController> controller;
  std::unique_ptr<CloudAccountEditorView> editor;
};

TEST_F(CloudAccountEditorViewTest, SaveNeedsANameAndTestNeedsCompleteCredentials) {
  // The two buttons have separate conditions. Test depends on the credentials alone, while Save
  // also needs a name that is not blank. A token with the name "   " therefore gives Test enabled
  // and Save disabled, and a token of only spaces disables both.
  struct Case {
    CloudProviderKind provider;
    std::vector<std::pair<const char*, const char*>> fields;  // object name, text
    const char* name;
    bool testEnabled;
    bool saveEnabled;
  };
  const std::vector<Case> cases{
      {CloudProviderKind::digitalOcean, {}, "Prod", false, false},
      {CloudProviderKind::digitalOcean, {{"token", "   "}}, "Prod", false, false},
      {CloudProviderKind::digitalOcean, {{"token", "tok"}}, "", true, false},
      {CloudProviderKind::digitalOcean, {{"token", "tok"}}, "   ", true, false},
      {CloudProviderKind::digitalOcean, {{"token", "tok"}}, "Prod", true, true},
      {CloudProviderKind::aws, {{"accessKeyID", "AKIA"}, {"secretAccessKey", "s"}}, "Prod", true, true},
      {CloudProviderKind::aws, {{"accessKeyID", "AKIA"}}, "Prod", false, false},
      {CloudProviderKind::azure, {{"tenantID", "t"}, {"clientID", "c"}}, "Prod", false, false},
  };
  for (const Case& c : cases) {
    auto& view = open(CloudAccountDraft::forNewAccount(c.provider));
    EXPECT_EQ(view.windowTitle(), "New Cloud Account");
    for (const auto& [name, text] : c.fields) {
      // The lookup goes by object name, so the names in the table must match those of the
      // provider's credential fields.
      ASSERT_NE(view.credentialField(name), nullptr) << name;
      view.credentialField(name)->setText(text);
    }
    view.nameField()->setText(c.name);
    EXPECT_EQ(view.testButton()->isEnabled(), c.testEnabled) << c.name << " " << c.fields.size();
    EXPECT_EQ(view.actionButton()->isEnabled(), c.saveEnabled) << c.name << " " << c.fields.size();
  }
  // Even without credentials to fill in, a draft made from a stored account gets the editing
  // title.
  auto stored = storeAccount("Stored");
  EXPECT_EQ(open(CloudAccountDraft::forStoredAccount(stored, std::nullopt)).windowTitle(), "Edit Cloud Account");
}

// A droplet has no public DNS name: its account offers the addresses it has.
TEST_F(CloudAccountEditorViewTest, ConnectToOffersOnlyTheAddressesTheProviderHas) {
  const QStringList all{"Public DNS name", "Public IP address", "Private IP address"};
  const QStringList addresses{"Public IP address", "Private IP address"};
  for (const auto& [provider, offered, shown] :
       std::vector<std::tuple<CloudProviderKind, QStringList, QString>>{
           {CloudProviderKind::aws, all, "Public DNS name"},
           {CloudProviderKind::azure, all, "Public DNS name"},
           {CloudProviderKind::digitalOcean, addresses, "Public IP address"}}) {
    // For DigitalOcean the draft's preference is public DNS, which the picker does not offer. The
    // picker falls back to showing the public IP address, but the draft must stay unchanged, so
    // opening the editor alone does not alter the account.
    auto& view = open(CloudAccountDraft::forNewAccount(provider));
    auto* picker = view.findChild<QComboBox*>("addressPreference");
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    EXPECT_EQ(items, offered);
    EXPECT_EQ(picker->currentText(), shown);
    EXPECT_EQ(view.draft().options.addressPreference, CloudAddressPreference::publicDNS)
        << "the stored value stays";
  }
}

TEST_F(CloudAccountEditorViewTest, ASuccessfulTestListsTheRegionsBesideTheChosenOnes) {
  auto draft = CloudAccountDraft::forNewAccount(CloudProviderKind::digitalOcean);
  // sfo2 is not among the regions the fake server lists, so it exists only as a choice in the
  // draft. That makes it possible to tell chosen scopes from available ones below.
  draft.scopes = {"sfo2"};
  auto& view = open(draft);
  view.credentialField("token")->setText(kToken);
  ASSERT_FALSE(view.scopeSection()->isHidden()) << "a chosen scope shows before any test";
  ASSERT_NE(view.scopeToggle("sfo2"), nullptr);
  // Before a test no display name is known, so the toggle shows the bare identifier.
  EXPECT_EQ(view.scopeToggle("sfo2")->text(), "sfo2");
  testAndWait();
  EXPECT_FALSE(view.testFailed());
  // The message counts what the provider returned, ams3 and nyc1. The toggles below number three
  // because the chosen sfo2 is added to them.
  EXPECT_EQ(view.testResult(), "Connected. 2 regions available.");
  EXPECT_EQ(view.testResultLabel()->text(), "Connected. 2 regions available.");
  EXPECT_EQ(view.scopeSection()->title(), "Regions");
  QStringList labels;
  for (auto* box : view.scopeSection()->findChildren<QCheckBox*>("scopeToggle")) labels << box->text();
  // A region with a name shows it before its slug. The fake gives nyc1 no name, so the slug stands
  // alone.
  EXPECT_EQ(labels, (QStringList{"Amsterdam 3 (ams3) · ams3", "nyc1", "sfo2"}));
  EXPECT_TRUE(view.scopeToggle("sfo2")->isChecked());
  view.scopeToggle("ams3")->setChecked(true);
  EXPECT_EQ(view.draft().scopes, (std::set<std::string>{"ams3", "sfo2"}));
  // Finds the entry by the enum value kept as item data, so the test does not depend on the
  // entry's position or text.
  view.addressPicker()->setCurrentIndex(
      view.addressPicker()->findData(static_cast<int>(CloudAddressPreference::privateIP)));
  EXPECT_TRUE(view.fallbackToggle()->isHidden()) << "no fallback for private addresses";
  view.resize(560, 900);
  snapshot(view, "cloud-account-editor");

  view.scopeToggle("sfo2")->setChecked(false);
  // Once unchecked, sfo2 is neither chosen nor available, so its toggle disappears. The removal
  // may come later than the click, hence the wait, and the old pointer must not be reused.
  ASSERT_TRUE(waitFor([&] { return view.scopeToggle("sfo2") == nullptr; }));
  EXPECT_EQ(view.draft().scopes, std::set<std::string>{"ams3"});
}

TEST_F(CloudAccountEditorViewTest, AzureTestCountsSubscriptionsAndAFailedTestKeepsTheScopes) {
  auto& view = open(CloudAccountDraft::forNewAccount(CloudProviderKind::azure));
  view.credentialField("tenantID")->setText("tenant-1");
  view.credentialField("clientID")->setText("client");
  view.credentialField("clientSecret")->setText("secret");
  testAndWait();
  EXPECT_EQ(view.testResult(), "Connected. 2 subscriptions available.");
  EXPECT_EQ(view.scopeSection()->title(), "Subscriptions");
  EXPECT_EQ(view.available().size(), 2u);
  // The display name is joined to the identifier only when they differ: "Production" with sub-1
  // gives both, while sub-2, whose name is also sub-2, is shown once.
  EXPECT_EQ(CloudAccountEditorView::scopeLabel(view.available()[0]), "Production · sub-1");
  EXPECT_EQ(CloudAccountEditorView::scopeLabel(view.available()[1]), "sub-2");

  auto& ocean = open(CloudAccountDraft::forNewAccount(CloudProviderKind::digitalOcean));
  // The fake answers 401 to a token other than the accepted one, which makes this connection test
  // fail.
  ocean.credentialField("token")->setText("wrong");
  testAndWait();
  EXPECT_TRUE(ocean.testFailed());
  ASSERT_TRUE(ocean.testResult());
  // rfind with position 0 matches only at the start, so this checks that the message does not
  // begin with "Connected".
  EXPECT_EQ(ocean.testResult()->rfind("Connected", 0), std::string::npos);
  EXPECT_TRUE(ocean.available().empty());
  // With no scope chosen and none listed, the section has nothing to show.
  EXPECT_TRUE(ocean.scopeSection()->isHidden());
  EXPECT_TRUE(ocean.testButton()->isEnabled()) << "the user can test again";
  snapshot(ocean, "cloud-account-editor-failed-test");
}

TEST_F(CloudAccountEditorViewTest, SaveStoresTheAccountAndItsTokenInTheSecretService) {
  auto& view = open(CloudAccountDraft::forNewAccount(CloudProviderKind::digitalOcean));
  view.nameField()->setText("Team");
  // The spaces around the token must be gone once it is stored, and the username of only spaces
  // must be stored as no username.
  view.credentialField("token")->setText(QString(" ") + kToken + " ");
  view.usernameField()->setText("  ");
  view.actionButton()->click();
  // Saving goes on after the click returns. The button stays disabled meanwhile, so a second click
  // cannot store the account twice.
  EXPECT_TRUE(view.saving());
  EXPECT_FALSE(view.actionButton()->isEnabled()) << "one save at a time";
  ASSERT_TRUE(waitFor([&] { return !view.saving(); }));
  EXPECT_EQ(view.result(), QDialog::Accepted);
  const auto accounts = database.fetchRecords<CloudAccount>();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].label, "Team");
  EXPECT_EQ(accounts[0].options.defaultUsername, std::nullopt);
  ASSERT_TRUE(accounts[0].credentialsSecretRef);
  // Reads the secret with the command-line tool instead of the application's own store, so the
  // check does not rely on the code that wrote it.
  const auto lookup = testing::SharedSecretService::session()->run(
      {"secret-tool", "lookup", "account", *accounts[0].credentialsSecretRef});
  EXPECT_NE(lookup.standardOutput.find(kToken), std::string::npos);
  EXPECT_EQ(lookup.standardOutput.find(std::string(" ") + kToken), std::string::npos) << "stored trimmed";
}

}  // namespace
}  // namespace cvl
