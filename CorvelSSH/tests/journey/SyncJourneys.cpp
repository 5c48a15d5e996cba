#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <thread>

#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLSync/Vault/VaultKeyStore.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Sync/SyncController.h"
#include "CorvelSSH/tests/journey/Journey.h"
#include "CorvelSSH/tests/journey/SoftwareTPM.h"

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
  // A folder that a sync tool keeps in step between the computers.
  std::filesystem::path makeSyncFolder() {
    auto work = ownWork();
    const auto folder = shared / "CorvelSSH Sync";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Settings → Sync with the folder on this computer; the recovery code it shows, once kept.
  void turnOnSync(const std::filesystem::path& folder, QStringList& code) {
    auto* section = openSyncSection();
    ASSERT_NE(section, nullptr) << "no sync section";
    ASSERT_NO_FATAL_FAILURE(chooseSyncFolder(*section, folder));
    auto* sheet = waitForWindow<RecoveryCodeSheet>();
    ASSERT_NE(sheet, nullptr) << model().sync().lastError().value_or("no recovery code was shown");
    EXPECT_EQ(section->folderLabel()->text().toStdString(), folder.string());
    for (auto* line : sheet->codeLabels()) code << line->text();
    sheet->savedToggle()->click();
    ASSERT_TRUE(sheet->doneButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(click(sheet->doneButton()));
    ASSERT_TRUE(waitUntil([&] {
      return model().sync().phase().is(Case::on) && !topWindow<RecoveryCodeSheet>();
    })) << "phase "
        << int(model().sync().phase().kind) << ", sheet shown "
        << (topWindow<RecoveryCodeSheet>() != nullptr);
    ASSERT_NO_FATAL_FAILURE(closeSettings());
  }
  // A second computer: its own profile and keyring, the same folder, the code typed in.
  void joinFromAnotherComputer(const std::filesystem::path& folder, const QStringList& code) {
    useFreshProfile();
    forgetVaultKey();
    EXPECT_TRUE(model().library().hosts.empty()) << "the other computer starts empty";
    auto* section = openSyncSection();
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
  }

  TemporaryDirectory shared{"cvl-journey-sync"};
};

// Sync between two computers of which the first has a software TPM.
using TPMSyncJourney = WithSoftwareTPM<SyncJourney>;

TEST_F(TPMSyncJourney, AHostWhoseTPMKeyStayedOnTheOtherComputerLogsInWithItsSavedPassword) {
  const auto folder = makeSyncFolder();
  QStringList code;
  ASSERT_NO_FATAL_FAILURE(turnOnSync(folder, code));

  // The first computer makes a key in its TPM and chooses it for a host that has a saved password.
  QPointer<HardwareKeySheetView> sheet = openTPMKeySheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(sheet->nameField(), "Desk TPM"));
  ASSERT_NO_FATAL_FAILURE(clickButton(sheet, "Create"));
  const auto& keysHere = model().library().keys;
  const auto tpmKey = [&] {
    return std::find_if(keysHere.begin(), keysHere.end(),
                        [](const SSHKeyRecord& key) { return key.name == "Desk TPM"; });
  };
  ASSERT_TRUE(waitUntil([&] { return tpmKey() != keysHere.end(); })) << "the TPM key is not in the library";
  const auto keyID = tpmKey()->id;
  const auto passes = model().sync().passCount();
  ASSERT_NO_FATAL_FAILURE(
      addHost("Desk Box", *server, QString::fromStdString(server->password()), [&](HostEditorView& editor) {
        auto* picker = editor.keyPicker();
        const auto id = QString::fromStdString(keyID.uuidString());
        choose(picker, picker->itemText(picker->findData(id)));
      }));
  ASSERT_TRUE(waitUntil([&] {
    return std::any_of(model().library().hosts.begin(), model().library().hosts.end(),
                       [&](const SSHHost& host) { return host.label == "Desk Box" && host.keyID == keyID; });
  })) << "the host does not use the TPM key";
  ASSERT_TRUE(passedSince(passes)) << model().sync().lastError().value_or("no pass after the new host");

  // On the other computer the key is not there; the host's saved password lets the user in.
  ASSERT_NO_FATAL_FAILURE(joinFromAnotherComputer(folder, code));
  ASSERT_TRUE(waitUntil([&] { return holdsHost("Desk Box"); })) << "the host did not arrive";
  EXPECT_TRUE(model().library().keys.empty()) << "a TPM key never leaves its computer";
  auto session = openHost("Desk Box");
  ASSERT_NE(session, nullptr);
  auto* question = waitForPrompt();
  ASSERT_NE(question, nullptr) << model().lastError().value_or("no question about the unknown host key");
  ASSERT_NE(qobject_cast<HostKeyPromptView*>(question->content()), nullptr)
      << "the first question is a " << question->content()->metaObject()->className();
  ASSERT_NO_FATAL_FAILURE(clickButton(question, "Trust and Connect"));
  EXPECT_TRUE(shellAnswers(*session)) << model().lastError().value_or("") << "\n" << server->log();
}

TEST_F(SyncJourney, OnWithAFolderASecondProfileJoinsByTheRecoveryCodeAndAHostTravels) {
  const auto folder = makeSyncFolder();

  // The first computer turns sync on with the folder and keeps the recovery code it shows.
  QStringList code;
  ASSERT_NO_FATAL_FAILURE(turnOnSync(folder, code));

  // A host added here reaches the folder by itself, in a pass after the first one.
  ASSERT_TRUE(waitUntil([&] { return !model().sync().isSyncing() && !model().sync().hasPassLoop(); }));
  const auto passes = model().sync().passCount();
  ASSERT_NO_FATAL_FAILURE(addHost("Travels", *server));
  ASSERT_TRUE(passedSince(passes)) << model().sync().lastError().value_or("no pass after the new host");

  const auto firstComputer = profile().home().parent_path();
  ASSERT_NO_FATAL_FAILURE(joinFromAnotherComputer(folder, code));
  EXPECT_TRUE(waitUntil([&] { return holdsHost("Travels"); })) << "the host did not arrive";
  EXPECT_FALSE(std::filesystem::exists(firstComputer))
      << "the second computer's file dialog saved into the first one's removed profile";
}

}  // namespace
}  // namespace cvl::testing
