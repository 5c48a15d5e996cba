/*
 * Builds the application services over an in-memory model and checks both ends of their life.
 * While they exist, the model has its assistant hook and the settings window has their sections;
 * once they are destroyed, the hooks on the model are empty again.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLUI/App/AppServices.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Commands/KeyboardShortcutsView.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Vault/VaultBackupSection.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

// Uses temporary session logs and an in-memory store for the assistant's settings, and turns wake
// observation off.
AppServices::Parts temporaryParts() {
  AppServices::Parts parts;
  parts.sessionLogs = SessionLogController::makeTemporary();
  parts.ai = std::make_unique<AICommandController>(std::make_shared<InMemoryStore>(),
                                                   AICommandController::defaultProviderFactory());
  parts.observeWake = false;
  return parts;
}

TEST(AppServicesTest, TheSettingsWindowCarriesEverySectionOfTheServices) {
  testing::MainWindowFixture fixture;
  // The assistant's section reads its key from the secret store.
  fixture.model = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), std::make_shared<InMemorySecretStore>(),
                                             nullptr, nullptr);
  // The model lives in the fixture, outside the inner scope, so its hooks can still be read after
  // the services are destroyed.
  auto& model = *fixture.model;
  {
    AppServices services(model, temporaryParts());
    EXPECT_TRUE(model.commandServices.askAI) << "the assistant command has its service";
    // Declared after the services, so the view is destroyed before them when the scope ends.
    SettingsView view(model);
    services.addSettingsSections(view);
    for (const char* type : {"cvl::SessionLogSettingsSection", "cvl::AISettingsSection", "cvl::VaultBackupSection",
                             "cvl::RemoteClipboardSettingsRows", "cvl::KeyboardShortcutsSection"}) {
      bool found = false;
      // inherits() compares class names from Qt's meta-objects, so the strings must include the
      // namespace, and renaming a section class means changing the list here.
      for (auto* child : view.findChildren<QWidget*>()) found = found || child->inherits(type);
      EXPECT_TRUE(found) << type;
    }
    view.resize(560, 900);
    view.show();
    QTest::qWait(20);
    testing::MainWindowFixture::saveScreenshot(view, "settings-window-with-services");
    view.findChild<KeyboardShortcutsSection*>()->link()->click();
    EXPECT_TRUE(qobject_cast<KeyboardShortcutsView*>(view.currentPage()));
  }
  EXPECT_FALSE(model.commandServices.askAI) << "the services take their hooks away";
  EXPECT_FALSE(model.services.registerRecording);
}

}  // namespace
}  // namespace cvl
