#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>

#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/Lock/LockScreen.h"
#include "CVLUI/Settings/DevicePasswordDialog.h"
#include "CVLUI/Settings/PINSetupView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/tests/integration/AIFakeEndpoint.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Lock/LocalDeviceAuthenticator.h"
#include "CVLUIModel/Lock/PAMAuthentication.h"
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

  // Gives the window the user works in the keyboard, as a window manager does once the sheets in
  // front of it close; the offscreen platform leaves no window active then.
  // Asked again while the window is not in front, as a user clicks it again: under load the
  // platform can take the first request before an earlier activation.
  void activate(QWidget* window) {
    ASSERT_TRUE(waitUntil([&] {
      if (window->isActiveWindow()) return true;
      window->activateWindow();
      return false;
    })) << "the window is not active; in front: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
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
  for (const char* expected : {"Security", "Appearance", "Terminal", "Backup", "About"})
    EXPECT_TRUE(titles.contains(QString(expected)))
        << expected << " is missing from " << titles.join(", ").toStdString();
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
  ASSERT_NO_FATAL_FAILURE(activate(settings));
  ASSERT_NO_FATAL_FAILURE(click(settings->lockNowButton()));

  // Settings stays in front of the window it blocks: its lock screen's PIN field takes the typing.
  auto* lockScreen = waitForView<LockScreen>(settings);
  ASSERT_NE(lockScreen, nullptr) << "the lock screen did not cover Settings";
  ASSERT_TRUE(model().lock().isLocked());
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == lockScreen->pinField(); }))
      << "the focus is on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  auto* behind = waitForView<LockScreen>(&window());
  ASSERT_NE(behind, nullptr) << "the lock screen did not cover the window";
  EXPECT_FALSE(behind->pinField()->isVisible()) << "a field behind Settings takes no typing";
  EXPECT_TRUE(behind->elsewhereLabel()->isVisible());
  const auto typeIntoTheFocus = [&](const QString& pin) {
    auto* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, lockScreen->pinField());
    QTest::keyClicks(focus, pin);
    QTest::keyClick(focus, Qt::Key_Return);
  };
  ASSERT_NO_FATAL_FAILURE(typeIntoTheFocus("000000"));
  ASSERT_TRUE(waitUntil([&] { return !lockScreen->messageLabel()->text().isEmpty(); }));
  EXPECT_TRUE(model().lock().isLocked()) << "a wrong PIN unlocked";
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == lockScreen->pinField(); }));
  ASSERT_NO_FATAL_FAILURE(typeIntoTheFocus("482916"));
  EXPECT_TRUE(waitUntil([&] { return !model().lock().isLocked(); })) << lockScreen->messageLabel()->text().toStdString();
}

TEST_F(SettingsJourney, LockedWithSettingsOpenTheLoginPasswordIsAskedInAWindowThatTakesTheTyping) {
  // The login password is asked as the application asks it; nobody here knows it, so the
  // question is only looked at and cancelled.
  auto local = std::dynamic_pointer_cast<LocalDeviceAuthenticator>(model().authenticator());
  ASSERT_NE(local, nullptr);
  local->askPassword = [window = &window()](const OwnerPasswordRequest& request, auto answer) {
    DevicePasswordDialog::askPassword(window, request, std::move(answer));
  };
  if (!model().lock().canAuthenticate()) GTEST_SKIP() << "PAM has no configuration here";
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr) << "Settings did not open";
  ASSERT_TRUE(model().changeSettings([](AppSettings& changed) { changed.appLockEnabled = true; }));
  ASSERT_NO_FATAL_FAILURE(activate(settings));
  model().lock().lockNow();
  // The main window asks by itself while the application is in front; else the user presses.
  if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
    auto* lockScreen = waitForView<LockScreen>(settings);
    ASSERT_NE(lockScreen, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(lockScreen->deviceButton()));
  }

  QDialog* question = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* candidate : visibleWindows())
      if (candidate->windowTitle() == "Authentication Required") question = qobject_cast<QDialog*>(candidate);
    return question != nullptr;
  })) << "the login password was not asked";
  EXPECT_EQ(LockCover::coverOf(question), nullptr) << "the question is covered";
  EXPECT_EQ(question->parentWidget(), settings) << "asked over the window in front";
  auto* field = question->findChild<QLineEdit*>();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }))
      << "the password field has no focus";
  EXPECT_EQ(
      question->findChild<QLabel*>("explanation")->text().toStdString(),
      "Enter this computer's login password for \"" + PAMAuthentication::currentUser() + "\" to allow this.");
  QTest::keyClick(field, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !model().lock().isAuthenticating(); }));
  EXPECT_TRUE(model().lock().isLocked());
  auto* lockScreen = waitForView<LockScreen>(settings);
  ASSERT_NE(lockScreen, nullptr);
  EXPECT_TRUE(lockScreen->deviceButton()->isVisible());
  EXPECT_TRUE(lockScreen->deviceButton()->isEnabled()) << "Cancel ends the attempt";
  EXPECT_FALSE(lockScreen->messageLabel()->isVisible()) << "the owner's own Cancel says nothing";
}

}  // namespace
}  // namespace cvl::testing
