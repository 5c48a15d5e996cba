/*
 * Creates a key in a software TPM with owner verification on, installs it on a host and logs in
 * with it. The install comes before the session because it settles the trust in the host key; the
 * session then leads straight to the owner's confirmation, which has to be allowed before the
 * shell can answer.
 */
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"
#include "CorvelSSH/tests/journey/SoftwareTPM.h"

namespace cvl::testing {
namespace {

// The TPM is selected before ServerJourney sets up and released after it has torn down, so it
// outlasts everything the journey starts.
class TPMKeyJourney : public WithSoftwareTPM<ServerJourney> {
 protected:
  // The owner's confirmation box, answered with "Allow"; fails when none shows.
  void allowOwnerConfirmation(const QString& reason) {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // Matching by the exact text keeps another message box from being allowed by mistake.
      box = nullptr;
      for (auto* window : visibleWindows())
        if (auto* candidate = qobject_cast<QMessageBox*>(window); candidate && candidate->text() == reason)
          box = candidate;
      return box != nullptr;
    })) << "the owner was not asked \""
        << reason.toStdString() << "\"\n"
        << server->log();
    clickButton(box, "Allow");
  }
};

TEST_F(TPMKeyJourney, AKeyMadeInTheTPMLogsInToAHostAfterTheOwnerConfirms) {
  // The sheet asks the TPM first; Create is offered once it answered.
  QPointer<HardwareKeySheetView> sheet = openTPMKeySheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(sheet->nameField(), "Journey TPM Key"));
  sheet->verificationToggle()->setFocus();
  QTest::keyClick(sheet->verificationToggle(), Qt::Key_Space);
  ASSERT_TRUE(sheet->verificationToggle()->isChecked());
  ASSERT_NO_FATAL_FAILURE(clickButton(sheet, "Create"));
  // Success closes the sheet, which may also destroy it and null the QPointer; a refusal leaves it
  // open with an error. Waiting for either reports a refusal by its own text instead of a timeout.
  ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible() || sheet->error(); }));
  ASSERT_FALSE(sheet && sheet->error()) << sheet->error()->toStdString();
  // Points into the library's own list, so it is read before the next steps change the library.
  const SSHKeyRecord* key = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& candidate : model().library().keys)
      if (candidate.name == "Journey TPM Key") key = &candidate;
    return key != nullptr;
  })) << "the TPM key is not in the library";
  // A TPM key is recorded under this storage name.
  EXPECT_EQ(key->storage, "secureEnclave");
  EXPECT_TRUE(key->userVerification);

  ASSERT_NO_FATAL_FAILURE(addHost("TPM Host", *server));
  auto* keys = showKeys();
  ASSERT_NE(keys, nullptr);
  ASSERT_NO_FATAL_FAILURE(installKeyOnHost(keys, "Journey TPM Key", "TPM Host"));

  // The host key was trusted during the install.
  auto session = openHost("TPM Host");
  ASSERT_NE(session, nullptr);
  // The TPM signs once the owner allows it.
  ASSERT_NO_FATAL_FAILURE(allowOwnerConfirmation("Sign in with Journey TPM Key"));
  EXPECT_TRUE(shellAnswers(*session)) << server->log();
}

}  // namespace
}  // namespace cvl::testing
