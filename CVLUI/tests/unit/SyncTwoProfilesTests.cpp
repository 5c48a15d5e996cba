/*
 * Syncs complete profiles through the real engine over a local folder. Each profile has its own
 * database, secrets and controller, and the folder is the only thing two of them share. Engine
 * work runs on a SerialQueue while main-thread work waits in a ManualExecutor, so the tests pump
 * that executor until a condition holds. The first test takes two profiles from creating a vault
 * through joining and exchange to revoking a device; the second takes the folder away and brings
 * it back.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLSync/Providers/LocalFolderProvider.h"
#include "CVLSync/Vault/VaultKeyStore.h"
#include "CVLTestSupport/Process/RemovableDrive.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUI/tests/unit/SyncControllerWorld.h"
#include "CVLUIModel/Sync/LiveSync.h"
#include "CVLUIModel/Sync/SyncController.h"

namespace cvl {
namespace {

using Case = SyncController::Phase::Case;

// One device: its own library and secret store, a controller whose store is the shared folder.
struct Profile : testing::LibraryFixture {
  std::shared_ptr<InMemorySyncPreferences> preferences = std::make_shared<InMemorySyncPreferences>();
  std::unique_ptr<SyncController> controller;

  explicit Profile(const std::filesystem::path& folder, LocalFolderProvider::Options options = {}) {
    LiveSync::Environment environment{database, secrets};
    // The service factory runs at select(), long after this constructor has returned, so it
    // captures the environment, folder and options by value. No handle to the manual timers is
    // kept, so no test here fires a periodic pass.
    controller = std::make_unique<SyncController>(
        [environment, folder, options](SyncProviderChoice choice) -> std::shared_ptr<SyncService> {
          if (choice == SyncProviderChoice::off) return nullptr;
          return LiveSync::makeEngineService(std::make_shared<LocalFolderProvider>(folder, options),
                                             environment, VaultKeyStore::defaultReference);
        },
        preferences, SyncController::Timing{}, [] { return Date::clock::now(); },
        [](const std::string&, std::function<void(bool)> answer) { answer(true); },
        SyncController::Runtime{std::make_shared<synctest::ManualSyncTimers>(),
                                std::make_shared<SerialQueue>("sync-test")});
  }
  // The controller ends before the preferences and before the database and secrets in the base
  // class, which its service works on.
  ~Profile() { controller.reset(); }

  SyncController& sync() { return *controller; }
  std::vector<std::string> labels() {
    std::vector<std::string> labels;
    for (const auto& host : database.fetchRecords<SSHHost>()) labels.push_back(host.label);
    // Sorted, so that comparing two profiles does not depend on the order in which records are
    // fetched.
    std::sort(labels.begin(), labels.end());
    return labels;
  }
};

class SyncTwoProfilesTest : public ::testing::Test {
 protected:
  // The profiles are members and already built when this runs. The executor only has to be in
  // place before the first select().
  void SetUp() override { MainExecutor::install(main); }
  // Both profiles end first, then the drain runs what they left for the main thread, and only then
  // is the executor uninstalled.
  void TearDown() override {
    a.reset();
    b.reset();
    main->drain();
    MainExecutor::install(nullptr);
  }
  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*main, condition); }
  // One pass on the profile, to its end.
  void pass(Profile& profile) {
    // The attempt count is read before the request. Waiting for the pass loop to be gone would not
    // be enough, as that also holds before the pass has begun. A failed ASSERT here leaves only
    // this helper, not the calling test.
    const auto attempts = profile.sync().attemptCount();
    profile.sync().requestSync();
    ASSERT_TRUE(
        pumpUntil([&] { return profile.sync().attemptCount() > attempts && !profile.sync().hasPassLoop(); }));
    ASSERT_EQ(profile.sync().lastError(), std::nullopt);
  }

  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
  TemporaryDirectory folder;
  std::unique_ptr<Profile> a = std::make_unique<Profile>(folder / "vault");
  std::unique_ptr<Profile> b = std::make_unique<Profile>(folder / "vault");
};

TEST_F(SyncTwoProfilesTest, ASecondProfileJoinsWithTheCodeAndBothConverge) {
  a->sync().select(SyncProviderChoice::iCloud);
  ASSERT_TRUE(
      pumpUntil([&] { return a->sync().phase().is(Case::showingRecoveryCode) && !a->sync().hasPassLoop(); }));
  // A copy, taken before the acknowledgement moves the phase on to `on`; the second profile needs
  // the code later.
  const auto code = a->sync().phase().code;
  a->sync().acknowledgeRecoveryCode();
  EXPECT_TRUE(a->sync().phase().is(Case::on));

  b->sync().select(SyncProviderChoice::iCloud);
  // The folder already holds a vault, so the second profile is asked for the key and is not shown
  // a code of its own.
  ASSERT_TRUE(pumpUntil([&] { return b->sync().phase().is(Case::needsKey); }));
  // Starts with a text so that a callback reporting no error can be told from one that never ran.
  std::optional<std::string> refused = "unset";
  b->sync().recover(code, [&](auto message) { refused = message; });
  ASSERT_TRUE(pumpUntil([&] { return b->sync().phase().is(Case::on) && !b->sync().hasPassLoop(); }));
  EXPECT_EQ(refused, std::nullopt);

  a->addHost("alpha", "alpha.example.com");
  // The order matters: the first pass puts alpha into the folder and the second fetches it. For
  // beta the roles are swapped, so b goes first.
  pass(*a);
  pass(*b);
  EXPECT_EQ(b->labels(), (std::vector<std::string>{"alpha"}));
  b->addHost("beta", "beta.example.com");
  pass(*b);
  pass(*a);
  EXPECT_EQ(a->labels(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(b->labels(), a->labels());

  a->sync().refreshDevices();
  ASSERT_TRUE(pumpUntil([&] { return a->sync().devices().size() == 2; }));
  const auto other = std::find_if(a->sync().devices().begin(), a->sync().devices().end(),
                                  [&](const SyncDevice& d) { return d.id != a->sync().thisDeviceID(); });
  ASSERT_NE(other, a->sync().devices().end());
  // Empty until the callback has run, which keeps a revocation that failed apart from one still
  // under way.
  std::optional<bool> revoked;
  a->sync().revoke(*other, [&](bool done) { revoked = done; });
  ASSERT_TRUE(pumpUntil([&] { return revoked.has_value(); }));
  EXPECT_EQ(revoked, true) << a->sync().lastError().value_or("");
  // Searched for again, since revoking may have replaced the list that `other` points into.
  const auto listed = std::find_if(a->sync().devices().begin(), a->sync().devices().end(),
                                   [&](const SyncDevice& d) { return d.id != a->sync().thisDeviceID(); });
  ASSERT_NE(listed, a->sync().devices().end());
  EXPECT_TRUE(listed->revokedAt.has_value());
  // The revoked device no longer opens the vault: the key moved on without it.
  b->sync().requestSync();
  ASSERT_TRUE(pumpUntil([&] { return !b->sync().phase().is(Case::on); }))
      << b->sync().lastError().value_or("still on");
  // Either phase shows that b lost access; the test leaves open which of the two it reaches.
  EXPECT_TRUE(b->sync().phase().is(Case::revoked) || b->sync().phase().is(Case::needsKey));
  EXPECT_TRUE(b->sync().lastError().has_value());
}

// A sync folder on a drive that is pulled while sync is on: the profile says the folder is not
// there and stays on, nothing lands where the drive was, and the pass after it is back syncs.
TEST_F(SyncTwoProfilesTest, APulledDriveLeavesSyncOnAndItGoesOnOnceTheDriveIsBack) {
  RemovableDrive drive(folder / "disk", folder / "drive");
  if (!drive.mounted()) GTEST_SKIP() << "mounting is not permitted here";
  // As the application opens the folder.
  LocalFolderProvider::Options options;
  options.createOnFirstUse = true;
  options.keptInStepByOutsideTools = true;
  auto device = std::make_unique<Profile>(drive.path(), options);
  device->sync().select(SyncProviderChoice::iCloud);
  ASSERT_TRUE(pumpUntil(
      [&] { return device->sync().phase().is(Case::showingRecoveryCode) && !device->sync().hasPassLoop(); }));
  device->sync().acknowledgeRecoveryCode();
  device->addHost("alpha", "alpha.example.com");
  pass(*device);

  drive.pull();
  device->addHost("beta", "beta.example.com");
  // pass() cannot be used here because it requires a pass without an error, and this one has to
  // report the missing folder.
  const auto attempts = device->sync().attemptCount();
  device->sync().requestSync();
  ASSERT_TRUE(
      pumpUntil([&] { return device->sync().attemptCount() > attempts && !device->sync().hasPassLoop(); }));
  EXPECT_EQ(
      device->sync().lastError(),
      "The sync folder " + drive.path().string() +
          " is not there; it may be on a drive that is not mounted. Sync is paused and goes on by itself "
          "once the folder is back.");
  // The pause is not a phase of its own. Phase and choice stay as they were, so sync can resume
  // without the user setting it up again.
  EXPECT_TRUE(device->sync().phase().is(Case::on));
  EXPECT_EQ(device->sync().choice(), SyncProviderChoice::iCloud);
  // The mount point itself still exists as an empty folder. With createOnFirstUse set, a provider
  // that took it for a new sync folder would start a second vault underneath the drive.
  EXPECT_TRUE(std::filesystem::is_empty(drive.path()));

  drive.plugIn();
  ASSERT_TRUE(drive.mounted());
  pass(*device);
  // The index, the keyring and one blob for each host.
  std::size_t blobs = 0;
  // Counts in the folder behind the mount and skips names that begin with a dot. Index, keyring,
  // alpha and beta make 4, so the host added while the drive was away has arrived too.
  for (const auto& entry : std::filesystem::directory_iterator(drive.backing()))
    if (!entry.path().filename().string().starts_with(".")) ++blobs;
  EXPECT_EQ(blobs, 4u);
  // The profile ends and its queued work runs while the drive is still mounted; `drive` is
  // destroyed after that.
  device.reset();
  main->drain();
}

}  // namespace
}  // namespace cvl
