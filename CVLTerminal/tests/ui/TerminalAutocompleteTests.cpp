#include <gtest/gtest.h>

#include <QLabel>

#include "CVLTerminal/History/SuggestionRanker.h"
#include "CVLTerminal/History/TerminalAutocomplete.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalPreferences.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTerminal/tests/ui/SessionTestShells.h"

namespace cvl {
namespace {

using Source = CommandSuggestion::Source;

// A session on the mock shell, which echoes every key as a remote shell would.
class TerminalAutocompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    TerminalPreferences::current() = TerminalPreferences::defaults();
    session_ = std::make_unique<TerminalSession>("Host", TerminalTheme::clearDark(), false);
    CVLTerminalView::of(*session_);
    autocomplete().provider = [this](const std::string& typed) {
      ++providerCalls_;
      return SuggestionRanker::suggestions(typed, history_, {}, {}, Date(), 5);
    };
    autocomplete().onCommand = [this](const std::string& command) { recorded_.push_back(command); };
    session_->startRecording(tap_);
    session_->start(shell_);
    ASSERT_TRUE(outputArrived("$ "));
  }
  void TearDown() override {
    session_.reset();
    QCoreApplication::processEvents();
    TerminalPreferences::current() = TerminalPreferences::defaults();
    MainExecutor::install(nullptr);
  }

  TerminalAutocomplete& autocomplete() { return session_->autocomplete(); }
  CVLTerminalView& view() { return *CVLTerminalView::of(*session_); }
  // Output the session has taken in so far.
  bool outputArrived(const std::string& output) {
    expectedOutput_ += output;
    return spinUntil([&] { return tap_->recorded == expectedOutput_; });
  }
  // Types each character and waits for its echo, as a person at an echoing shell does.
  void type(const std::string& text) {
    for (char c : text) {
      view().sendText(std::string(1, c));
      ASSERT_TRUE(outputArrived(c == '\r' ? "\r\n" : std::string(1, c)));
    }
  }
  void show(const std::string& output) {
    shell_->feed(output);
    ASSERT_TRUE(outputArrived(output));
  }
  bool popupShows(const std::string& rest) {
    return spinUntil([&] {
      return view().suggestionPopup() && view().suggestionPopup()->restPart().toStdString() == rest;
    });
  }

  std::unique_ptr<TerminalSession> session_;
  std::shared_ptr<MockShell> shell_ = std::make_shared<MockShell>("$ ");
  std::vector<CommandHistoryEntry> history_ = {{"ls -la", 3, Date()}};
  std::vector<std::string> recorded_;
  int providerCalls_ = 0;
  std::shared_ptr<RecordingTap> tap_ =
      std::make_shared<RecordingTap>("tap", std::make_shared<std::vector<std::string>>());
  std::string expectedOutput_;
};

TEST_F(TerminalAutocompleteTest, AcceptingTypesTheRestAndTheEnteredCommandIsRecorded) {
  type("ls");
  ASSERT_TRUE(popupShows(" -la"));
  EXPECT_EQ(autocomplete().prefix(), "ls");
  EXPECT_TRUE(autocomplete().acceptFirst());
  ASSERT_TRUE(outputArrived(" -la"));
  EXPECT_EQ(shell_->writes().back(), bytesFromString(" -la"));
  EXPECT_TRUE(spinUntil([&] { return view().suggestionPopup() == nullptr; }));
  EXPECT_TRUE(autocomplete().suggestions().empty());
  EXPECT_FALSE(autocomplete().acceptFirst());
  type("\r");
  EXPECT_TRUE(spinUntil([&] { return recorded_ == std::vector<std::string>{"ls -la"}; }));
}

TEST_F(TerminalAutocompleteTest, PreferencesSwitchSuggestionsAndHistory) {
  TerminalPreferences::current().suggestionsEnabled = false;
  type("ls");
  EXPECT_TRUE(autocomplete().suggestions().empty());
  EXPECT_EQ(providerCalls_, 0);
  type("\r");
  EXPECT_EQ(recorded_, std::vector<std::string>{"ls"});

  TerminalPreferences::current().historyEnabled = false;
  type("pwd\r");
  EXPECT_EQ(recorded_, std::vector<std::string>{"ls"});
}

