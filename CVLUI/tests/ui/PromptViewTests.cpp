/*
 * Checks the questions a connection can put to the user: host keys, passwords, passphrases,
 * keyboard-interactive prompts and agent use. Each view receives a request and a callback; the
 * tests press keys or buttons, collect the answers and read the wording from the labels. A bare
 * view stays usable after it has answered, so one view can show several answers in a row. The last
 * two tests put views into a sheet that belongs to a prompt waiting in the model, where one answer
 * closes the sheet and ends the prompt.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

// Host and port are fixed, as the tests look only at the algorithm and the fingerprint of a
// trusted key.
KnownHost trusted(const std::string& algorithm, const std::string& fingerprint) {
  KnownHost host;
  host.host = "web";
  host.port = 22;
  host.algorithm = algorithm;
  host.fingerprint = fingerprint;
  return host;
}

// Two trusted keys with different algorithms make their order and labels visible, and the IPv6
// address shows whether brackets are added.
HostKeyPrompt changedKey() {
  return HostKeyPrompt{"fe80::1", 22, "ssh-ed25519", "SHA256:newnewnew",
                       HostKeyPrompt::Changed{{trusted("ssh-ed25519", "SHA256:old1"),
                                               trusted("ecdsa-sha2-nistp256", "SHA256:old2")}}};
}

HostKeyPrompt unknownKey() { return HostKeyPrompt{"web", 22, "ssh-ed25519", "SHA256:abc", HostKeyPrompt::Unknown{}}; }

// Searches through all levels of children and includes hidden labels, so it also works on a view
// that was never shown.
QStringList labelTexts(QWidget& view) {
  QStringList texts;
  for (auto* label : view.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Returns null when no button carries exactly this text, so a caller has to name a button the view
// really has.
QPushButton* button(QWidget& view, const QString& text) {
  for (auto* b : view.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

TEST(PromptViews, UnknownHostKeyAnswersTrustOnReturnAndCancelOnEscape) {
  std::vector<HostKeyUserChoice> choices;
  HostKeyPromptView view(unknownKey(), [&](HostKeyUserChoice c) { choices.push_back(c); });
  view.show();
  // Sent to the view and not to a button, so the keys must work wherever the focus is.
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(choices, (std::vector{HostKeyUserChoice::trust, HostKeyUserChoice::cancel}));
  EXPECT_TRUE(labelTexts(view).contains(
      "This is the first connection to web:22. Check that the fingerprint matches the server before trusting it."));
  EXPECT_TRUE(labelTexts(view).contains("Fingerprint (ssh-ed25519)"));
}

// Return means trust for an unknown key, but for a changed one it cancels like Escape. Replacing a
// trusted key takes a deliberate click.
TEST(PromptViews, ChangedHostKeyCancelsOnEscapeAndReturnAndReplacesOnlyByClick) {
  std::vector<HostKeyUserChoice> choices;
  HostKeyPromptView view(changedKey(), [&](HostKeyUserChoice c) { choices.push_back(c); });
  view.show();
  QTest::keyClick(&view, Qt::Key_Escape);
  QTest::keyClick(&view, Qt::Key_Return);
  button(view, "Replace Key and Connect")->click();
  EXPECT_EQ(choices,
            (std::vector{HostKeyUserChoice::cancel, HostKeyUserChoice::cancel, HostKeyUserChoice::replace}));

  // The new key first, then the trusted ones in list order; an IPv6 host in brackets.
  QStringList fingerprints;
  for (auto* label : view.findChildren<QLabel*>("fingerprint")) fingerprints << label->text();
  EXPECT_EQ(fingerprints, (QStringList{"SHA256:newnewnew", "SHA256:old1", "SHA256:old2"}));
  const auto texts = labelTexts(view);
  EXPECT_TRUE(texts.contains("Trusted key (ecdsa-sha2-nistp256)"));
  // Only the beginning of the sentence is compared, up to the point where the address appears in
  // brackets.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [](const QString& t) { return t.startsWith("The key of [fe80::1]:22 is different"); }));
}

TEST(PromptViews, PasswordAnswersOnlyWithASecretAndCancelsWithNothing) {
  // The first flag marks a failed earlier attempt, the second allows saving, and the list holds
  // the names of the keys the server refused.
  PasswordRequest request{PasswordRequest::Login{}, "web", "ann", "web.example", true, false, {"a", "b"}, {}, {}};
  std::vector<std::optional<PasswordAnswer>> answers;
  PasswordPromptView view(request, [&](std::optional<PasswordAnswer> a) { answers.push_back(std::move(a)); });
  view.show();
  EXPECT_FALSE(view.connectButton()->isEnabled());
  QTest::keyClick(view.secretField(), Qt::Key_Return);
  EXPECT_TRUE(answers.empty()) << "an empty field answers nothing";
  EXPECT_EQ(view.saveToggle(), nullptr) << "no toggle without canSave";
  // The spaces at both ends are part of the password and have to arrive unchanged, as the check on
  // " pw " below confirms.
  QTest::keyClicks(view.secretField(), " pw ");
  EXPECT_TRUE(view.connectButton()->isEnabled());
  QTest::keyClick(view.secretField(), Qt::Key_Return);
  // Escape after an answer still reports nullopt, which tells a cancelled question apart from an
  // empty password.
  QTest::keyClick(&view, Qt::Key_Escape);
  ASSERT_EQ(answers.size(), 2u);
  // Stops before the optional is dereferenced on the next line.
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->secret, SecretBytes(std::string_view(" pw ")));
  // Without a toggle there is nothing to tick, so the answer must not ask for saving.
  EXPECT_FALSE(answers[0]->save);
  EXPECT_EQ(answers[1], std::nullopt);

  const auto texts = labelTexts(view);
  EXPECT_TRUE(texts.contains("Enter the password for ann@web.example (web)."));
  EXPECT_TRUE(texts.contains("That did not work. Try again."));
  EXPECT_TRUE(texts.contains(
      "The server refused the key \u201Ca\u201D, \u201Cb\u201D for ann. Its public key is probably not in "
      "~/.ssh/authorized_keys on the server; you can add it with Install Public Key."));
}

// Before the password, the question says that the host's key stays on another computer.
TEST(PromptViews, APasswordAskedForAKeyOfAnotherComputerSaysWhereTheKeyIs) {
  // An unnamed key gets a sentence about "This host's key"; a named one is quoted by its name.
  const std::pair<std::string, QString> cases[] = {
      {"", "This host's key is a TPM or device-only key of another computer: it stays there and is not on "
           "this one."},
      {"tpm-key", "The key \u201Ctpm-key\u201D is a TPM or device-only key of another computer: it stays there "
                  "and is not on this one."},
  };
  for (const auto& [name, text] : cases) {
    PasswordRequest request{PasswordRequest::Login{}, "web", "ann", "web.example", false, true, {}, {}, {}};
    request.keysElsewhere = {KeyElsewhere{UUID(), name}};
    PasswordPromptView view(request, [](std::optional<PasswordAnswer>) {});
    EXPECT_TRUE(labelTexts(view).contains(text)) << labelTexts(view).join("\n").toStdString();
  }
}

TEST(PromptViews, PassphraseOffersSavingWhenAllowed) {
  // Swaps the login for a key passphrase, which changes the question and the placeholder but not
  // the wording of the save toggle.
  PasswordRequest request{PasswordRequest::KeyPassphrase{"id_ed25519"}, "web", "ann", "web", false, true, {}, {}, {}};
  std::optional<PasswordAnswer> answer;
  PasswordPromptView view(request, [&](std::optional<PasswordAnswer> a) { answer = std::move(a); });
  view.show();
  EXPECT_TRUE(labelTexts(view).contains("Enter the passphrase for the key \"id_ed25519\" to connect to web."));
  EXPECT_EQ(view.secretField()->placeholderText(), "Passphrase");
  ASSERT_NE(view.saveToggle(), nullptr);
  EXPECT_EQ(view.saveToggle()->text(), "Save password in the keyring");
  view.saveToggle()->setChecked(true);
  view.secretField()->setText("x");
  // `click()` does nothing on a disabled button, so an answer also shows that filling the field
  // enabled "Connect".
  button(view, "Connect")->click();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->save);
}

// A key met on a jump host names the host it leads to, changed or new; the chosen host's does not.
TEST(PromptViews, AJumpHostsKeyQuestionNamesTheHostItLeadsTo) {
  const QString route = "[fe80::1]:22 is the jump host \u201Cbastion\u201D on the way to \u201Cdb\u201D.";
  // Takes each prompt by value, so the loop can change it freely.
  for (auto prompt : {changedKey(), unknownKey()}) {
    // The unknown key comes with the host "web"; giving both prompts the same address lets one
    // expected sentence fit both.
    prompt.host = "fe80::1";
    // Without `via` the question is about the chosen host itself and must not mention a jump host.
    HostKeyPromptView direct(prompt, [](HostKeyUserChoice) {});
    EXPECT_FALSE(labelTexts(direct).join("\n").contains("jump host"));
    prompt.via = HostKeyPrompt::Via{"bastion", "db"};
    HostKeyPromptView jumped(prompt, [](HostKeyUserChoice) {});
    EXPECT_TRUE(labelTexts(jumped).contains(route)) << labelTexts(jumped).join("\n").toStdString();
  }
}

// A keyboard-interactive exchange mostly asks for a password: it is a sign-in, not a host check.
TEST(PromptViews, KeyboardInteractiveIsTitledAsASignIn) {
  KeyboardInteractivePromptView view({"web", "ann", {"Password: "}}, [](auto) {});
  const auto texts = labelTexts(view);
  EXPECT_TRUE(texts.contains("Sign In"));
  EXPECT_FALSE(texts.contains("Server Verification"));
}

TEST(PromptViews, KeyboardInteractiveReturnMovesOnThenAnswersAll) {
  // The first prompt has spaces around it, which the label drops: "  Password: " is shown as
  // "Password:".
  KeyboardInteractiveRequest request{"web", "ann", {"  Password: ", "Code:", "PIN:"}};
  std::vector<std::optional<std::vector<SecretBytes>>> answers;
  KeyboardInteractivePromptView view(request, [&](auto a) { answers.push_back(std::move(a)); });
  view.show();
  // Needed for the focus check below, because a field has focus only in the active window.
  QApplication::setActiveWindow(&view);
  EXPECT_EQ(view.findChildren<QLabel*>("promptText").front()->text(), "Password:");
  QTest::keyClicks(view.fields()[0], "one");
  // In a field that is not the last, Return moves on to the next one and answers nothing yet.
  QTest::keyClick(view.fields()[0], Qt::Key_Return);
  EXPECT_TRUE(view.fields()[1]->hasFocus());
  // Skips the second field, so that one stays empty on purpose.
  view.fields()[2]->setFocus();
  QTest::keyClick(view.fields()[2], Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Escape);
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0]);
  // One entry per prompt in the order asked, with empty ones for the fields left blank, so the
  // answers still line up with the prompts.
  EXPECT_EQ(*answers[0], (std::vector<SecretBytes>{SecretBytes(std::string_view("one")), SecretBytes(),
                                                   SecretBytes()}));
  EXPECT_EQ(answers[1], std::nullopt);
}

TEST(PromptViews, KeyboardInteractivePromptsShowHiddenCharactersAsEscapes) {
  // The prompts contain a character that reverses text direction, terminal control sequences and a
  // byte that is not valid UTF-8. The second literal is split because a hex escape takes in every
  // hex digit after it: without the gap, the C of "Code:" would become part of \x07.
  KeyboardInteractiveRequest request{
      "web", "ann", {"Pass\u202Edrow:", "\x1b[2J\x1b]0;owned\x07" "Code:", "PIN\xff:", "Token:"}};
  KeyboardInteractivePromptView view(request, [](auto) {});
  QStringList shown;
  for (auto* label : view.findChildren<QLabel*>("promptText")) shown << label->text();
  EXPECT_EQ(shown,
            (QStringList{"Pass\\u202Edrow:", "\\x1b[2J\\x1b]0;owned\\x07Code:", "PIN\\xff:", "Token:"}));
}

TEST(PromptViews, KeyboardInteractiveWithoutPromptsContinuesWithAnEmptyList) {
  std::optional<std::vector<SecretBytes>> answer;
  KeyboardInteractivePromptView view({"web", "ann", {}}, [&](auto a) { answer = std::move(a); });
  view.show();
  EXPECT_TRUE(labelTexts(view).contains("web asks ann for:"));
  button(view, "Continue")->click();
  // An empty list is a valid answer to a request without prompts. It differs from nullopt, which
  // would mean that the user cancelled.
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->empty());
}

TEST(PromptViews, AgentUseAnswersOnceOnReturnAndDeniesOnEscape) {
  std::vector<AgentUseChoice> choices;
  // The quotation marks inside the key's name are shown as they are, within the quotation marks of
  // the sentence.
  AgentUsePromptView view({"web", "work \"key\"", "ssh"}, [&](AgentUseChoice c) { choices.push_back(c); });
  view.show();
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Escape);
  button(view, "Allow for This Session")->click();
  EXPECT_EQ(choices, (std::vector{AgentUseChoice::allowOnce, AgentUseChoice::deny, AgentUseChoice::allowForSession}));
  EXPECT_TRUE(labelTexts(view).contains(
      "A program on web wants to sign in somewhere with your key \"work \"key\"\" through agent forwarding."));
}

// Adds the fixture's model and sessions, which a sheet needs because its prompt waits in the
// model.
class PromptViewSheet : public ::testing::Test, public testing::MainWindowFixture {};

TEST_F(PromptViewSheet, ClosingWithoutAnAnswerRefusesAndAnAnswerIsSentOnce) {
  const auto session = addSession("web");
  std::vector<PendingPrompt::Response> answers;
  // Queues a request and returns the newest pending prompt, which is the one just added. The
  // replies land in `answers`, which is declared outside the blocks and so outlives the sheets.
  const auto ask = [&](PendingPrompt::Request request) {
    model->ask(std::move(request), session->id(), [&](PendingPrompt::Response r) { answers.push_back(std::move(r)); });
    return model->prompts().back();
  };
  {
    PromptSheet sheet(*model, ask(PasswordRequest{PasswordRequest::Login{}, "web", "ann", "web", false, false, {}, {}, {}}));
    sheet.show();
    // Escape in the view answers with nullopt and also hides the sheet.
    QTest::keyClick(sheet.content(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
  }
  {
    // Shown but never answered. Leaving the block destroys the sheet, and that alone has to send
    // the refusal.
    PromptSheet sheet(*model, ask(AgentUseRequest{"web", "k", "ssh"}));
    sheet.show();
  }
  {
    PromptSheet sheet(*model, ask(unknownKey()));
    sheet.show();
    QTest::keyClick(sheet.content(), Qt::Key_Return);
    // Comes after Return has already trusted the key, so it must neither add an answer nor change
    // the one given.
    sheet.cancelIfPending();
  }
  // Three questions and three answers: each sheet replied exactly once.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(std::get<std::optional<PasswordAnswer>>(answers[0]), std::nullopt);
  EXPECT_EQ(std::get<AgentUseChoice>(answers[1]), AgentUseChoice::deny);
  EXPECT_EQ(std::get<HostKeyUserChoice>(answers[2]), HostKeyUserChoice::trust);
  // An answered prompt leaves the model's queue, whichever way it was answered.
  EXPECT_TRUE(model->prompts().empty());
}

TEST_F(PromptViewSheet, ChangedKeySheetCannotBeClosedByTheWindowAndEscapeCancels) {
  const auto session = addSession("web");
  std::vector<PendingPrompt::Response> answers;
  const auto ask = [&] {
    model->ask(changedKey(), session->id(), [&](PendingPrompt::Response r) { answers.push_back(std::move(r)); });
    return model->prompts().back();
  };
  {
    PromptSheet sheet(*model, ask());
    sheet.show();
    EXPECT_FALSE(sheet.isDismissible());
    // `close()` returns false when the widget refuses. The sheet then stays visible, nothing is
    // answered and the prompt keeps waiting.
    EXPECT_FALSE(sheet.close());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(model->prompts().size(), 1u);
    saveScreenshot(sheet, "prompt-changed-host-key");
    // Replacing is an explicit answer, so it goes through even though the window could not be
    // closed.
    sheet.findChild<QPushButton*>("replace")->click();
  }
  // Escape on the sheet itself and on the view inside it.
  for (const bool onView : {false, true}) {
    PromptSheet sheet(*model, ask());
    sheet.show();
    // The cast gives both arms of the conditional a common pointer type. Either target must lead
    // to the same cancel answer.
    QTest::keyClick(onView ? static_cast<QWidget*>(sheet.content()) : &sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(std::get<HostKeyUserChoice>(answers[0]), HostKeyUserChoice::replace);
  EXPECT_EQ(std::get<HostKeyUserChoice>(answers[1]), HostKeyUserChoice::cancel);
  EXPECT_EQ(std::get<HostKeyUserChoice>(answers[2]), HostKeyUserChoice::cancel);
  EXPECT_TRUE(model->prompts().empty());
}

}  // namespace
}  // namespace cvl
