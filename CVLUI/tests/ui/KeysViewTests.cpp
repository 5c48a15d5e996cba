/*
 * Checks the key list and the dialogs opened from it against a model whose library follows the
 * database. The first test stores keys of different kinds, waits for the library to catch up, then
 * reads the rows, badges and menus the view built from it, and ends by deleting a key. The second
 * registers the credential editors and checks which dialog each target produces.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>

#include "CVLUI/Credentials/CredentialEditors.h"
#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/InstallKeyView.h"
#include "CVLUI/Credentials/KeyCertificateViews.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/Credentials/KeyImportView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Credentials/IdentitiesView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class KeysViewTest : public ::testing::Test, protected CredentialsFixture {
 protected:
  // Separators are left out, so the expected lists name just the entries a user can choose.
  QStringList menuTexts(QMenu* menu) const {
    QStringList texts;
    for (auto* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    return texts;
  }
};

TEST_F(KeysViewTest, ListsKeysByNameWithBadgesAndOpensTheirSheets) {
  KeysView view(*model, state);
  // The view exists before any key does, so the rows checked later must come from its reaction to
  // library changes.
  EXPECT_EQ(view.findChildren<QWidget*>("keyRow").size(), 0);
  // This key only signs the certificate below and is never stored, which is why "ca" is missing
  // from the expected names.
  const auto ca = makeKey("ca", "ed25519");
  const auto deploy = makeKey("deploy", "ed25519");
  storeKeyFile(makeKey("backup", "rsa"), "backup");
  auto certified = storeKeyFile(deploy, "deploy");
  setKeyCertificate(database, certified.id, certify(deploy, ca, {"-I", "deploy", "-n", "deploy"}), Date::clock::now());
  // Counted before the last key is added, so the wait below is for exactly one more.
  const auto count = model->library().keys.size();
  addKey("yubi", "", "sk-ssh-ed25519@openssh.com AAAAGnNrLXNzaC1lZDI1NTE5QG9wZW5zc2guY29tAAAAIMd9 x", false,
         "securityKey");
  ASSERT_TRUE(waitForKeys(count + 1));
  // The certificate is a change to a key already listed, so the number of keys cannot tell when it
  // has arrived.
  ASSERT_TRUE(pumpUntil([&] { return model->library().key(certified.id)->certificate.has_value(); }));

  QStringList names;
  for (auto* row : view.findChildren<QWidget*>("keyRow")) names << row->findChild<QLabel*>("title")->text();
  EXPECT_EQ(names, (QStringList{"backup", "deploy", "yubi"}));
  // Badges come in row order, one per key: index 0 is "backup", which has no certificate and hides
  // its badge, and index 1 is "deploy".
  const auto badges = view.findChildren<KeyCertificateBadge*>();
  ASSERT_EQ(badges.size(), 3);
  EXPECT_TRUE(badges[0]->isHidden());
  EXPECT_EQ(badges[1]->property("symbol").toString(), "checkmark.seal");
  EXPECT_EQ(badges[1]->toolTip(), "Has a certificate");

  const auto& keys = model->library().keys;
  // The three menus differ by key: "backup" offers to add a certificate, "deploy" offers to show
  // the one it has, and "yubi", a security key, has no private key to copy.
  EXPECT_EQ(menuTexts(view.makeMenu(keys[0], &view)),
            (QStringList{"Copy Public Key", "Copy Private Key", "Install Public Key on Host…", "Add Certificate…",
                         "Delete"}));
  auto* deployMenu = view.makeMenu(keys[1], &view);
  EXPECT_TRUE(menuTexts(deployMenu).contains("Certificate…"));
  EXPECT_FALSE(menuTexts(view.makeMenu(keys[2], &view)).contains("Copy Private Key"));

  // The action opens nothing by itself here; it puts a target into the window state, which is read
  // back below with the key it carries.
  for (auto* action : deployMenu->actions()) {
    if (action->text() == "Install Public Key on Host…") action->trigger();
  }
  ASSERT_TRUE(state.editor());
  const auto* install = std::get_if<EditorTarget::InstallKey>(&state.editor()->value);
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->key.id, keys[1].id);
  auto* sheet = view.openCertificate(keys[1].id);
  EXPECT_EQ(sheet->windowTitle(), "Certificate of \"deploy\"");

  view.resize(520, 360);
  view.show();
  settle();
  saveScreenshot(view, "keys-list");
  view.deleteKey(keys[0].id);
  ASSERT_TRUE(waitForKeys(2));
  EXPECT_EQ(view.findChildren<QWidget*>("keyRow").size(), 2);
}

TEST_F(KeysViewTest, EveryCredentialTargetOpensItsEditor) {
  // Must come before the lookups below, which find their factories through the state.
  registerCredentialEditors(*model, state);
  const auto key = addKey("k", "", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAWnUTUMhWoyMLmotUKBUAOvB3E4wVGSoMFbZQCxFSDC");
  const std::vector<std::pair<EditorTarget, const char*>> targets = {
      {EditorTarget{EditorTarget::IdentityEditor{std::nullopt}}, "cvl::IdentityEditorView"},
      {EditorTarget{EditorTarget::InstallKey{key}}, "cvl::InstallKeyView"},
      {EditorTarget{EditorTarget::HardwareKey{HardwareKeySheet::importSecurityKey}}, "cvl::HardwareKeySheetView"},
      {EditorTarget{EditorTarget::ImportKey{}}, "cvl::KeyImportView"},
      {EditorTarget{EditorTarget::GenerateKey{}}, "cvl::KeyGenerateView"},
  };
  QWidget parent;
  for (const auto& [target, className] : targets) {
    const auto* factory = state.editorFactory(target);
    ASSERT_NE(factory, nullptr) << className;
    // The pointer deletes the dialog at the end of each round, while the parent is alive; a Qt
    // child leaves its parent's list when destroyed, so it is not deleted twice.
    std::unique_ptr<QDialog> dialog((*factory)(target, &parent));
    EXPECT_STREQ(dialog->metaObject()->className(), className);
  }
}

}  // namespace
}  // namespace cvl
