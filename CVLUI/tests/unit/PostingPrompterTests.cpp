/*
 * Checks that a question asked from a worker thread is handed to the main thread, and that the
 * worker gets back the answer given there. A stop, a cancel or an answer of the wrong type gives
 * that question's refusal instead. Each test asks through std::async and meanwhile plays the main
 * thread itself, pumping the executor until the sink has stored the request with its answer box.
 */
#include <gtest/gtest.h>

#include <future>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"

namespace cvl {
namespace {

class PostingPrompterTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(executor); }

  // Runs main-thread jobs until the sink has seen a question.
  void pumpUntilAsked() {
    while (questions.empty()) executor->waitAndRunOne(std::chrono::milliseconds(50));
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::vector<std::pair<PromptRequest, std::shared_ptr<AnswerBox<PromptResponse>>>> questions;
  PostingPrompter prompter{
      [this](const PromptRequest& request, const std::shared_ptr<AnswerBox<PromptResponse>>& box) {
        EXPECT_TRUE(isMainThread());
        questions.emplace_back(request, box);
      }};
};

TEST_F(PostingPrompterTest, AnswersArriveFromTheMainThread) {
  const KeyboardInteractiveRequest request{"web", "root", {"Code:"}};
  // The call blocks until its box is settled, so it needs a thread other than the one that pumps.
  auto answer = std::async(std::launch::async, [&] { return prompter.keyboardInteractive(request, {}); });
  pumpUntilAsked();
  EXPECT_EQ(std::get<KeyboardInteractiveRequest>(questions[0].first), request);
  questions[0].second->resolve(
      std::optional<std::vector<SecretBytes>>({SecretBytes(std::string_view("42"))}));
  EXPECT_EQ(answer.get(), (std::optional<std::vector<SecretBytes>>({SecretBytes(std::string_view("42"))})));
}

TEST_F(PostingPrompterTest, StopCancelAndMismatchedAnswersGiveTheRefusal) {
  std::stop_source stop;
  auto hostKey = std::async(std::launch::async, [&] { return prompter.hostKey({}, stop.get_token()); });
  pumpUntilAsked();
  stop.request_stop();
  EXPECT_EQ(hostKey.get(), HostKeyUserChoice::cancel);
  // The question is settled; a late answer from the window changes nothing.
  EXPECT_FALSE(questions[0].second->resolve(HostKeyUserChoice::trust));

  // Emptied so that pumpUntilAsked waits for the next question and index 0 names that one.
  questions.clear();
  auto agent = std::async(std::launch::async, [&] { return prompter.agentUse({"web", "k", "server"}, {}); });
  pumpUntilAsked();
  questions[0].second->cancel();
  EXPECT_EQ(agent.get(), AgentUseChoice::deny);

  questions.clear();
  auto password = std::async(std::launch::async, [&] { return prompter.password({}, {}); });
  pumpUntilAsked();
  // A host key choice is the wrong alternative for a password question, so the caller gets
  // nullopt, as if the user had refused.
  questions[0].second->resolve(HostKeyUserChoice::trust);
  EXPECT_EQ(password.get(), std::nullopt);
  EXPECT_EQ(refusalResponse(KeyboardInteractiveRequest{}),
            PromptResponse(std::optional<std::vector<SecretBytes>>()));
}

}  // namespace
}  // namespace cvl
