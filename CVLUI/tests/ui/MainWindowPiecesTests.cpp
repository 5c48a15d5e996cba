/*
 * Exercises separate pieces of the main window: the overlay for security key instructions and PIN
 * forms, the badges on stored keys, the identity strings of editor targets, and the licence page.
 * The overlay tests change a prompts object and read the effect back from child widgets looked up
 * by object name, so those names are part of the contract. Answers come back through a callback
 * that the fixture collects. The shared prompt bridge outlives a single test, so its cancelled
 * flag can carry over from one test to the next. The remaining tests build their values directly
 * and compare the resulting texts.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Credentials/KeyStorageBadges.h"
#include "CVLUI/Settings/AboutLicenses.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/App/EditorTarget.h"
#include "CVLUIModel/Text/ResourceBundle.h"

namespace cvl {
namespace {

// Members are destroyed in reverse order, so the content widget goes before the prompts object
// that the overlay was given. Keep `prompts` declared ahead of `content`.
class MainWindowSecurityKeyOverlay : public ::testing::Test, public testing::MainWindowFixture {
 protected:
  void SetUp() override {
    content.resize(500, 400);
    overlay = SecurityKeyPromptOverlay::attach(&content, prompts);
    content.show();
  }
  // Asks for a PIN and records the reply. Leaving out the count means no retry line at all, which
  // differs from a count of 0.
  void presentPIN(std::optional<int> retriesLeft = std::nullopt) {
    prompts.presentPIN("YubiKey", retriesLeft, [this](std::optional<SecretBytes> pin) { pins.push_back(std::move(pin)); });
  }

  SecurityKeyPrompts prompts;
  QWidget content;
  SecurityKeyPromptOverlay* overlay = nullptr;
  // One entry per reply, with nullopt for a declined form, so the size also counts how often the
  // callback ran.
  std::vector<std::optional<SecretBytes>> pins;
};

TEST_F(MainWindowSecurityKeyOverlay, NothingToShowLeavesTheContentUsable) {
  EXPECT_FALSE(overlay->isVisible());
  // The key name may be empty: the overlay still appears, and its name label exists with empty
  // text.
  prompts.setInstruction(SecurityKeyPrompts::Instruction{SecurityKeyPrompt::touchKey, ""});
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_NE(overlay->findChild<QLabel*>("instructionSymbol")->graphicsEffect(), nullptr) << "touch pulses";
  EXPECT_EQ(overlay->findChild<QLabel*>("keyName")->text(), "");
  prompts.setInstruction(std::nullopt);
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(MainWindowSecurityKeyOverlay, PINFormSendsOnceAndEscapeOnlyDeclines) {
  // Zero attempts is a real count and must not be taken for "no count": the label reads "Attempts
  // left: 0."
  presentPIN(0);
  ASSERT_NE(overlay->pinForm(), nullptr);
  EXPECT_EQ(overlay->findChild<QLabel*>("retriesLeft")->text(), "Wrong PIN. Attempts left: 0.");
  auto* field = overlay->pinForm()->pinField();
  EXPECT_FALSE(overlay->pinForm()->okButton()->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(pins.empty()) << "an empty PIN sends nothing";
  // The leading space is deliberate. All five characters must arrive, which shows that a PIN is
  // not trimmed.
  QTest::keyClicks(field, " 1234");
  // The pointer is kept because `pinForm()` no longer returns this form once it has been answered.
  // The second `submit()` has to reach the same form to show that it sends nothing more.
  auto* form = overlay->pinForm();
  form->submit();
  form->submit();
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0], SecretBytes(std::string_view(" 1234")));

  // The bridge is shared by the whole process and an earlier test may have left it cancelled, so
  // the later check compares with this value instead of with false.
  const bool cancelledBefore = SecurityKeyPrompts::Bridge::shared()->isCancelled();
  presentPIN();
  EXPECT_EQ(overlay->findChild<QLabel*>("retriesLeft"), nullptr);
  EXPECT_TRUE(overlay->pinForm()->pinField()->text().isEmpty()) << "each form starts empty";
  // Escape in the form is an answer, nullopt, and ends only the PIN request; the operation as a
  // whole is not cancelled.
  QTest::keyClick(overlay->pinForm()->pinField(), Qt::Key_Escape);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[1], std::nullopt);
  EXPECT_EQ(SecurityKeyPrompts::Bridge::shared()->isCancelled(), cancelledBefore);
  EXPECT_FALSE(overlay->isVisible());
}

TEST_F(MainWindowSecurityKeyOverlay, PINRequestReplacesTheInstructionUntilAnswered) {
  prompts.setInstruction(SecurityKeyPrompts::Instruction{SecurityKeyPrompt::insertKey, "Key B"});
  EXPECT_EQ(overlay->pinForm(), nullptr);
  presentPIN();
  EXPECT_NE(overlay->pinForm(), nullptr);
  // Replaces "Key B" while the form is in front, so "Key A" is what must show after the answer.
  prompts.setInstruction(SecurityKeyPrompts::Instruction{SecurityKeyPrompt::touchKey, "Key A"});
  EXPECT_NE(overlay->pinForm(), nullptr) << "an instruction waits behind the form";
  saveScreenshot(content, "security-key-pin");
  // Answering through the prompts object, without touching the form, has to take the form down as
  // well.
  prompts.answerPIN(std::nullopt);
  EXPECT_EQ(overlay->pinForm(), nullptr);
  EXPECT_EQ(overlay->findChild<QLabel*>("keyName")->text(), "Key A") << "the waiting instruction returns";
  prompts.setInstruction(SecurityKeyPrompts::Instruction{SecurityKeyPrompt::insertKey, "Key A"});
  EXPECT_EQ(overlay->findChild<QLabel*>("instructionSymbol")->graphicsEffect(), nullptr) << "only touch pulses";
  // With no form open, the same key goes to the overlay itself and sets the shared cancelled flag,
  // which stays set when the test ends.
  QTest::keyClick(overlay, Qt::Key_Escape);
  EXPECT_TRUE(SecurityKeyPrompts::Bridge::shared()->isCancelled()) << "Escape on the card cancels the operation";
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_EQ(SecurityKeyPromptOverlay::instructionText(SecurityKeyPrompt::working), "Talking to your security key…");
}

TEST(MainWindowKeyStorageBadges, BadgesFollowStorageVerificationAndDevice) {
  // Sets just the three fields that decide the badges and leaves the rest of the record at its
  // defaults.
  const auto key = [](std::string storage, bool verification, bool deviceOnly) {
    SSHKeyRecord record;
    record.storage = std::move(storage);
    record.userVerification = verification;
    record.thisDeviceOnly = deviceOnly;
    return KeyStorageBadges::badges(record);
  };
  using B = KeyStorageBadges::Badge;
  EXPECT_TRUE(key("software", false, false).empty());
  // Device-only shows although the flag passed is false: for this storage the badge follows from
  // the storage itself.
  EXPECT_EQ(key("secureEnclave", true, false),
            (std::vector<B>{{"TPM", "cpu"}, {"Password", "person.badge.key"}, {"Device-only", "iphone"}}));
  // User verification is labelled "PIN" for a security key but "Password" for the other storages,
  // with the same symbol.
  EXPECT_EQ(key("securityKey", true, true), (std::vector<B>{{"Security key", "key.horizontal"},
                                                            {"PIN", "person.badge.key"},
                                                            {"Device-only", "iphone"}}));
  EXPECT_EQ(key("software", true, false), (std::vector<B>{{"Password", "person.badge.key"}}));
  // An unknown storage name adds no badge of its own, while the device flag still adds its badge.
  EXPECT_EQ(key("enclave?", false, false), std::vector<B>{});
  EXPECT_EQ(key("enclave?", false, true), (std::vector<B>{{"Device-only", "iphone"}}));

  SSHKeyRecord record;
  record.storage = "securityKey";
  record.userVerification = true;
  KeyStorageBadges badges(record);
  badges.show();
  badges.resize(badges.sizeHint());
  EXPECT_TRUE(badges.showsText());
  // The height stays the same, so the width alone makes the row drop its texts.
  badges.resize(badges.minimumSizeHint().width(), badges.height());
  EXPECT_FALSE(badges.showsText()) << "a narrow row shows symbols only";
  // Without texts, the tooltip is what still says in words what a symbol means.
  for (auto* badge : badges.findChildren<QWidget*>("badge")) EXPECT_FALSE(badge->toolTip().isEmpty());
}

// The prefix names the case. Host and snippet editors add the identifier they carry, and a host,
// group or identity editor without one ends in "-new".
TEST(MainWindowEditorTarget, IdentityNamesTheCaseAndItsPayload) {
  const UUID id;
  Snippet snippet;
  SSHKeyRecord key;
  EXPECT_EQ(EditorTarget{EditorTarget::Host{}}.id(), "host-new");
  EXPECT_EQ(EditorTarget{EditorTarget::Host{id}}.id(), "host-" + id.uuidString());
  EXPECT_EQ(EditorTarget{EditorTarget::Group{}}.id(), "group-new");
  EXPECT_EQ(EditorTarget{EditorTarget::IdentityEditor{}}.id(), "identity-new");
  EXPECT_EQ(EditorTarget{EditorTarget::SnippetEditor{id}}.id(), "snippet-" + id.uuidString());
  // Running a snippet uses the snippet's own identifier, yet "run-" keeps it apart from editing
  // that snippet, which gives "snippet-".
  EXPECT_EQ(EditorTarget{EditorTarget::RunSnippetOnHosts{snippet}}.id(), "run-" + snippet.id.uuidString());
  EXPECT_EQ(EditorTarget{EditorTarget::InstallKey{key}}.id(), "install-key-" + key.id.uuidString());
  EXPECT_EQ(EditorTarget{EditorTarget::HardwareKey{HardwareKeySheet::importSecurityKey}}.id(),
            "hardware-key-importSecurityKey");
  EXPECT_EQ(EditorTarget{EditorTarget::ImportKey{}}.id(), "import-key");
  EXPECT_EQ(EditorTarget{EditorTarget::GenerateKey{}}.id(), "generate-key");
  EXPECT_EQ(EditorTarget{EditorTarget::ImportSSHConfig{}}.id(), "import-ssh-config");
  EXPECT_EQ(EditorTarget{EditorTarget::CloudAccounts{}}.id(), "cloud-accounts");
}

TEST(AboutLicenses, ComponentsCarryRunningVersionsAndMissingTextsSaySo) {
  const auto& components = ThirdPartyComponent::list();
  // A lower bound, so adding a component does not break the test; the position of the first entry
  // is fixed below.
  ASSERT_GE(components.size(), 12u);
  for (const auto& component : components) {
    EXPECT_FALSE(component.version.empty()) << component.name;
    EXPECT_FALSE(component.summary().empty()) << component.name;
  }
  EXPECT_EQ(components[0].name, "libssh2");
  // `rfind` with position 0 can match only at the start, so it tests a prefix: "1.11.1" gives 0,
  // while "2.1.11" gives npos.
  EXPECT_EQ(components[0].version.rfind("1.11", 0), 0u) << components[0].version;
  ThirdPartyComponent other;
  other.name = "other";
  EXPECT_EQ(other.summary(), "");
  EXPECT_EQ(readLicenseText({"/nonexistent/copyright"}), std::nullopt);
  TemporaryDirectory folder;
  // The file exists, but the bytes ff and fe cannot occur in UTF-8. The result is nullopt, as for
  // a missing file, and not garbled text.
  EXPECT_EQ(readLicenseText({folder.writeFile("copyright", "\xff\xfe not text").string()}), std::nullopt);

  AboutLicensesView about;
  about.resize(520, 900);
  about.show();
  EXPECT_NE(about.findChild<QLabel*>("sourceNotice"), nullptr) << "no source address in this build";
  testing::MainWindowFixture::saveScreenshot(about, "about");
  // A missing text still opens a page, which says so, instead of leaving the click without effect.
  about.openLicense("nothing", std::nullopt);
  ASSERT_NE(about.licensePage(), nullptr);
  EXPECT_EQ(about.licensePage()->text(), "The license text is missing from this build.");
  about.findChild<QPushButton*>("productLicense")->click();
  EXPECT_EQ(about.licensePage()->title(), "GPL-3.0");
  EXPECT_FALSE(Acknowledgement::list().front().note().empty());
  // An acknowledgement the code has no note for gives an empty string, not an error.
  EXPECT_EQ((Acknowledgement{"Other", "MIT", ""}).note(), "");
}

// The libraries linked in statically and the product's own licence are read from the UI
// bundle, whatever the system has installed.
TEST(AboutLicenses, LinkedInLibrariesAndTheProductShowTheirTextsFromTheBundle) {
  // Used as a path prefix below to tell the bundled texts from copies installed on the system.
  const auto bundle = bundleModule().path().string();
  for (const auto& [name, notice] : std::vector<std::pair<std::string, std::string>>{
           {"libssh2", "Redistributions in binary form must reproduce"},
           {"libvterm", "Permission is hereby granted, free of charge"}}) {
    const auto& components = ThirdPartyComponent::list();
    const auto component = std::find_if(components.begin(), components.end(),
                                        [&](const ThirdPartyComponent& entry) { return entry.name == name; });
    ASSERT_NE(component, components.end()) << name;
    // Stops here on an empty list, since `front()` on an empty list is undefined.
    ASSERT_FALSE(component->licenseFiles.empty()) << name;
    // The bundled file has to be the first candidate; a system path in front of it would fail the
    // prefix check.
    EXPECT_EQ(component->licenseFiles.front().rfind(bundle, 0), 0u) << component->licenseFiles.front();
    const auto text = component->licenseText();
    ASSERT_TRUE(text.has_value()) << name;
    // A phrase from the licence shows that the right text was read, not merely some file with
    // content.
    EXPECT_NE(text->find(notice), std::string::npos) << name;
  }
  const auto product = appLicenseText();
  ASSERT_TRUE(product.has_value());
  // The line break and the indentation are part of the match, so a rewrapped copy of the licence
  // would fail.
  EXPECT_NE(product->find("GNU GENERAL PUBLIC LICENSE\n                       Version 3"), std::string::npos);
}

}  // namespace
}  // namespace cvl
