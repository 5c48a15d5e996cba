#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>

#include "CVLUI/App/AppModel.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Lock/AppLock.h"
#include "CVLUI/Lock/LockScreen.h"
#include "CVLUI/Settings/PINSetupView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/tests/integration/AIFakeEndpoint.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

constexpr const char* kAssistantKey = "sk-ant-journey-0123456789";

class SettingsJourney : public Journey {
 protected:
  // The assistant talks to an endpoint of the test's own, which takes the journey's key only.
  void SetUp() override {
    endpoint = std::make_unique<aitest::AIFakeEndpoint>(false);
    endpoint->setHandler([](const aitest::AIFakeEndpoint::Request& request, std::size_t, httplib::Response& response) {
      const bool known = request.method == "GET" && request.path.starts_with("/v1/models/") &&
                         request.header("x-api-key") == kAssistantKey;
      response.status = known ? 200 : 401;
      response.set_content(known ? R"({"type":"model"})"
                                 : R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
                           "application/json");
    });
    ::setenv("CVL_AI_BASE_URL", endpoint->baseURL().c_str(), 1);
    Journey::SetUp();
  }
  void TearDown() override {
    Journey::TearDown();
    ::unsetenv("CVL_AI_BASE_URL");
    endpoint.reset();
  }

  // Answers the "App PIN" question of a confirmation, in whichever dialog asks it.
  void answerPINQuestion(const QString& pin) {
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      auto* modal = QApplication::activeModalWidget();
      if (!modal || qobject_cast<SettingsView*>(modal)) return false;
      for (auto* candidate : modal->findChildren<QLineEdit*>())
        if (candidate->isVisible() && candidate->echoMode() == QLineEdit::Password) field = candidate;
      return field != nullptr;
    })) << "no PIN was asked";
    type(field, pin);
    QTest::keyClick(field, Qt::Key_Return);
  }

  // Allows what the owner is asked to confirm, in the box that asks it.
  void answerOwnerConfirmation() {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }))
        << "the owner was not asked";
    ASSERT_NO_FATAL_FAILURE(clickButton(box, "Allow"));
  }

  std::unique_ptr<aitest::AIFakeEndpoint> endpoint;
};

TEST_F(SettingsJourney, EverySectionShowsAndTheAssistantsKeyIsSavedAndRemoved) {
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr) << "Settings did not open";
  // Every section scrolled into view in turn, as a user reading down the sheet.
  auto* scroll = settings->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QStringList titles;
  for (auto* group : scroll->widget()->findChildren<QGroupBox*>()) {
    if (group->title().isEmpty() || !group->isVisibleTo(scroll->widget())) continue;
    scroll->ensureWidgetVisible(group);
    idle(std::chrono::milliseconds(50));
    titles << group->title();
  }
  for (const QString& expected : {"Security", "Appearance", "Terminal", "Backup", "About"})
    EXPECT_TRUE(titles.contains(expected)) << expected.toStdString() << " is missing from "
                                           << titles.join(", ").toStdString();
  auto* assistant = waitForView<AISettingsSection>(settings);
  ASSERT_NE(assistant, nullptr) << "no assistant section";
  scroll->ensureWidgetVisible(assistant);
  EXPECT_FALSE(assistant->hasKey());

  ASSERT_NO_FATAL_FAILURE(click(assistant->toggle()));
  const auto consentShown = [&] { return assistant->consentAlert() && assistant->consentAlert()->isVisible(); };
  waitUntil([&] { return consentShown() || assistant->keyField()->isVisible(); }, Seconds(10));
  if (consentShown()) clickButton(assistant->consentAlert(), "Turn On");
  ASSERT_TRUE(waitUntil([&] { return assistant->keyField()->isVisible(); })) << "no key field to type into";
  ASSERT_NO_FATAL_FAILURE(type(assistant->keyField(), kAssistantKey));
  ASSERT_NO_FATAL_FAILURE(click(assistant->saveKeyButton()));
  ASSERT_TRUE(waitUntil([&] { return assistant->hasKey(); })) << model().lastError().value_or("");
  // Saving tests the key against the endpoint, and Test Key does so again.
  const auto keyWorks = [&] { return assistant->keyStatus()->text().contains("The key works."); };
  ASSERT_TRUE(waitUntil(keyWorks)) << assistant->keyStatus()->text().toStdString();
  const auto tests = endpoint->requests().size();
  ASSERT_NO_FATAL_FAILURE(clickButton(assistant, "Test Key"));
  ASSERT_TRUE(waitUntil([&] { return endpoint->requests().size() > tests && keyWorks() && !assistant->isWorking(); }))
      << assistant->keyStatus()->text().toStdString();

  // Shown again from the keyring by a new sheet.
  ASSERT_NO_FATAL_FAILURE(clickButton(settings, "Done"));
  ASSERT_TRUE(waitUntil([&] { return topWindow<SettingsView>() == nullptr; }));
  settings = openSettings();
  ASSERT_NE(settings, nullptr);
  assistant = waitForView<AISettingsSection>(settings);
  ASSERT_NE(assistant, nullptr);
  ASSERT_TRUE(waitUntil([&] { return assistant->hasKey(); })) << "the saved key was not found again";
  ASSERT_NO_FATAL_FAILURE(clickButton(assistant, "Remove"));
  EXPECT_TRUE(waitUntil([&] { return !assistant->hasKey(); })) << model().lastError().value_or("");
}

