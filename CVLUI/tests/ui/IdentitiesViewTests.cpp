/*
 * Checks the identity editor and the list of identities against the database and the secret store.
 * An editor is built for a new identity or for a stored one, its fields are set, and the save is
 * awaited through its callback. The record holds only a reference to the password, so the tests
 * follow that reference into the secret store to read the text.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "CVLUI/Credentials/IdentitiesView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"
#include "CVLUI/tests/support/WaitForDone.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class IdentitiesViewTest : public ::testing::Test, protected CredentialsFixture {};

TEST_F(IdentitiesViewTest, ANewIdentityIsStoredWithItsPasswordAndKeyAndListed) {
  IdentitiesView list(*model, state);
  const auto key = addKey("laptop", "", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAWnUTUMhWoyMLmotUKBUAOvB3E4wVGSoMFbZQCxFSDC");
  // The key must have reached the model before the editor is built, because the key is chosen by
  // name from its picker below.
  ASSERT_TRUE(waitForKeys(1));
  IdentityEditorView editor(*model, std::nullopt);
  EXPECT_FALSE(testing::waitForDone([&](auto done) { editor.save(std::move(done)); }));
  EXPECT_EQ(editor.error(), "Enter a name.");
  // The spaces around the name are trimmed by the save, which stores "ops".
  editor.nameField()->setText("  ops  ");
  editor.usernameField()->setText("deploy");
  editor.passwordField()->setText("hunter2");
  editor.keyPicker()->setCurrentIndex(editor.keyPicker()->findText("laptop"));
  ASSERT_TRUE(testing::waitForDone([&](auto done) { editor.save(std::move(done)); }));
  // A successful save also clears the typed password from the form.
  EXPECT_TRUE(editor.passwordField()->text().isEmpty());
  const auto stored = database.fetchRecords<Identity>();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "ops");
  EXPECT_EQ(stored[0].username, "deploy");
  EXPECT_EQ(stored[0].keyID, key.id);
  EXPECT_EQ(secrets->read(*stored[0].passwordSecretRef)->text(), "hunter2");
  // The list was built before the identity existed and updates on its own, so the row is waited
  // for.
  ASSERT_TRUE(pumpUntil([&] { return list.findChildren<QWidget*>("identityRow").size() == 1; }));
  EXPECT_EQ(list.findChild<QLabel*>("detail")->text(), "deploy  ·  laptop  ·  Password");
  list.resize(480, 240);
  list.show();
  settle();
  saveScreenshot(list, "identities-list");
}

TEST_F(IdentitiesViewTest, AnEditKeepsThePasswordWhenLeftEmptyAndReplacesItWhenTyped) {
  auto identity = addIdentity("ops", "deploy");
  identity.passwordSecretRef = storeSecret("old");
  identity = save(identity);
  {
    IdentityEditorView editor(*model, identity);
    EXPECT_EQ(editor.nameField()->text(), "ops");
    // The placeholder only says that a password exists; its text is not put into the field.
    EXPECT_EQ(editor.passwordField()->placeholderText(), "Stored");
    editor.usernameField()->setText("root");
    ASSERT_TRUE(testing::waitForDone([&](auto done) { editor.save(std::move(done)); }));
  }
  auto stored = *database.fetchRecord<Identity>(identity.id);
  EXPECT_EQ(stored.username, "root");
  // The password field was left empty, so the save keeps the same reference while changing the
  // user name.
  EXPECT_EQ(stored.passwordSecretRef, identity.passwordSecretRef);
  IdentityEditorView editor(*model, stored);
  editor.passwordField()->setText("new");
  ASSERT_TRUE(testing::waitForDone([&](auto done) { editor.save(std::move(done)); }));
  stored = *database.fetchRecord<Identity>(identity.id);
  // A new password is stored under a new reference, and the secret behind the old one is removed.
  EXPECT_NE(stored.passwordSecretRef, identity.passwordSecretRef);
  EXPECT_EQ(secrets->read(*stored.passwordSecretRef)->text(), "new");
  EXPECT_EQ(secrets->read(*identity.passwordSecretRef), std::nullopt);

  // Deleted while its editor is open: saving must fail and not bring the identity back.
  remove(stored);
  EXPECT_FALSE(testing::waitForDone([&](auto done) { editor.save(std::move(done)); }));
  EXPECT_EQ(editor.error(), "This identity no longer exists.");
}

}  // namespace
}  // namespace cvl