TEST_F(TerminalAutocompleteTest, FullScreenProgramsGetNoSuggestionsAndRecordNothing) {
  show("\x1b[?1049h");
  ASSERT_TRUE(view().isAlternateScreenActive());
  type("ls");
  EXPECT_TRUE(autocomplete().suggestions().empty());
  type("\r");
  EXPECT_TRUE(recorded_.empty());
}

TEST_F(TerminalAutocompleteTest, DismissedUntilTheNextKeystroke) {
  type("l");
  ASSERT_TRUE(popupShows("s -la"));
  autocomplete().dismiss();
  EXPECT_TRUE(autocomplete().isDismissed());
  EXPECT_EQ(view().suggestionPopup(), nullptr);
  show("background output");
  EXPECT_TRUE(autocomplete().suggestions().empty());
  type("s");
  EXPECT_TRUE(popupShows(" -la"));
}

TEST_F(TerminalAutocompleteTest, NothingAtAPasswordPrompt) {
  history_.push_back({"hunter2 --now", 1, Date()});
  show("\r\nPassword: ");
  ASSERT_TRUE(autocomplete().tracker().isAtSecretPrompt());
  type("hunter2");
  EXPECT_TRUE(autocomplete().suggestions().empty());
  type("\r");
  EXPECT_FALSE(autocomplete().tracker().isAtSecretPrompt());
  EXPECT_TRUE(recorded_.empty());
}

TEST_F(TerminalAutocompleteTest, SilentPromptWithBackgroundOutputRecordsNothing) {
  // Not a known secret prompt; a background job writes while the user types without echo.
  autocomplete().terminalOutput(bytesFromString("Vault key: "));
  autocomplete().userInput(bytesFromString("s3cr"));
  autocomplete().terminalOutput(bytesFromString("\r\n[2]+  Done   make\r\n"));
  autocomplete().userInput(bytesFromString("et\r"));
  autocomplete().terminalOutput(bytesFromString("\r\nunlocked\r\n"));
  EXPECT_TRUE(recorded_.empty());
}

TEST_F(TerminalAutocompleteTest, LateEchoIsRecordedWhenItArrives) {
  autocomplete().userInput(bytesFromString("uptime\r"));
  EXPECT_TRUE(recorded_.empty());
  autocomplete().terminalOutput(bytesFromString("uptime\r\n 10:00 up 1 day\r\n"));
  EXPECT_EQ(recorded_, std::vector<std::string>{"uptime"});
}

TEST_F(TerminalAutocompleteTest, AnEqualListIsNotShownAgain) {
  const std::vector<CommandSuggestion> list = {{"ls -la", Source::history, std::nullopt}};
  autocomplete().setSuggestions(list, "ls");
  ASSERT_TRUE(view().suggestionPopup());
  view().suggestionPopup()->label()->setText("untouched");
  autocomplete().setSuggestions(list, "ls");
  EXPECT_EQ(view().suggestionPopup()->label()->text(), "untouched");
  autocomplete().setSuggestions(list, "l");
  EXPECT_NE(view().suggestionPopup()->label()->text(), "untouched");
}

TEST_F(TerminalAutocompleteTest, AcceptingASuggestionThatNoLongerFitsTypesNothing) {
  autocomplete().setSuggestions({{"git status", Source::common, std::nullopt}}, "gi");
  autocomplete().accept("docker ps");
  autocomplete().accept("gi");
  QCoreApplication::processEvents();
  EXPECT_TRUE(shell_->writes().empty());
}

TEST_F(TerminalAutocompleteTest, EndingTheSessionClearsTheLineAndThePopup) {
  type("ls");
  ASSERT_TRUE(popupShows(" -la"));
  session_->end();
  EXPECT_EQ(view().suggestionPopup(), nullptr);
  EXPECT_EQ(autocomplete().tracker().currentLine(), "");
  EXPECT_EQ(autocomplete().prefix(), "");
}

}  // namespace
}  // namespace cvl
