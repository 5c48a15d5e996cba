/*
 * Drives the security key prompts from both ends: the bridge that worker code calls, and the
 * main-thread object that holds the current instruction and PIN request. Work for the main thread
 * queues in a ManualExecutor, so prompts appear when a test runs that queue. A PIN request blocks
 * its worker until it is answered, replaced, cancelled or dismissed. Both ends are shared by the
 * whole process, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <future>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLUIModel/Connection/SecurityKeyPrompts.h"

namespace cvl {
namespace {

class SecurityKeyPromptsTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(executor); }
  // Ends any open request and clears the cancelled state, then runs what is still queued so that
  // it cannot reach the next test.
  void TearDown() override {
    prompts.dismiss();
    bridge.dismissPrompt();
    executor->drain();
  }

  // Asks for a PIN on a worker, as the FIDO2 code does, and lets the main thread present it.
  std::future<std::optional<SecretBytes>> askPIN(const std::string& keyName, std::optional<int> retriesLeft) {
    // Remembers the request already on show, so the loop below does not mistake it for the new
    // one.
    const auto before = prompts.pinRequest() ? std::optional<UUID>(prompts.pinRequest()->id) : std::nullopt;
    auto answer = std::async(
        std::launch::async, [this, keyName, retriesLeft] { return bridge.requestPIN(keyName, retriesLeft); });
    // The 50 milliseconds limit one wait, not the loop, which goes on until a request with a new
    // id is shown.
    while (!prompts.pinRequest() || prompts.pinRequest()->id == before)
      executor->waitAndRunOne(std::chrono::milliseconds(50));
    // A future from std::async waits for its worker when destroyed, so a test must end the request
    // before the future goes out of scope.
    return answer;
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  SecurityKeyPrompts& prompts = SecurityKeyPrompts::shared();
  SecurityKeyPrompts::Bridge& bridge = *SecurityKeyPrompts::Bridge::shared();
};

// A change of either the prompt or the key name counts as new: one signal for the repeated
// insertKey, then one for touchKey and one for "other", three in all.
TEST_F(SecurityKeyPromptsTest, RepeatedInstructionsNotifyOnce) {
  QSignalSpy changes(&prompts, &SecurityKeyPrompts::instructionChanged);
  bridge.showPrompt(SecurityKeyPrompt::insertKey, "yubi");
  bridge.showPrompt(SecurityKeyPrompt::insertKey, "yubi");
  executor->drain();
  EXPECT_EQ(changes.count(), 1);
  bridge.showPrompt(SecurityKeyPrompt::touchKey, "yubi");
  bridge.showPrompt(SecurityKeyPrompt::touchKey, "other");
  executor->drain();
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(prompts.instruction(), (SecurityKeyPrompts::Instruction{SecurityKeyPrompt::touchKey, "other"}));
}

// Showing a request clears the instruction, and a second request replaces the first, whose worker
// then gets no PIN.
TEST_F(SecurityKeyPromptsTest, PINRequestsAreAnsweredExactlyOnce) {
  bridge.showPrompt(SecurityKeyPrompt::working, "yubi");
  executor->drain();
  auto first = askPIN("yubi", std::nullopt);
  EXPECT_FALSE(prompts.instruction());
  const auto firstID = prompts.pinRequest()->id;
  auto second = askPIN("yubi", 2);
  EXPECT_EQ(first.get(), std::nullopt);
  ASSERT_TRUE(prompts.pinRequest());
  EXPECT_NE(prompts.pinRequest()->id, firstID);
  EXPECT_EQ(prompts.pinRequest()->retriesLeft, 2);

  // An instruction arriving during a request must not close it; it is kept and is still there once
  // the PIN is given.
  bridge.showPrompt(SecurityKeyPrompt::touchKey, "yubi");
  executor->drain();
  EXPECT_TRUE(prompts.pinRequest());
  prompts.answerPIN(SecretBytes(std::string_view("1234")));
  // The request is already gone, so this second answer has nothing to reach and the worker
  // receives "1234".
  prompts.answerPIN(SecretBytes(std::string_view("5678")));
  EXPECT_EQ(second.get(), SecretBytes(std::string_view("1234")));
  EXPECT_FALSE(prompts.pinRequest());
  EXPECT_EQ(prompts.instruction(), (SecurityKeyPrompts::Instruction{SecurityKeyPrompt::touchKey, "yubi"}));
}

// Cancelling frees the waiting worker but leaves the bridge cancelled, even while further prompts
// and requests are shown. The bridge's dismissPrompt clears that state at once, before the
// executor runs; after the drain the request and the instruction are gone too.
TEST_F(SecurityKeyPromptsTest, DismissAndCancel) {
  auto pending = askPIN("yubi", std::nullopt);
  prompts.cancel();
  EXPECT_EQ(pending.get(), std::nullopt);
  EXPECT_TRUE(bridge.isCancelled());
  bridge.showPrompt(SecurityKeyPrompt::insertKey, "yubi");
  auto again = askPIN("yubi", std::nullopt);
  EXPECT_TRUE(bridge.isCancelled());
  bridge.dismissPrompt();
  EXPECT_FALSE(bridge.isCancelled());
  executor->drain();
  EXPECT_EQ(again.get(), std::nullopt);
  EXPECT_FALSE(prompts.instruction());
  EXPECT_FALSE(prompts.pinRequest());
}

}  // namespace
}  // namespace cvl
