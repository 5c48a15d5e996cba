/*
 * Sends input into a session by its different ways in and checks what becomes of it. For typed
 * keys, pastes and relayed input that means the bytes at the mock shell, the number of user inputs
 * reported and the inputs passed on for relaying. The fixture's callbacks collect the last two,
 * and connect() attaches the shell in tests that need one. Shell writes arrive later, so
 * writtenOnce() spins until the expected text is there. Remote clipboard writes and file drops are
 * checked through callbacks of their own.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CVLTerminal/History/TerminalAutocomplete.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTerminal/tests/ui/SessionTestShells.h"

namespace cvl {
namespace {

using Relayed = TerminalSession::RelayedInput;

class TerminalSessionInput : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    session_ = std::make_unique<TerminalSession>("Host", TerminalTheme::clearDark(), false);
    // Both callbacks capture the fixture, which is sound because TearDown destroys the session
    // before the fixture goes.
    session_->onUserInput = [this] { ++userInputs_; };
    session_->onRelayInput = [this](const Relayed& input) { relayed_.push_back(input); };
  }
  void TearDown() override {
    session_.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  // Kept out of SetUp so that tests can also look at a session that has no shell yet.
  void connect() { session_->start(shell_); }
  // Everything written to the shell so far, once `expected` has arrived.
  std::string writtenOnce(const std::string& expected) {
    // Joined afresh on each try, since the text may be spread over several writes. If it never
    // arrives, the caller gets whatever did, and a comparison fails showing it.
    std::string all;
    spinUntil([&] {
      all.clear();
      for (const auto& block : shell_->writes()) all += stringFromBytes(block);
      return all.find(expected) != std::string::npos;
    });
    return all;
  }

  std::unique_ptr<TerminalSession> session_;
  std::shared_ptr<MockShell> shell_ = std::make_shared<MockShell>();
  // Counts more than typing: the emulator's own replies raise it too, though they are not relayed.
  int userInputs_ = 0;
  std::vector<Relayed> relayed_;
};

// Without a shell each way in does nothing: no paste is held for later, and neither callback runs.
TEST_F(TerminalSessionInput, NothingReachesASessionWithoutAShell) {
  EXPECT_FALSE(session_->handlePasteRequest("a\nb"));
  EXPECT_FALSE(session_->pendingPaste());
  session_->insertText("text");
  session_->sendInput(Relayed::bytes(bytesFromString("x")));
  session_->sendInput(Relayed::paste("y"));
  session_->sendText("z");
  QCoreApplication::processEvents();
  EXPECT_FALSE(session_->handleFileDrop({}));
  EXPECT_EQ(userInputs_, 0);
  EXPECT_TRUE(relayed_.empty());
}

TEST_F(TerminalSessionInput, PasteConfirmationRules) {
  struct Case {
    int relayTargets;
    bool confirmsMultiline;
    std::string text;
    bool held;
    int lineCount;
  };
  // With relay targets any non-empty text is held, even one word. A final break does not start
  // another line: "ends with a break\n" counts 1, "two\nlines" counts 2. The count is not compared
  // in rows that are not held. U+009B is a control and is held, while a tab and the no-break space
  // U+00A0 pass. The literal "a\x03" "b" is split because \x03b would be read as one escape.
  const Case cases[] = {
      {0, true, "one line", false, 0},  {0, true, "ends with a break\n", true, 1},
      {0, true, "two\nlines", true, 2}, {0, false, "two\nlines", false, 0},
      {2, true, "word", true, 1},       {2, false, "word", true, 1},
      {2, true, "", false, 0},
      // Controls the paste leaves out are shown first, also on one line and without line confirmation.
      {0, true, "harmless words\x1atouch FILE\x0f", true, 1}, {0, false, "a\x03" "b", true, 1},
      {0, false, "caf\xc3\xa9\xc2\x9b", true, 1},           {0, false, "tab\tand\xc2\xa0space", false, 0},
  };
  connect();
  for (const auto& c : cases) {
    // Clears what the previous row left, or a row that expects nothing held would still find that
    // paste.
    session_->dismissPendingPaste();
    session_->setRelayTargetCount(c.relayTargets);
    session_->setConfirmsMultilinePaste(c.confirmsMultiline);
    EXPECT_EQ(session_->handlePasteRequest(c.text), c.held) << c.text;
    EXPECT_EQ(session_->pendingPaste().has_value(), c.held) << c.text;
    if (c.held) {
      EXPECT_EQ(session_->pendingPaste()->text, c.text);
      EXPECT_EQ(session_->pendingPaste()->lineCount, c.lineCount);
    }
  }
  EXPECT_TRUE(shell_->writes().empty());
}

TEST_F(TerminalSessionInput, ConfirmingAnOlderPasteLeavesTheNewerPending) {
  connect();
  ASSERT_TRUE(session_->handlePasteRequest("first\n"));
  const auto first = *session_->pendingPaste();
  ASSERT_TRUE(session_->handlePasteRequest("second\n"));
  const auto second = *session_->pendingPaste();
  EXPECT_NE(first.id, second.id);
  // The older paste is sent from the caller's copy. The pending one is cleared only when its id
  // matches, so the second stays.
  session_->confirmPendingPaste(first);
  EXPECT_EQ(session_->pendingPaste(), second);
  // The line break reaches the shell as a carriage return, while the relayed copy below keeps the
  // original \n.
  EXPECT_NE(writtenOnce("first").find("first\r"), std::string::npos);
  // The paste is relayed once, as a paste; its bytes coming back from the view are not.
  EXPECT_EQ(relayed_, std::vector<Relayed>{Relayed::paste("first\n")});
  EXPECT_EQ(userInputs_, 2);
  session_->confirmPendingPaste(second);
  EXPECT_FALSE(session_->pendingPaste());
}

TEST_F(TerminalSessionInput, ConfirmingAfterTheEndOnlyClearsThePaste) {
  connect();
  ASSERT_TRUE(session_->handlePasteRequest("a\nb"));
  const auto paste = *session_->pendingPaste();
  session_->end();
  // Ending has already dropped the pending paste, so this hands in a stale copy, which must be
  // neither relayed nor counted.
  session_->confirmPendingPaste(paste);
  EXPECT_FALSE(session_->pendingPaste());
  EXPECT_TRUE(relayed_.empty());
  EXPECT_EQ(userInputs_, 0);
}

TEST_F(TerminalSessionInput, TypedKeysAreRelayedButTheEmulatorsRepliesAreNot) {
  connect();
  CVLTerminalView::of(*session_)->sendText("k");
  // A cursor-position query: the emulator answers by itself.
  shell_->feed("\x1b[6n");
  // A cursor position report has the form ESC [ row ; column R, so its final letter shows that the
  // whole reply has arrived.
  const std::string written = writtenOnce("R");
  EXPECT_NE(written.find("\x1b["), std::string::npos);
  EXPECT_EQ(relayed_, std::vector<Relayed>{Relayed::bytes(bytesFromString("k"))});
  // One for the key and one for the emulator's reply.
  EXPECT_EQ(userInputs_, 2);
}

// Passing relayed input on again would let two sessions that relay to each other echo it without
// end. Raw bytes do not count as user input; a relayed paste counts once.
TEST_F(TerminalSessionInput, RelayedInputIsNeverRelayedAgain) {
  connect();
  session_->sendInput(Relayed::bytes(bytesFromString("raw\x03")));
  EXPECT_EQ(writtenOnce("raw"), "raw\x03");
  EXPECT_EQ(userInputs_, 0);
  session_->sendInput(Relayed::paste("pasted"));
  writtenOnce("pasted");
  EXPECT_TRUE(relayed_.empty());
  EXPECT_EQ(userInputs_, 1);
}

TEST_F(TerminalSessionInput, SendTextGoesStraightToTheShell) {
  connect();
  session_->sendText("uptime\r");
  EXPECT_EQ(writtenOnce("uptime"), "uptime\r");
  EXPECT_EQ(userInputs_, 0);
  EXPECT_TRUE(relayed_.empty());
  EXPECT_EQ(session_->autocomplete().tracker().currentLine(), "");
}

TEST_F(TerminalSessionInput, InsertTextUsesThePastePath) {
  connect();
  session_->insertText("ls -la");
  writtenOnce("ls -la");
  EXPECT_EQ(userInputs_, 1);
  EXPECT_TRUE(relayed_.empty());
  // The pasted text is followed by the line tracker as if typed, unlike text from sendText().
  EXPECT_EQ(session_->autocomplete().tracker().currentLine(), "ls -la");
}

TEST_F(TerminalSessionInput, RemoteClipboardWritesMustBePlainText) {
  std::vector<std::string> written;
  session_->onRemoteClipboardWrite = [&](TerminalSession& from, const std::string& text) {
    EXPECT_EQ(&from, session_.get());
    written.push_back(text);
  };
  const std::string limit(0x100000, 'a');
  // The limit is 0x100000 = 1048576 bytes: exactly that many are taken, one more is refused. The
  // text with a NUL needs its length given, or the string would end after "a". In "\xC3\x28" the
  // first byte announces a continuation byte that 0x28 is not, so it is not valid UTF-8.
  const std::pair<std::string, bool> cases[] = {
      {limit, true},       {limit + "a", false}, {std::string("a\0b", 3), false},
      {"\xC3\x28", false}, {"", false},          {"caf\xC3\xA9", true},
  };
  for (const auto& [content, taken] : cases) {
    written.clear();
    session_->handleRemoteClipboardWrite(bytesFromString(content));
    EXPECT_EQ(written.size(), taken ? 1u : 0u) << content.size();
  }
  session_->start(shell_);
  written.clear();
  // The same path from the remote end: an OSC 52 sequence whose Base64 payload decodes to "hello".
  shell_->feed("\x1b]52;c;aGVsbG8=\x07");
  EXPECT_TRUE(spinUntil([&] { return written == std::vector<std::string>{"hello"}; }));
  // Writing is one-way: a request to read the local clipboard gets nothing.
  EXPECT_EQ(session_->delegateProxy()->clipboardRead(), std::nullopt);
}

TEST_F(TerminalSessionInput, FileDropsNeedAConnectedSessionWithAReceiver) {
  std::vector<std::vector<TerminalDroppedItem>> drops;
  EXPECT_FALSE(session_->handleFileDrop({}));
  connect();
  EXPECT_FALSE(session_->handleFileDrop({}));
  session_->onFileDrop = [&](const std::vector<TerminalDroppedItem>& items) { drops.push_back(items); };
  // An empty list is still handed to the receiver; acceptance depends on the connection and the
  // callback, not on the items.
  EXPECT_TRUE(session_->handleFileDrop({}));
  EXPECT_EQ(drops.size(), 1u);
}

}  // namespace
}  // namespace cvl
