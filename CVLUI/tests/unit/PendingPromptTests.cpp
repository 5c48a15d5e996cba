/*
 * Checks that every question put to AppModel gets exactly one response, whether it is refused at
 * once, answered, or withdrawn. Each test passes a callback to ask, collects the responses in a
 * local list, and compares that list with the prompts still pending.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

class PendingPromptTest : public testing::Test {
 protected:
  // Members are built before SetUp, so the model already exists when the executor is installed,
  // and it still exists when TearDown takes the executor away.
  void SetUp() override { MainExecutor::install(executor); }
  void TearDown() override { MainExecutor::install(nullptr); }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  AppModel model{AppDatabase::inMemoryDatabase(), nullptr, nullptr, nullptr};
};

PasswordRequest loginRequest() {
  PasswordRequest request;
  request.purpose = PasswordRequest::Login{};
  request.hostLabel = "web";
  request.username = "ann";
  request.address = "web:22";
  return request;
}

TEST_F(PendingPromptTest, QuestionOfAnUnknownSessionIsRefusedAtOnce) {
  QSignalSpy changes(&model, &AppModel::promptsChanged);
  std::vector<PendingPrompt::Response> answers;
  // The random id matches neither a session nor a background job. The refusal arrives inside the
  // call as cancel, without the prompt ever being listed or announced.
  model.ask(HostKeyPrompt{"web", 22, "ssh-ed25519", "SHA256:x", HostKeyPrompt::Unknown{}}, UUID(),
            [&](PendingPrompt::Response r) { answers.push_back(std::move(r)); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(std::get<HostKeyUserChoice>(answers[0]), HostKeyUserChoice::cancel);
  EXPECT_TRUE(model.prompts().empty());
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(PendingPromptTest, BackgroundJobQuestionIsAnsweredOnceAndWithdrawnInOrder) {
  const UUID job, other;
  // Registering the ids is what lets these questions wait, since no session exists for them.
  model.backgroundJobIDs = {job, other};
  std::vector<std::string> resumed;
  // Logs the question's name with ":answer" or ":none", so the list shows both the order of the
  // callbacks and any second call.
  const auto record = [&](std::string name) {
    return [&resumed, name](PendingPrompt::Response r) {
      resumed.push_back(name + (std::get<std::optional<PasswordAnswer>>(r) ? ":answer" : ":none"));
    };
  };
  model.ask(loginRequest(), job, record("a"));
  model.ask(loginRequest(), other, record("x"));
  model.ask(loginRequest(), job, record("b"));
  model.ask(loginRequest(), job, record("c"));
  EXPECT_EQ(model.selectedSessionID(), std::nullopt);
  ASSERT_EQ(model.prompts().size(), 4u);

  // A copy is taken because answering removes the prompt from the model, and the second call below
  // needs it again.
  const PendingPrompt first = *model.prompt(job);
  model.answerPrompt(first, std::optional<PasswordAnswer>(PasswordAnswer{SecretBytes("pw"), false}));
  // The repeated answer must be ignored; otherwise "a:none" would appear in the list.
  model.answerPrompt(first, std::optional<PasswordAnswer>());
  // Refuses the job's remaining questions in the order they were asked, b before c, and leaves the
  // other job's alone.
  model.removePrompts(job);

  EXPECT_EQ(resumed, (std::vector<std::string>{"a:answer", "b:none", "c:none"}));
  ASSERT_EQ(model.prompts().size(), 1u);
  EXPECT_EQ(model.prompts()[0].sessionID, other);
  // The last question goes before `resumed` does: a model's end would refuse it too.
  model.removePrompts(other);
  EXPECT_EQ(resumed.back(), "x:none");
  EXPECT_TRUE(model.prompts().empty());
}

}  // namespace
}  // namespace cvl
