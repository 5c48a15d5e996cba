/*
 * Runs a CloudAccountsController against an in-memory database, in-memory secrets and a scripted
 * provider, so no network is used. A refresh or preview goes through the importer to the scripted
 * listing stored under the account's access key id. Completion callbacks and observed changes
 * reach the test through a ManualExecutor, so the test body has to pump it with waitUntil or
 * waitFor before checking results. The last test covers CloudAccountDraft alone and needs none of
 * this.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <mutex>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Cloud/CloudAccountDatabase.h"
#include "CVLCore/Cloud/CloudImportError.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

CloudInstance machine(std::string id, std::string region) {
  CloudInstance made;
  made.id = std::move(id);
  made.name = made.id;
  // Copies region before the next line moves it away; in the other order scope would be taken from
  // a moved-from string.
  made.scope = region;
  made.region = std::move(region);
  made.isRunning = true;
  made.publicDNS = made.id + ".example.com";
  return made;
}

// A provider whose listings the test scripts: what each account's next listing returns.
struct ScriptedCloud {
  // Held while a listing is served. The tests touch the two containers without it, but only before
  // a refresh starts or after its callback has reported the end.
  std::mutex mutex;
  std::map<std::string, CloudListing> listings;  // by access key id
  // Access key ids in call order. Failed listings count too, because the key is added before the
  // lookup.
  std::vector<std::string> listed;

  CloudImporter::ProviderFactory factory() {
    // The factory keeps a pointer to this object, so the ScriptedCloud must outlive the importer
    // and every provider made from it.
    return [this](const CloudCredentials& credentials, const CloudHTTP&) -> std::unique_ptr<CloudProvider> {
      struct Provider : CloudProvider {
        ScriptedCloud* cloud;
        std::string key;
        CloudProviderKind kind() const override { return CloudProviderKind::aws; }
        std::vector<CloudScope> listScopes() override { return {}; }
        CloudListing listInstances(const std::vector<std::string>&) override {
          std::lock_guard lock(cloud->mutex);
          cloud->listed.push_back(key);
          const auto found = cloud->listings.find(key);
          // A key without a scripted listing acts as rejected credentials. Tests erase an entry to
          // make the next refresh fail.
          if (found == cloud->listings.end()) throw CloudProviderError::invalidCredentials("unknown key");
          // Returns a copy and leaves the entry in place, so the same listing is served until the
          // test replaces it.
          return found->second;
        }
      };
      auto provider = std::make_unique<Provider>();
      provider->cloud = this;
      // std::get throws for any other kind of credentials, so accounts used with this factory must
      // hold AWS ones.
      provider->key = std::get<AWSCredentials>(credentials.value).accessKeyID;
      return provider;
    };
  }
};

class CloudAccountsControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    MainExecutor::install(executor);
    controller.importer.makeProvider = cloud.factory();
  }
  void TearDown() override {
    // The controller stops while the executor is still installed, so its tasks end before the
    // executor they report to is taken away.
    controller.stop();
    MainExecutor::install(nullptr);
  }

  // Runs main-thread jobs until the condition holds.
  void waitUntil(const std::function<bool()>& condition) {
    // The condition is checked before each round, so nothing runs if it already holds. With no
    // jobs arriving, 2000 rounds of 10 ms end the wait after about 20 seconds.
    for (int i = 0; i < 2000 && !condition(); ++i) executor->waitAndRunOne(std::chrono::milliseconds(10));
    ASSERT_TRUE(condition());
  }
  void waitFor(const std::atomic<bool>& flag) {
    waitUntil([&] { return flag.load(); });
  }

  // Saves an account through a draft, as the form would. A draft takes a CloudProviderKind, so a
  // provider name outside that enum, such as "gcp", is written to the stored record afterwards;
  // its credentials stay AWS ones.
  CloudAccount add(std::string label, std::string key, std::string provider = "aws") {
    CloudAccountDraft draft = CloudAccountDraft::forNewAccount(CloudProviderKind::aws);
    draft.label = std::move(label);
    draft.accessKeyID = std::move(key);
    draft.secretAccessKey = "secret";
    CloudAccount account = controller.save(draft);
    if (provider != "aws") {
      account.provider = std::move(provider);
      account = saveCloudAccount(database, account, std::chrono::system_clock::now());
    }
    return account;
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  ScriptedCloud cloud;
  // Declared last and therefore destroyed first, while the database, the secrets and the scripted
  // cloud it uses still exist.
  CloudAccountsController controller{database, secrets, CloudHTTP(nullptr)};
};

TEST_F(CloudAccountsControllerTest, ObservesAccountsInLabelOrderAndCountsLinks) {
  controller.start();
  // Starting twice must not double the observers: the count stays at 2.
  controller.start();
  EXPECT_EQ(controller.taskCount(), 2u);
  // The labels are added out of order. The expected order ignores case and compares digits as
  // numbers: plain character order would put "a 10" before "a 9".
  for (const char* label : {"b", "A", "a 10", "a 9"}) add(label, label);
  waitUntil([&] { return controller.accounts().size() == 4; });
  std::vector<std::string> labels;
  for (const auto& account : controller.accounts()) labels.push_back(account.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"A", "a 9", "a 10", "b"}));

  const CloudAccount account = controller.accounts()[0];
  // Each label is also the account's access key, so the listing under "A" is the one served to the
  // first account.
  cloud.listings["A"] = {{machine("i-1", "r1"), machine("i-2", "r1")}, std::nullopt, {}};
  std::atomic<bool> done = false;
  controller.refresh(account, [&] { done = true; });
  waitFor(done);
  // The second listing lacks i-2. The host stays imported and is counted as gone, which gives 2
  // imported and 1 gone.
  cloud.listings["A"] = {{machine("i-1", "r1")}, std::nullopt, {}};
  // Without this reset waitFor would return at once, before the second refresh has finished.
  done = false;
  controller.refresh(account, [&] { done = true; });
  waitFor(done);
  // The counts are observed from the database, so the test waits for them separately and does not
  // take the callback as proof that they are up to date.
  waitUntil([&] { return controller.goneCount(account.id) == 1; });
  EXPECT_EQ(controller.importedCount(account.id), 2u);
  EXPECT_EQ(controller.goneCount(account.id), 1u);
  EXPECT_EQ(controller.importedCount(controller.accounts()[1].id), 0u);

  controller.stop();
  EXPECT_EQ(controller.taskCount(), 0u);
}

TEST_F(CloudAccountsControllerTest, RefreshKeepsTheLastPlanOnFailureAndWordsSkippedScopes) {
  const CloudAccount account = add("shop", "shop");
  // A partly successful listing: r1 was read and r2 was skipped. The refresh must therefore leave
  // both a result with one created item and an error text that names r2.
  cloud.listings["shop"] = {
      {machine("i-1", "r1")}, std::set<std::string>{"r1"}, {{"r2", CloudProviderError::throttled()}}};
  std::atomic<bool> done = false;
  controller.refresh(account, [&] { done = true; });
  // A second refresh while one runs changes nothing and returns at once.
  std::atomic<bool> second = false;
  controller.refresh(account, [&] { second = true; });
  // Checked before any job is pumped, so the callback must have run inside the refresh call
  // itself. The single entry in listed further down shows that no second listing was made.
  EXPECT_TRUE(second);
  waitFor(done);
  EXPECT_TRUE(controller.refreshing().empty());
  ASSERT_TRUE(controller.results().contains(account.id));
  EXPECT_EQ(controller.results().at(account.id).createdItems().size(), 1u);
  EXPECT_EQ(controller.errors().at(account.id),
            "r2 was skipped: The provider is limiting requests. Try again in a minute.");
  EXPECT_EQ(cloud.listed.size(), 1u);

  cloud.listings.erase("shop");
  done = false;
  controller.refresh(account, [&] { done = true; });
  waitFor(done);
  // The failed refresh sets a new error but keeps the result of the earlier one.
  EXPECT_TRUE(controller.results().contains(account.id));
  EXPECT_EQ(
      controller.errors().at(account.id),
      "The provider rejected the credentials. Check them and that they are still active. (unknown key)");

  cloud.listings["shop"] = {{machine("i-1", "r1")}, std::nullopt, {}};
  done = false;
  controller.refresh(account, [&] { done = true; });
  waitFor(done);
  // A refresh without failures or skipped scopes removes the old error.
  EXPECT_FALSE(controller.errors().contains(account.id));
}

TEST_F(CloudAccountsControllerTest, RefreshAllSkipsUnknownProvidersAndRunsOneAtATime) {
  controller.start();
  add("b", "b");
  add("c", "c", "gcp");
  add("a", "a");
  // All three accounts must have been observed first, since refreshAll is given no list of its
  // own.
  waitUntil([&] { return controller.accounts().size() == 3; });
  cloud.listings["a"] = {};
  cloud.listings["b"] = {};
  std::atomic<bool> done = false;
  controller.refreshAll([&] { done = true; });
  waitFor(done);
  // The accounts were stored as b, c, a but are listed as a, b: label order decides. The "gcp"
  // account never reaches the provider.
  EXPECT_EQ(cloud.listed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(CloudAccountsControllerTest, ImportSelectedStoresExclusionsAndImportsThePreview) {
  CloudAccount account = add("shop", "shop");
  // One exclusion is no longer listed by the provider and the other still is, so the import below
  // has to treat them differently.
  account.options.excludedInstanceIDs = {"i-old", "i-back"};
  account = saveCloudAccount(database, account, std::chrono::system_clock::now());
  cloud.listings["shop"] = {
      {machine("i-new", "r"), machine("i-back", "r"), machine("i-skip", "r")}, std::nullopt, {}};

  std::optional<CloudAccountsController::Preview> preview;
  std::atomic<bool> done = false;
  controller.preview(account, [&](TaskResult<CloudAccountsController::Preview> result) {
    preview = result.value();
    done = true;
  });
  waitFor(done);
  // A preview must store nothing, neither a result nor a host.
  EXPECT_TRUE(controller.results().empty());
  EXPECT_TRUE(database.fetchRecords<SSHHost>().empty());

  const auto plan =
      controller.importSelected(account, preview->listing, preview->plan.items, {"i-new", "i-back"});
  EXPECT_EQ(plan.createdItems().size(), 2u);
  // i-back was selected and loses its exclusion. i-skip was listed but not selected and gains one.
  // i-old was not in the listing, so its exclusion stays.
  EXPECT_EQ(database.fetchRecord<CloudAccount>(account.id)->options.excludedInstanceIDs,
            (std::vector<std::string>{"i-old", "i-skip"}));
  EXPECT_EQ(database.fetchRecords<SSHHost>().size(), 2u);
  EXPECT_EQ(controller.results().at(account.id), plan);

  controller.deleteAccount(account.id, true);
  EXPECT_TRUE(controller.results().empty());
  try {
    // The preview is now older than the deletion. The import must fail with accountNotFound
    // instead of creating hosts for an account that is gone.
    controller.importSelected(account, preview->listing, preview->plan.items, {});
    ADD_FAILURE() << "imported into a deleted account";
  } catch (const CloudImportError& error) {
    EXPECT_EQ(error, CloudImportError::accountNotFound());
  }
}

TEST_F(CloudAccountsControllerTest, SavingUnchangedCredentialsKeepsTheSecret) {
  const CloudAccount account = add("shop", "key");
  CloudAccountDraft draft =
      CloudAccountDraft::forStoredAccount(account, CloudCredentialStore::load(account, *secrets));
  // The padding is trimmed before the comparison, so this counts as unchanged and the secret
  // reference stays the same.
  draft.accessKeyID = "  key \n";
  EXPECT_EQ(controller.save(draft).credentialsSecretRef, account.credentialsSecretRef);

  draft.secretAccessKey = "other";
  const CloudAccount changed = controller.save(draft);
  EXPECT_NE(changed.credentialsSecretRef, account.credentialsSecretRef);
  // Changed credentials are stored under a new reference, and the secret under the old one is
  // deleted.
  EXPECT_FALSE(secrets->read(*account.credentialsSecretRef));
}

TEST(CloudAccountDraft, BuildsTheAccountToStore) {
  CloudAccountDraft draft = CloudAccountDraft::forNewAccount(CloudProviderKind::azure);
  EXPECT_EQ(draft.label, "Microsoft Azure");
  EXPECT_FALSE(draft.isValid());
  draft.tenantID = "t";
  draft.clientID = "c";
  draft.clientSecret = "s";
  EXPECT_TRUE(draft.isValid());
  // Spaces and tabs alone do not count as a label, while a line break passes the check.
  // makeAccount then trims that line break, which is why the stored label is empty below.
  draft.label = " \t ";
  EXPECT_FALSE(draft.isValid());
  draft.label = "\n";
  EXPECT_TRUE(draft.isValid());
  // Given unsorted on purpose: makeAccount stores scopes in sorted order. The blank user name
  // below becomes no value instead of an empty string.
  draft.scopes = {"us-west-2", "eu-central-1", "ap-south-1"};
  draft.options.defaultUsername = "  ";
  const CloudAccount account = draft.makeAccount();
  EXPECT_EQ(account.provider, "azure");
  EXPECT_EQ(account.label, "");
  EXPECT_EQ(account.scopes, (std::vector<std::string>{"ap-south-1", "eu-central-1", "us-west-2"}));
  EXPECT_EQ(account.options.defaultUsername, std::nullopt);

  CloudAccount unknown = account;
  unknown.provider = "gcp";
  // A provider name the enum does not know is shown as aws, yet makeAccount writes back "gcp", so
  // saving such an account does not change its provider.
  const auto reopened = CloudAccountDraft::forStoredAccount(unknown, std::nullopt);
  EXPECT_EQ(reopened.provider, CloudProviderKind::aws);
  EXPECT_EQ(reopened.makeAccount().provider, "gcp");

  CloudAccountDraft aws = CloudAccountDraft::forNewAccount(CloudProviderKind::aws);
  aws.accessKeyID = "k";
  aws.secretAccessKey = "s";
  // A blank session token becomes no token, and the token field is left out because AWS
  // credentials do not use it.
  aws.sessionToken = "   ";
  aws.token = "typed for another provider";
  EXPECT_EQ(aws.credentials(), (CloudCredentials{AWSCredentials{"k", "s", std::nullopt}}));
}

}  // namespace
}  // namespace cvl
