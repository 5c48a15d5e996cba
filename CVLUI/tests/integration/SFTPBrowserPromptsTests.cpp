#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/SFTP/SFTPBrowserView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/OffscreenApplication.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Simple = SFTPBrowserModel::Phase::Simple;

// The main window over a real sshd whose host key is not yet trusted, for a host whose
// password is not stored.
class SFTPBrowserPromptsTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { OffscreenApplication::start(); }
  static void TearDownTestSuite() { OffscreenApplication::stop(); }

  void SetUp() override {
    CVL_REQUIRE_SSHD();
    QtMainExecutor::install();
    server = std::make_unique<SshdServer>();
    host = save(addHost("files", server->host(), server->username(), server->port()));
    model = std::make_unique<AppModel>(database, secrets, std::make_shared<LibSSH2Transport>(), nullptr);
    Library library;
    library.hosts = {host};
    model->setLibrary(library);
    root = std::make_unique<RootView>(*model);
    root->resize(1000, 700);
    root->show();
  }

  void TearDown() override {
    root.reset();
    model.reset();
    QCoreApplication::sendPostedEvents();
  }

  static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

  SFTPBrowserView* browserView() const { return root->findChild<SFTPBrowserView*>(); }
  QWidget* browserWindow() const { return browserView() ? browserView()->window() : nullptr; }

  // The question shown over the browser's window, once it is there.
  PromptSheet* sheetOverBrowser() const {
    for (auto* sheet : root->findChildren<PromptSheet*>()) {
      if (sheet->isVisible() && sheet->parentWidget() == browserWindow()) return sheet;
    }
    return nullptr;
  }

  std::unique_ptr<SshdServer> server;
  SSHHost host;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<RootView> root;
};

TEST_F(SFTPBrowserPromptsTest, TheBrowserAsksItsHostKeyAndPasswordQuestionsInItsOwnWindow) {
  root->openFiles(host.id);
  ASSERT_NE(browserView(), nullptr);
  EXPECT_NE(browserWindow()->findChild<SecurityKeyPromptOverlay*>(), nullptr);

  ASSERT_TRUE(waitFor([&] { return sheetOverBrowser() != nullptr; }));
  EXPECT_NE(qobject_cast<HostKeyPromptView*>(sheetOverBrowser()->content()), nullptr);
  EXPECT_EQ(root->promptSheet(), nullptr) << "the main window leaves the browser's questions alone";
  QTest::keyClick(sheetOverBrowser()->content(), Qt::Key_Return);

  // sshd asks for the password through PAM: a keyboard-interactive question.
  ASSERT_TRUE(waitFor([&] {
    auto* sheet = sheetOverBrowser();
    return sheet && qobject_cast<KeyboardInteractivePromptView*>(sheet->content());
  }));
  auto* answers = qobject_cast<KeyboardInteractivePromptView*>(sheetOverBrowser()->content());
  ASSERT_EQ(answers->fields().size(), 1u);
  QTest::keyClicks(answers->fields()[0], QString::fromStdString(server->password()));
  QTest::keyClick(answers->fields()[0], Qt::Key_Return);

  auto& browser = browserView()->browser();
  ASSERT_TRUE(waitFor([&] { return browser.phase().is(Simple::connected) && !browser.isLoading(); }))
      << (browser.phase().failureMessage() ? *browser.phase().failureMessage() : "");
  EXPECT_EQ(browser.path(), server->homeDirectory().string());
  EXPECT_TRUE(model->prompts().empty());
  EXPECT_EQ(root->promptSheet(), nullptr);
}

TEST_F(SFTPBrowserPromptsTest, ClosingTheBrowserWithAQuestionOpenWithdrawsIt) {
  root->openFiles(host.id);
  ASSERT_TRUE(waitFor([&] { return sheetOverBrowser() != nullptr; }));
  browserView()->closeAction()->trigger();
  EXPECT_TRUE(waitFor([&] { return model->prompts().empty() && root->findChildren<PromptSheet*>().isEmpty(); }));
  EXPECT_EQ(browserView(), nullptr);
}

}  // namespace
}  // namespace cvl
