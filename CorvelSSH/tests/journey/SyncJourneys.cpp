#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <thread>

#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLSync/Vault/VaultKeyStore.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/SyncController.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

using Case = SyncController::Phase::Case;

class SyncJourney : public ServerJourney {
 protected:
  // Settings → Sync, scrolled into view.
  SyncSettingsSection* openSyncSection() {
    auto* settings = openSettings();
    if (!settings) return nullptr;
    auto* section = waitForView<SyncSettingsSection>(settings);
    if (auto* scroll = settings->findChild<QScrollArea*>(); scroll && section)
      scroll->ensureWidgetVisible(section);
    return section;
  }
  // "Sync Folder" in the picker, and the folder picked in the dialog it opens.
  void chooseSyncFolder(SyncSettingsSection& section, const std::filesystem::path& folder) {
    answerFileDialog(folder, [&] { choose(section.picker(), "Sync Folder"); });
  }
  void closeSettings() {
    if (auto* settings = topWindow<SettingsView>()) {
      ASSERT_NO_FATAL_FAILURE(clickButton(settings, "Done"));
      ASSERT_TRUE(waitUntil([&] { return topWindow<SettingsView>() == nullptr; }));
    }
  }
  bool holdsHost(const std::string& label) {
    const auto& hosts = model().library().hosts;
    return std::any_of(hosts.begin(), hosts.end(), [&](const SSHHost& host) { return host.label == label; });
  }
  // A pass after `passes` that ended without an error.
  bool passedSince(std::int64_t passes) {
    return waitUntil([&] { return model().sync().passCount() > passes && !model().sync().isSyncing(); }) &&
           !model().sync().lastError();
  }
  // The keyring of another computer holds none of this one's items: the vault key goes.
  void forgetVaultKey() {
    auto work = ownWork();
    std::thread([] {
      KeychainSecretStore(KeychainSecretStore::defaultService()).remove(VaultKeyStore::defaultReference);
    }).join();
  }
};

TEST_F(SyncJourney, OnWithAFolderASecondProfileJoinsByTheRecoveryCodeAndAHostTravels) {
  TemporaryDirectory shared("cvl-journey-sync");
  const auto folder = shared / "CorvelSSH Sync";
  {
    auto work = ownWork();
    std::filesystem::create_directories(folder);
  }

  // The first computer turns sync on with the folder and keeps the recovery code it shows.
  auto* section = openSyncSection();
  ASSERT_NE(section, nullptr) << "no sync section";
  ASSERT_NO_FATAL_FAILURE(chooseSyncFolder(*section, folder));
  auto* sheet = waitForWindow<RecoveryCodeSheet>();
  ASSERT_NE(sheet, nullptr) << model().sync().lastError().value_or("no recovery code was shown");
  EXPECT_EQ(section->folderLabel()->text().toStdString(), folder.string());
  QStringList code;
  for (auto* line : sheet->codeLabels()) code << line->text();
  sheet->savedToggle()->click();
  ASSERT_TRUE(sheet->doneButton()->isEnabled());
  ASSERT_NO_FATAL_FAILURE(click(sheet->doneButton()));
  ASSERT_TRUE(waitUntil([&] { return model().sync().phase().is(Case::on) && !topWindow<RecoveryCodeSheet>(); }))
      << "phase " << int(model().sync().phase().kind) << ", sheet shown " << (topWindow<RecoveryCodeSheet>() != nullptr);
  ASSERT_NO_FATAL_FAILURE(closeSettings());

  // A host added here reaches the folder by itself, in a pass after the first one.
  ASSERT_TRUE(waitUntil([&] { return !model().sync().isSyncing() && !model().sync().hasPassLoop(); }));
  const auto passes = model().sync().passCount();
  ASSERT_NO_FATAL_FAILURE(addHost("Travels", *server));
  ASSERT_TRUE(passedSince(passes)) << model().sync().lastError().value_or("no pass after the new host");

  // A second computer: its own profile and keyring, the same folder, the code typed in.
  useFreshProfile();
  forgetVaultKey();
  EXPECT_FALSE(holdsHost("Travels"));
  section = openSyncSection();
  ASSERT_NE(section, nullptr);
  ASSERT_NO_FATAL_FAILURE(chooseSyncFolder(*section, folder));
  ASSERT_TRUE(waitUntil([&] { return model().sync().phase().is(Case::needsKey); }))
      << model().sync().lastError().value_or("the key was not asked for");
  ASSERT_TRUE(section->recoveryBlock()->isVisible());
  section->recoveryField()->setFocus();
  QTest::keyClicks(section->recoveryField(), code.join('-'));
  const auto joinedPasses = model().sync().passCount();
  ASSERT_NO_FATAL_FAILURE(clickButton(section, "Use Recovery Code"));
  ASSERT_TRUE(waitUntil([&] { return model().sync().phase().is(Case::on); }))
      << section->recoveryError().toStdString();
  ASSERT_TRUE(passedSince(joinedPasses)) << model().sync().lastError().value_or("");
  ASSERT_NO_FATAL_FAILURE(closeSettings());
  EXPECT_TRUE(waitUntil([&] { return holdsHost("Travels"); })) << "the host did not arrive";
}

}  // namespace
}  // namespace cvl::testing
