#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class KeyGenerateViewTest : public ::testing::Test, protected CredentialsFixture {};

// ssh-keygen opens every generated key with its passphrase and derives the stored public line.
TEST_F(KeyGenerateViewTest, GeneratedKeysOpenWithSshKeygen) {
  const struct {
    int choice;
    SSHKeyType type;
    std::string passphrase;
  } cases[] = {{0, SSHKeyType::ed25519, "correct horse"}, {1, SSHKeyType::ecdsa, ""}, {3, SSHKeyType::rsa, "pw"}};
  std::size_t count = 0;
  for (const auto& made : cases) {
    KeyGenerateView view(*model);
    view.nameField()->setText("made");
    view.typePicker()->setCurrentIndex(made.choice);
    view.passphraseField()->setText(QString::fromStdString(made.passphrase));
    view.confirmationField()->setText(QString::fromStdString(made.passphrase));
    EXPECT_FALSE(view.generate());
    EXPECT_TRUE(view.passphraseField()->text().isEmpty());
    EXPECT_TRUE(view.confirmationField()->text().isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return !view.isGenerating(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(view.generated()) << view.error().value_or("").toStdString();
    const auto& key = *view.generated();
    EXPECT_EQ(key.keyType, made.type);
    EXPECT_EQ(key.hasPassphrase, !made.passphrase.empty());
    const auto file = folder.writeFile("generated" + std::to_string(++count),
                                       std::string(secrets->read(key.privateKeySecretRef)->text()));
    const auto derived = keygen({"-y", "-P", made.passphrase, "-f", file.string()});
    EXPECT_EQ(SSHPublicKey::parseLine(derived.standardOutput).blob, SSHPublicKey::parseLine(key.publicKey).blob);
  }
  EXPECT_TRUE(waitForKeys(3));
}

TEST_F(KeyGenerateViewTest, MismatchedPassphrasesAndAMissingNameStopBeforeGenerating) {
  KeyGenerateView view(*model);
  EXPECT_FALSE(view.generate());
  EXPECT_EQ(view.error(), "Enter a name.");
  view.nameField()->setText("k");
  view.passphraseField()->setText("one");
  view.confirmationField()->setText("two");
  EXPECT_FALSE(view.generate());
  EXPECT_EQ(view.error(), "The passphrases do not match.");
  EXPECT_FALSE(view.isGenerating());
  EXPECT_TRUE(view.passphraseField()->text().isEmpty());
  EXPECT_EQ(secrets->count(), 0u);
}

}  // namespace
}  // namespace cvl
