/*
 * Checks who gets asked before the app model lets its sync controller rotate the vault key. Each
 * row builds a model over a scripted service and an authenticator with a fixed result, brings sync
 * to the phase where the key is missing, and requests the rotation. The counts then show whether
 * the owner or the window was asked and whether the service did the work.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUI/tests/unit/SyncControllerWorld.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

using Case = SyncController::Phase::Case;

// The model's controller confirms through the model's device-owner question; with no way to ask
// the answer is no.
TEST(SyncAppModel, DangerousOperationsAskTheDeviceOwnerThroughTheModel) {
  struct Row {
    const char* name;
    bool canAuthenticate;
    DeviceAuthResult result;
    std::optional<bool> explicitAnswer;  // the window's own confirmation, when installed
    bool rotated;
  };
  const std::vector<Row> table = {
      {"owner authenticates", true, DeviceAuthResult::success(), std::nullopt, true},
      {"owner cancels", true, DeviceAuthResult::cancelled(), std::nullopt, false},
      {"no way to ask", false, DeviceAuthResult::unavailable(), std::nullopt, false},
      {"the window asks, yes", false, DeviceAuthResult::unavailable(), true, true},
      {"the window asks, no", false, DeviceAuthResult::unavailable(), false, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    auto main = std::make_shared<ManualExecutor>();
    MainExecutor::install(main);
    {
      // Everything built on the executor lives in this inner scope, so it is gone before the
      // executor is drained and removed.
      testing::LibraryFixture library;
      auto script = std::make_shared<synctest::ScriptedService>();
      // This status leads to needsKey, the phase waited for below.
      script->statusAnswer = SyncStatus::needsRecoveryCode;
      auto owner = std::make_shared<testing::FixedAuthenticator>(row.canAuthenticate, row.result);
      AppModel model(library.database, library.secrets, std::make_shared<LibSSH2Transport>(), owner,
                     AppModel::SyncSetup{[script](SyncProviderChoice) { return script; },
                                         std::make_shared<InMemorySyncPreferences>()});
      int windowAsked = 0;
      // Without this the model keeps its own way of asking, through the device owner. In the
      // window rows the owner cannot authenticate, so a yes can come only from here.
      if (row.explicitAnswer) {
        model.askConfirmation = [&](const std::string& reason, std::function<void(bool)> answer) {
          ++windowAsked;
          EXPECT_EQ(reason, "Rotate the vault key");
          answer(*row.explicitAnswer);
        };
      }
      model.sync().select(SyncProviderChoice::googleDrive);
      ASSERT_TRUE(testing::pumpUntil(*main, [&] { return model.sync().phase().is(Case::needsKey); }));
      std::optional<bool> answer;
      model.sync().rotateVaultKey([&](bool done) { answer = done; });
      ASSERT_TRUE(testing::pumpUntil(*main, [&] { return answer.has_value(); }));
      EXPECT_EQ(*answer, row.rotated);
      EXPECT_EQ(script->count("rotateVaultKey"), row.rotated ? 1 : 0);
      // An owner who cannot authenticate must not be asked at all; the rotation is then refused
      // unless the window answers yes.
      EXPECT_EQ(owner->asked, row.canAuthenticate ? 1 : 0);
      EXPECT_EQ(windowAsked, row.explicitAnswer ? 1 : 0);
    }
    // Runs what the destroyed model left in the queue while the executor is still installed.
    main->drain();
    MainExecutor::install(nullptr);
  }
}

}  // namespace
}  // namespace cvl
