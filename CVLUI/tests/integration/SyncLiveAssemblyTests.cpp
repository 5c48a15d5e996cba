/*
 * Checks the sync services LiveSync builds for a folder and for Google Drive, then runs a
 * SyncController over them against a temporary folder and a fake Drive server. Every service gets
 * an environment made from the fixture's database, secrets, preferences and server, and the
 * controller's factory gets one too. State kept through one service can therefore be found by
 * another built later. The tests follow the controller by pumping the installed main executor
 * until its phase shows the expected step and its pass has ended.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLBase/Concurrency/SerialQueue.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLSync/Vault/VaultKeyStore.h"
#include "CVLSync/tests/integration/DriveFakeServer.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUI/tests/unit/SyncControllerWorld.h"
#include "CVLUIModel/Sync/GoogleDriveSyncService.h"
#include "CVLUIModel/Sync/LiveSync.h"

namespace cvl {
namespace {

using Case = SyncController::Phase::Case;
using drivetest::DriveFakeServer;

class SyncLiveAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(main); }
  // The order matters: the controller goes while the main executor is still installed, the drain
  // then runs what was already posted, and only after that is the executor removed.
  void TearDown() override {
    controller.reset();
    main->drain();
    MainExecutor::install(nullptr);
  }

  LiveSync::Environment environment() {
    LiveSync::Environment made{database, secrets};
    made.session = drive.session();
    made.endpoints = drive.endpoints();
    made.clientID = "client.test";
    made.driveEndpoint = drive.origin();
    // Looks the folder up on each call instead of fixing it when the environment is made, so a
    // folder set later is seen. The capture copies the shared pointer, which keeps the preferences
    // alive for as long as the callback exists.
    made.syncFolder = [preferences = preferences] { return preferences->syncFolder(); };
    return made;
  }
  SyncController& makeController() {
    // The clock is the real one, while the callback that takes a question answers yes at once, so
    // no test waits for a person to confirm.
    controller = std::make_unique<SyncController>(
        LiveSync::factory(environment()), preferences, SyncController::Timing{}, [] { return Date::clock::now(); },
        [](const std::string&, std::function<void(bool)> answer) { answer(true); },
        SyncController::Runtime{std::make_shared<synctest::ManualSyncTimers>(),
                                std::make_shared<SerialQueue>("sync-live-test")});
    return *controller;
  }
  bool pumpUntil(const std::function<bool()>& condition) { return testing::pumpUntil(*main, condition); }

  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
  DriveFakeServer drive;
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<InMemorySyncPreferences> preferences = std::make_shared<InMemorySyncPreferences>();
  // Declared last, so that even without TearDown it would be destroyed before the stores and the
  // server it works with.
  std::unique_ptr<SyncController> controller;
};

TEST_F(SyncLiveAssemblyTest, TheSyncFolderNeedsAFolderAndThenSyncsThroughIt) {
  EXPECT_EQ(LiveSync::makeService(SyncProviderChoice::off, environment()), nullptr);
  EXPECT_EQ(LiveSync::makeService(SyncProviderChoice::iCloud, environment()), nullptr) << "no folder chosen";
  auto& sync = makeController();
  sync.select(SyncProviderChoice::iCloud);
  EXPECT_TRUE(sync.phase().is(Case::off));
  EXPECT_EQ(sync.lastError(), std::string(SyncController::notAvailableText));
  // The refused choice must leave nothing behind, so no secret may have been stored by this point.
  EXPECT_EQ(secrets->count(), 0u);

  TemporaryDirectory home("cvl-sync-folder");
  const auto first = home / "share" / "first", second = home / "share" / "second";
  preferences->setSyncFolder(first.string());
  // Built only to inspect its configuration; the controller makes its own service through the
  // factory.
  auto service = std::dynamic_pointer_cast<EngineSyncService>(
      LiveSync::makeService(SyncProviderChoice::iCloud, environment()));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->engine()->configuration().vaultKeyReference, VaultKeyStore::defaultReference);
  EXPECT_FALSE(std::filesystem::exists(first)) << "building the service touches no file";

  sync.select(SyncProviderChoice::iCloud);
  // Both conditions are needed: the code has to be on show and the pass has to be over before the
  // test looks for the index in the folder.
  ASSERT_TRUE(pumpUntil([&] { return sync.phase().is(Case::showingRecoveryCode) && !sync.hasPassLoop(); }))
      << sync.lastError().value_or("");
  // Copied before the acknowledgement moves the phase on, to be compared with the code of the
  // second folder's vault.
  const auto firstCode = sync.phase().code;
  EXPECT_TRUE(std::filesystem::exists(first / "index"));
  sync.acknowledgeRecoveryCode();
  EXPECT_EQ(preferences->choice(), SyncProviderChoice::iCloud);
  EXPECT_EQ(rawValue(preferences->choice()), "iCloud");

  // Another folder: sync starts over there, with a vault of its own.
  sync.changeSyncFolder(second.string());
  ASSERT_TRUE(pumpUntil([&] { return sync.phase().is(Case::showingRecoveryCode) && !sync.hasPassLoop(); }))
      << sync.lastError().value_or("");
  EXPECT_NE(sync.phase().code, firstCode);
  EXPECT_TRUE(std::filesystem::exists(second / "index"));
  EXPECT_EQ(preferences->syncFolder(), second.string());
}

TEST_F(SyncLiveAssemblyTest, GoogleDriveBuildsAnAccountServiceOverItsOwnVaultKey) {
  auto first = LiveSync::makeService(SyncProviderChoice::googleDrive, environment());
  auto second = LiveSync::makeService(SyncProviderChoice::googleDrive, environment());
  // This local hides the fixture's fake server of the same name for the rest of the test;
  // environment() still uses the server.
  auto drive = std::dynamic_pointer_cast<GoogleDriveSyncService>(first);
  ASSERT_NE(drive, nullptr);
  // Each call builds a new service, even for the same choice and equal environments.
  EXPECT_NE(first, second);
  const auto& configuration = drive->engine()->configuration();
  EXPECT_EQ(configuration.vaultKeyReference, VaultKeyStore::googleDriveReference);
  EXPECT_EQ(configuration.platform, "Linux");
  EXPECT_FALSE(configuration.deviceName.empty());
  EXPECT_EQ(configuration.maxAttempts, 8);
  EXPECT_EQ(configuration.tombstoneRetention, 7'776'000);
  EXPECT_EQ(configuration.orphanGracePeriod, 86'400);
  // The stores are new for each test and nothing has put a sign-in there, so the service starts
  // signed out.
  EXPECT_FALSE(drive->isSignedIn());
}

TEST_F(SyncLiveAssemblyTest, GoogleDriveTurnsOnAgainstTheFakeAndDeletesItsFolder) {
  {
    // Stands in for the browser sign-in: the token is stored through a service that is dropped at
    // the end of this block, and the controller's own service has to find it in the shared stores.
    auto signIn = std::dynamic_pointer_cast<GoogleDriveSyncService>(
        LiveSync::makeService(SyncProviderChoice::googleDrive, environment()));
    signIn->authorizer()->storeSignIn("1//refresh-token", std::nullopt, std::nullopt);
  }
  auto& sync = makeController();
  sync.select(SyncProviderChoice::googleDrive);
  ASSERT_TRUE(pumpUntil([&] { return sync.phase().is(Case::showingRecoveryCode) && !sync.hasPassLoop(); }))
      << sync.lastError().value_or("");
  EXPECT_EQ(sync.passCount(), 1);
  EXPECT_FALSE(drive.files().empty());
  sync.acknowledgeRecoveryCode();
  EXPECT_EQ(preferences->choice(), SyncProviderChoice::googleDrive);

  // Empty until the callback answers, so the wait ends on success and on failure alike, and a
  // failure then shows up as false together with the last error.
  std::optional<bool> deleted;
  sync.deleteAllSyncedData([&](bool done) { deleted = done; });
  ASSERT_TRUE(pumpUntil([&] { return deleted.has_value(); }));
  EXPECT_EQ(deleted, true) << sync.lastError().value_or("");
  EXPECT_TRUE(sync.phase().is(Case::off));
  EXPECT_TRUE(drive.files().empty());
  // Turning off signs out of Google in its own task.
  ASSERT_TRUE(pumpUntil([&] { return drive.revocations() == 1; }));
}

}  // namespace
}  // namespace cvl
