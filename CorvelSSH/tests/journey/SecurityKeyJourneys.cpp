#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QToolButton>

#include "CVLSSH/SecurityKey/HIDSecurityKeyConnector.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/SoftwareAuthenticator/SoftwareAuthenticator.h"
#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

constexpr const char* kPIN = "2468";

class SecurityKeyJourney : public ServerJourney {
 protected:
  void SetUp() override {
    ServerJourney::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SoftwareAuthenticator::Options options;
    options.pin = kPIN;
    authenticator = std::make_shared<SoftwareAuthenticator>(options);
    // The software key stands in for the USB one; everything above the device is the application's.
    auto connector = std::make_shared<HIDSecurityKeyConnector>();
    connector->discover = [key = authenticator]() -> std::shared_ptr<HIDReportDevice> {
      key->reopen();
      return key;
    };
    connector->waitLimit = 10;
    model().securityKeys.connector = connector;
  }
  // Answers the key's PIN form, which must show where the user can type: in the window that
  // takes input now, not behind a modal sheet.
  void answerPIN() {
    SecurityKeyPINForm* form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      form = nullptr;
      for (auto* window : QApplication::topLevelWidgets())
        for (auto* candidate : window->findChildren<SecurityKeyPINForm*>())
          if (candidate->isVisible()) form = candidate;
      return form != nullptr;
    })) << "the security key's PIN was never asked; the sheet shows "
        << (topWindow<PromptSheet>() && topWindow<PromptSheet>()->content()
                ? topWindow<PromptSheet>()->content()->metaObject()->className()
                : "nothing")
        << "\n" << server->log();
    auto* modal = QApplication::activeModalWidget();
    ASSERT_TRUE(modal == nullptr || modal == form->window())
        << "the PIN form shows in a " << form->window()->metaObject()->className() << " behind the modal "
        << modal->metaObject()->className();
    type(form->pinField(), kPIN);
    click(form->okButton());
  }

  std::shared_ptr<SoftwareAuthenticator> authenticator;
};

TEST_F(SecurityKeyJourney, AKeyEnrolledWithRequirePINSignsIn) {
  auto* keys = showKeys();
  ASSERT_NE(keys, nullptr);
  ASSERT_NO_FATAL_FAILURE(chooseFromMenu(keys->findChild<QToolButton*>("add"), "New Security Key…"));
  // The sheet closes itself once the key is stored.
  QPointer<HardwareKeySheetView> sheet = waitForWindow<HardwareKeySheetView>();
  ASSERT_NE(sheet, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(sheet->nameField(), "Journey Security Key"));
  if (!sheet->verificationToggle()->isChecked()) click(sheet->verificationToggle());
  ASSERT_TRUE(sheet->verificationToggle()->isChecked()) << "\"Require PIN\" did not tick";
  ASSERT_NO_FATAL_FAILURE(click(sheet->actionButton()));
  ASSERT_NO_FATAL_FAILURE(answerPIN());
  ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible() || sheet->error(); }, Seconds(60)));
  ASSERT_FALSE(sheet && sheet->error()) << sheet->error()->toStdString();
  std::string publicKey;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& key : model().library().keys)
      if (key.name == "Journey Security Key") publicKey = key.publicKey;
    return !publicKey.empty();
  })) << "the enrolled key is not in the library";
  {
    auto work = ownWork();
    server->addAuthorizedKey("verify-required " + publicKey);
  }

  ASSERT_NO_FATAL_FAILURE(addHost("Touch", *server, {}, [](HostEditorView& editor) {
    ASSERT_NO_FATAL_FAILURE(choose(editor.keyPicker(), "Journey Security Key"));
  }));
  auto session = openHost("Touch");
  ASSERT_NE(session, nullptr);
  auto* trust = waitForPrompt();
  ASSERT_NE(trust, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickButton(trust, "Trust and Connect"));
  ASSERT_NO_FATAL_FAILURE(answerPIN());
  EXPECT_TRUE(shellAnswers(*session)) << server->log();
}

}  // namespace
}  // namespace cvl::testing
