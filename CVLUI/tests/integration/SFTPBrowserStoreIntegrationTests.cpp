#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUI/tests/support/SFTPPumping.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class SFTPBrowserStoreIntegrationTest : public ::testing::Test, protected LibraryFixture {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    MainExecutor::install(executor);
    server = std::make_unique<SshdServer>();
    host = addHost("files", server->host(), server->username(), server->port());
    host.passwordSecretRef = storeSecret(server->password());
    host = save(host);
    auto trust = std::make_shared<ScriptedPrompter>();
    trust->hostKeyAnswers = {HostKeyUserChoice::trust};
    ConnectFlow(transport, database, secrets, SecurityKeyClient{})
        .open(ConnectionPlanner(database, secrets).plan(host.id), trust)
        .session->close();
    model = std::make_unique<AppModel>(database, secrets, transport, nullptr);
    Library library;
    library.hosts = {host};
    model->setLibrary(library);
  }

  void TearDown() override {
    store.reset();
    executor->drain();
  }

  void pumpUntil(const std::function<bool()>& condition) { testing::pumpUntil(*executor, condition); }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<SSHTransport> transport = std::make_shared<LibSSH2Transport>();
  std::unique_ptr<SshdServer> server;
  SSHHost host;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<SFTPBrowserStore> store = std::make_unique<SFTPBrowserStore>();
  std::vector<UUID> withdrawn;
};

TEST_F(SFTPBrowserStoreIntegrationTest, OpensAStoredHostsFilesAsABackgroundJobUntilClosed) {
  SFTPBrowserPrompts prompts{[](const UUID&) { return std::make_shared<ScriptedPrompter>(); },
                             [&](const UUID& id) { withdrawn.push_back(id); }};
  auto* browser =
      store->open(host.id, [&] { return makeSFTPBrowser(*model, host.id, prompts, SecurityKeyClient{}); });
  EXPECT_EQ(browser->title(), "files");
  EXPECT_TRUE(model->backgroundJobIDs.contains(browser->id()));
  pumpUntil([&] {
    return browser->phase().is(SFTPBrowserModel::Phase::Simple::connected) && !browser->isLoading();
  });
  EXPECT_EQ(browser->path(), server->homeDirectory().string());
  const UUID id = browser->id();
  store->close(browser);
  EXPECT_TRUE(store->browsers().empty());
  EXPECT_FALSE(model->backgroundJobIDs.contains(id));
  EXPECT_EQ(withdrawn, std::vector<UUID>{id});
}

TEST_F(SFTPBrowserStoreIntegrationTest, AHostMissingFromTheLibraryFailsToConnect) {
  const UUID unknown;
  auto* browser =
      store->open(unknown, [&] { return makeSFTPBrowser(*model, unknown, {}, SecurityKeyClient{}); });
  EXPECT_EQ(browser->title(), "");
  pumpUntil([&] { return browser->phase().failureMessage() != nullptr; });
}

}  // namespace
}  // namespace cvl