TEST_F(SettingsJourney, TheAppLockWithAPINLocksAndUnlocks) {
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr) << "Settings did not open";
  ASSERT_NO_FATAL_FAILURE(click(settings->setPINButton()));
  auto* setup = waitForWindow<PINSetupView>();
  ASSERT_NE(setup, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(setup->pinField(), "482916"));
  ASSERT_NO_FATAL_FAILURE(type(setup->confirmationField(), "482916"));
  ASSERT_NO_FATAL_FAILURE(click(setup->actionButton()));
  // No owner authentication here: the owner allows the first PIN in a box.
  if (!model().lock().canAuthenticate()) {
    ASSERT_NO_FATAL_FAILURE(answerOwnerConfirmation());
  }
  ASSERT_TRUE(waitUntil([&] { return model().settings().pinEnabled && topWindow<PINSetupView>() == nullptr; }))
      << setup->error().value_or("").toStdString();

  ASSERT_NO_FATAL_FAILURE(click(settings->requireUnlock()));
  if (!model().lock().canAuthenticate()) answerPINQuestion("482916");
  ASSERT_TRUE(waitUntil([&] { return model().settings().appLockEnabled; }))
      << model().lastError().value_or("");
  ASSERT_TRUE(waitUntil([&] { return settings->lockNowButton()->isVisible() && settings->lockNowButton()->isEnabled(); }));
  ASSERT_NO_FATAL_FAILURE(click(settings->lockNowButton()));

  auto* lockScreen = waitForView<LockScreen>(&window());
  ASSERT_NE(lockScreen, nullptr) << "the lock screen did not cover the window";
  ASSERT_TRUE(model().lock().isLocked());
  ASSERT_NO_FATAL_FAILURE(type(lockScreen->pinField(), "000000"));
  ASSERT_NO_FATAL_FAILURE(click(lockScreen->pinButton()));
  ASSERT_TRUE(waitUntil([&] { return !lockScreen->messageLabel()->text().isEmpty(); }));
  EXPECT_TRUE(model().lock().isLocked()) << "a wrong PIN unlocked";
  ASSERT_NO_FATAL_FAILURE(type(lockScreen->pinField(), "482916"));
  ASSERT_NO_FATAL_FAILURE(click(lockScreen->pinButton()));
  EXPECT_TRUE(waitUntil([&] { return !model().lock().isLocked(); })) << lockScreen->messageLabel()->text().toStdString();
}

}  // namespace
}  // namespace cvl::testing
