/*
 * Checks when the store of file browsers makes, shows, keeps and drops a browser. There is one
 * browser per host: opening the host again presents the same one, and closing it either removes it
 * or, if transfers are queued, keeps it unpresented. The connectors here either fail at once or
 * wait for the test's signal, and the test thread pumps the executor to let the results reach the
 * browsers.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLUI/tests/support/SFTPPumping.h"
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"

namespace cvl {
namespace {

using Phase = SFTPBrowserModel::Phase;

class SFTPBrowserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(executor); }
  // The store goes first, so that jobs left behind by its browsers are drained while the fixture
  // they may refer to still exists.
  void TearDown() override {
    store.reset();
    executor->drain();
  }

  // A browser whose connector fails after counting the call.
  SFTPBrowserStore::Maker failingMaker(const UUID& hostID) {
    return [this, hostID] {
      // The connector may outlive the test: it counts into a shared counter.
      auto browser = std::make_unique<SFTPBrowserModel>(
          UUID(), hostID, "host", [connects = connects](std::stop_token) -> SFTPConnection {
            ++*connects;
            throw SSHError::authenticationFailed();
          });
      // This callback changes the fixture itself, so it must not run after the fixture is gone,
      // unlike the connector with its shared counter.
      browser->onClose = [this] { ++closed; };
      return browser;
    };
  }

  void pumpUntil(const std::function<bool()>& condition) { testing::pumpUntil(*executor, condition); }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::unique_ptr<SFTPBrowserStore> store = std::make_unique<SFTPBrowserStore>();
  std::shared_ptr<std::atomic<int>> connects = std::make_shared<std::atomic<int>>(0);
  int closed = 0;
};

TEST_F(SFTPBrowserStoreTest, OpeningAHostTwicePresentsOneBrowserAndAFailedOneIsNotReconnected) {
  const UUID host;
  auto* browser = store->open(host, failingMaker(host));
  EXPECT_EQ(store->presentedID(), browser->id());
  EXPECT_EQ(browser->phase(), Phase::connecting());
  // The host already has a browser, so the same pointer comes back and the second maker adds
  // nothing.
  EXPECT_EQ(store->open(host, failingMaker(host)), browser);
  pumpUntil([&] { return browser->phase().failureMessage() != nullptr; });
  EXPECT_EQ(*connects, 1);
  // Taking the browser off the screen does not remove it. Opening the host again shows it with its
  // old failure, and the count is still 1 after the drain, so no new connection was queued either.
  store->setPresentedID(std::nullopt);
  EXPECT_EQ(store->open(host, failingMaker(host)), browser);
  EXPECT_EQ(store->presented(), browser);
  EXPECT_NE(browser->phase().failureMessage(), nullptr);
  executor->drain();
  EXPECT_EQ(*connects, 1);
  EXPECT_EQ(store->browsers().size(), 1u);
}

TEST_F(SFTPBrowserStoreTest, ClosingAnIdleBrowserRemovesItAndCallsOnCloseOnce) {
  const UUID host;
  auto* browser = store->open(host, failingMaker(host));
  pumpUntil([&] { return browser->phase().failureMessage() != nullptr; });
  // The store gives the browser up here, so the pointer must not be used afterwards; the checks
  // that follow ask the store instead.
  store->close(browser);
  EXPECT_EQ(store->presentedID(), std::nullopt);
  EXPECT_TRUE(store->browsers().empty());
  EXPECT_EQ(closed, 1);
  // An ID that belongs to no browser has to be tolerated.
  store->releaseIfIdle(UUID());
  // The next open makes a new browser.
  auto* again = store->open(host, failingMaker(host));
  EXPECT_EQ(store->browsers().size(), 1u);
  EXPECT_EQ(again->phase(), Phase::connecting());
}

TEST_F(SFTPBrowserStoreTest, ABrowserWithQueuedTransfersStaysInTheBackground) {
  const UUID host;
  auto* browser = store->open(host, failingMaker(host));
  pumpUntil([&] { return browser->phase().failureMessage() != nullptr; });
  // The connection has failed, so this download stays queued, and that is what keeps the browser
  // alive through the close below.
  browser->transfers().enqueueDownload("/remote/file", "/nonexistent/file", std::nullopt);
  store->close(browser);
  ASSERT_EQ(store->browsers().size(), 1u);
  EXPECT_EQ(store->presentedID(), std::nullopt);
  EXPECT_EQ(closed, 0);
  // Presented again, it keeps its state; stopping its transfers un-presented removes it.
  EXPECT_EQ(store->open(host, failingMaker(host)), browser);
  store->setPresentedID(std::nullopt);
  browser->transfers().stopAll();
  // With its transfers stopped and no client set, the browser counts as idle, and releaseIfIdle
  // removes it because it is not presented either.
  browser->transfers().client = nullptr;
  store->releaseIfIdle(browser->id());
  EXPECT_TRUE(store->browsers().empty());
  EXPECT_EQ(closed, 1);
}

TEST_F(SFTPBrowserStoreTest, ClosingWhileConnectingDropsTheConnectionThatStillArrives) {
  // The connector waits for this flag on another thread. The test thread sets it after the close,
  // so the connection is certain to arrive too late.
  std::atomic<bool> release = false;
  std::atomic<bool> sessionClosed = false;
  // A session that does nothing but report its closing. It writes through a plain pointer to a
  // local of the test, so the test must not return before close has run.
  struct CountingSession : SSHSession {
    std::atomic<bool>* closed;
    std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
      return nullptr;
    }
    SSHCommandResult execute(const std::string&) override { return {}; }
    void close() override { *closed = true; }
  };
  const UUID host;
  auto* browser = store->open(host, [&] {
    return std::make_unique<SFTPBrowserModel>(UUID(), host, "host", [&](std::stop_token) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      auto session = std::make_shared<CountingSession>();
      session->closed = &sessionClosed;
      return SFTPConnection{nullptr, session};
    });
  });
  store->close(browser);
  // The browser is gone at once, although its connector is still waiting.
  EXPECT_TRUE(store->browsers().empty());
  release = true;
  // No browser is left to take the connection, so its session has to be closed all the same.
  // Waiting for that also keeps the locals captured by reference alive long enough.
  pumpUntil([&] { return sessionClosed.load(); });
}

}  // namespace
}  // namespace cvl
