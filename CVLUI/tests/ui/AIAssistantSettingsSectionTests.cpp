/*
 * Drives the AI settings section as a user would, over in-memory stores and a fake endpoint, and
 * checks the widgets together with the controller behind them. The fixture builds the controller
 * on the endpoint and the section on both models, and the rows below the toggle stay hidden until
 * the consent alert is accepted. Saving, testing and removing a key finish later than the click
 * that starts them, so those checks spin the event loop until the new state is reported.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/tests/ui/AIAssistantWorld.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Assistant/AppModelAI.h"
#include "CVLUIModel/Assistant/SpeechRecognizer.h"

namespace cvl {
namespace {

struct AIAssistantSettingsSection : ::testing::Test {
  AIAssistantSettingsSection() {
    // The members are already built when this body runs, so only the section is created with the
    // executor in place.
    QtMainExecutor::install();
    endpoint.setHandler(
        [](const aitest::AIFakeEndpoint::Request& request, std::size_t, httplib::Response& res) {
          // One exact key is accepted and any other gets a 401, so a key sent with the spaces or
          // newline it was typed with would fail its test.
          res.status = request.header("x-api-key") == "sk-good-key" ? 200 : 401;
          res.set_content("{}", "application/json");
        });
    section = std::make_unique<AISettingsSection>(ai);
    section->resize(560, 420);
    section->show();
  }
  ~AIAssistantSettingsSection() override {
    // The section goes while the objects it refers to still exist, and pending events are
    // delivered before the executor is taken away.
    section.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  // Call it with the toggle off, since a click while the assistant is on turns it off. A label
  // that matches no button clicks nothing and leaves the alert unanswered.
  void answerConsent(const QString& button) {
    section->toggle()->click();
    auto* alert = section->consentAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->text().toStdString().find("directly from this device to Anthropic Claude"),
              std::string::npos);
    EXPECT_EQ(alert->windowTitle(), "Send requests to Anthropic Claude?");
    for (auto* candidate : alert->buttons()) {
      if (candidate->text() == button) candidate->click();
    }
    QCoreApplication::processEvents();
  }

  // Declared before the controller, whose provider factory keeps a reference to the endpoint, so
  // the endpoint is destroyed after it.
  aitest::AIFakeEndpoint endpoint{false};
  AppModel model{AppDatabase::inMemoryDatabase(), std::make_shared<InMemorySecretStore>(), nullptr, nullptr};
  AICommandController controller{std::make_shared<InMemoryStore>(), aitest::endpointProviders(endpoint)};
  AppModelAI ai{model, controller};
  std::unique_ptr<AISettingsSection> section;
};

TEST_F(AIAssistantSettingsSection, TurnsOnOnlyAfterConsent) {
  EXPECT_EQ(section->title(), "AI Commands") << "titled in a frame, as the other sections are";
  EXPECT_FALSE(section->activeRows()->isVisible());
  answerConsent("Cancel");
  EXPECT_FALSE(controller.settings().isActive());
  // The click has already checked the box, so Cancel has to uncheck it again as well as leave the
  // setting alone.
  EXPECT_FALSE(section->toggle()->isChecked());
  answerConsent("Turn On");
  EXPECT_TRUE(controller.settings().isActive());
  EXPECT_TRUE(section->activeRows()->isVisible());
  EXPECT_EQ(section->modelPicker()->count(), 3);
  EXPECT_EQ(section->modelPicker()->currentText(), "Claude Opus 5.5");

  // An open prompt is set up first to show that turning the assistant off also clears it.
  controller.setPromptSessionID(UUID());
  section->toggle()->click();
  EXPECT_FALSE(controller.settings().isActive());
  EXPECT_EQ(controller.promptSessionID(), std::nullopt);
  answerConsent("Cancel");
  EXPECT_FALSE(controller.settings().isActive()) << "turning on again asks again";
}

TEST_F(AIAssistantSettingsSection, SavesTestsAndRemovesTheKey) {
  answerConsent("Turn On");
  section->keyField()->setText("   ");
  EXPECT_FALSE(section->saveKeyButton()->isEnabled());
  section->keyField()->setText(" sk-good-key\n");
  EXPECT_TRUE(section->saveKeyButton()->isEnabled());
  section->saveKeyButton()->click();
  EXPECT_TRUE(section->isWorking());
  EXPECT_FALSE(section->saveKeyButton()->isEnabled()) << "one save at a time";
  ASSERT_TRUE(spinUntil([&] { return !section->isWorking() && section->hasKey(); }));
  EXPECT_EQ(aitest::loadKey(ai), "sk-good-key");
  EXPECT_TRUE(section->keyField()->text().isEmpty());
  // Nothing is clicked for this: saving the key starts its test.
  ASSERT_TRUE(spinUntil([&] { return controller.keyTest() == AICommandController::KeyTestState::passed(); }));
  EXPECT_NE(section->keyStatus()->text().indexOf("The key works."), -1);
  EXPECT_TRUE(aitest::saveScreenshot(*section, "ai-settings-section.png"));

  section->modelPicker()->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it by hand.
  emit section->modelPicker()->activated(2);
  EXPECT_EQ(controller.settings().model, "claude-haiku-5-5");
  EXPECT_TRUE(section->keyStatus()->text().isEmpty()) << "a new model resets the test";

  section->removeKey();
  ASSERT_TRUE(spinUntil([&] { return !section->isWorking() && !section->hasKey(); }));
  EXPECT_EQ(aitest::loadKey(ai), std::nullopt);
  EXPECT_TRUE(section->keyField()->isVisible());
}

TEST_F(AIAssistantSettingsSection, ChoosesTheDictationLanguage) {
  answerConsent("Turn On");
  section->dictationPicker()->setCurrentIndex(1);
  emit section->dictationPicker()->activated(1);
  EXPECT_EQ(controller.settings().dictationLocale, "ro-RO");
  section->dictationPicker()->setCurrentIndex(0);
  emit section->dictationPicker()->activated(0);
  // The first entry stores no locale at all, not an empty one.
  EXPECT_EQ(controller.settings().dictationLocale, std::nullopt);
}

TEST_F(AIAssistantSettingsSection, TheLanguageListShowsWhichCanBeDictatedHere) {
  // The expected labels hold only on a machine that has the English model and lacks the Romanian
  // one.
  if (!SpeechModel::forLocale("en-US"))
    GTEST_SKIP() << missingPackage("pocketsphinx-en-us", "the US English model is not installed");
  if (SpeechModel::forLocale("ro-RO")) GTEST_SKIP() << "a Romanian speech model is installed";
  auto* picker = section->dictationPicker();
  // Entries are found by the locale kept as their data, so their order does not matter here.
  EXPECT_EQ(picker->itemText(picker->findData("en-US")), "English");
  EXPECT_EQ(picker->itemText(picker->findData("ro-RO")), "Romanian (no speech model installed)");
}

}  // namespace
}  // namespace cvl
