/*
 * Follows a session from connecting through connected to ended, with mock shells in place of real
 * ones. Output fed to a shell passes through the session's bridge into the terminal view and is
 * read back as recent text, while input and grid sizes travel the other way. The tests also cover
 * what ending clears or keeps, and the properties that notify their observers. Bridge traffic and
 * closing finish on later turns of the event loop, so such results are awaited by spinning, while
 * plain setters are checked at once.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <cmath>
#include <sstream>

#include "CVLTerminal/History/TerminalAutocomplete.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTerminal/tests/ui/SessionTestShells.h"

namespace cvl {
namespace {

using State = TerminalSession::State;

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    session_ = make();
  }
  // Events still queued by the session run before the executor they rely on is removed.
  void TearDown() override {
    session_.reset();
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  std::unique_ptr<TerminalSession> make(TerminalTheme theme = TerminalTheme::clearDark(),
                                        bool transparency = true) {
    // A session makes no view by itself; the call to of() below creates it, so tests may use the
    // terminal straight away.
    auto session = std::make_unique<TerminalSession>("Host", std::move(theme), transparency);
    // Shown, as a host shows it.
    CVLTerminalView::of(*session);
    return session;
  }
  // Output reaches the screen some event loop turns after it was fed, so a single look could come
  // too early.
  bool screenShows(TerminalSession& session, const std::string& text) {
    return spinUntil([&] { return session.recentOutputText().find(text) != std::string::npos; });
  }

  std::unique_ptr<TerminalSession> session_;
  std::shared_ptr<MockShell> shell_ = std::make_shared<MockShell>();
};

TEST_F(TerminalSessionTest, StartsConnectingWithDefaults) {
  EXPECT_EQ(session_->state(), State::connecting());
  EXPECT_EQ(session_->title(), "Host");
  EXPECT_TRUE(session_->isWindowActive());
  EXPECT_TRUE(session_->confirmsMultilinePaste());
  EXPECT_EQ(session_->relayTargetCount(), 0);
  EXPECT_FALSE(session_->zoomedFontSize());
  EXPECT_FALSE(session_->bridge());
  EXPECT_FALSE(session_->isRecordingOutput());
  // Compares with a second session made on the spot: ids differ even when everything else is
  // equal.
  EXPECT_NE(make()->id(), session_->id());
  EXPECT_EQ(TerminalSession("Alone", TerminalTheme::clearDark(), false).terminalView(), nullptr)
      << "a session makes no view of its own";
  EXPECT_EQ(CVLTerminalView::of(*session_)->size(), QSize(640, 384));
  EXPECT_EQ(CVLTerminalView::of(*session_)->delegate(), session_->delegateProxy());
  // The view holds the autocomplete weakly, so it has to be locked before the comparison.
  EXPECT_EQ(CVLTerminalView::of(*session_)->autocomplete.lock().get(), &session_->autocomplete());
}

TEST_F(TerminalSessionTest, OutputReachesTheViewInOrderAndInputTheShell) {
  QSignalSpy states(session_.get(), &TerminalSession::stateChanged);
  auto shell = std::make_shared<MockShell>("welcome\r\n");
  session_->start(shell);
  EXPECT_EQ(session_->state(), State::connected());
  // One change, from connecting to connected; output and input do not alter the state.
  EXPECT_EQ(states.count(), 1);
  for (int i = 0; i < 200; ++i) shell->feed("line " + std::to_string(i) + "\r\n");
  ASSERT_TRUE(screenShows(*session_, "line 199"));
  std::vector<std::string> lines;
  std::istringstream text(session_->recentOutputText());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // One welcome line and 200 numbered ones make 201. The assertion also keeps lines[i + 1] in
  // range, whose highest index is 200.
  ASSERT_GE(lines.size(), 201u);
  EXPECT_EQ(lines[0], "welcome");
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lines[i + 1], "line " + std::to_string(i));

  CVLTerminalView::of(*session_)->sendText("ls\r");
  ASSERT_TRUE(spinUntil([&] { return shell->writes().size() == 1; }));
  EXPECT_EQ(shell->writes()[0], bytesFromString("ls\r"));
  EXPECT_TRUE(screenShows(*session_, "line 199\nls"));
  const auto size = session_->terminalSize();
  // The shell learns the grid's size without the view having been resized, and the first size it
  // hears is the current one.
  ASSERT_FALSE(shell->resizes().empty());
  EXPECT_EQ(shell->resizes()[0], (MockShellSize{size.columns, size.rows}));
}

// The terminal with the keyboard focus has its output fed first while other terminals flood.
TEST_F(TerminalSessionTest, TheFocusedTerminalsBridgeIsPrioritised) {
  auto* view = CVLTerminalView::of(*session_);
  view->show();
  view->activateWindow();
  view->setFocus();
  ASSERT_TRUE(spinUntil([&] { return view->hasFocus(); }));
  // There was no bridge yet when the view took the focus, so start() has to look up the focus
  // itself; no later focus event would tell it.
  session_->start(std::make_shared<MockShell>("welcome\r\n"));
  ASSERT_TRUE(session_->bridge());
  EXPECT_TRUE(session_->bridge()->isPrioritized()) << "focused before the start";
  view->clearFocus();
  // Losing the focus is delivered within clearFocus(), so no spinning is needed here.
  EXPECT_FALSE(session_->bridge()->isPrioritized());
  view->setFocus();
  ASSERT_TRUE(spinUntil([&] { return view->hasFocus(); }));
  EXPECT_TRUE(session_->bridge()->isPrioritized());
  EXPECT_TRUE(screenShows(*session_, "welcome"));
}

TEST_F(TerminalSessionTest, AShellThatEndsEndsTheSessionOnce) {
  int ends = 0;
  session_->onEnd = [&](TerminalSession& ended) {
    EXPECT_EQ(&ended, session_.get());
    ++ends;
  };
  session_->start(shell_);
  // Once the first resize is through, so that only the end of the output can end the session.
  ASSERT_TRUE(spinUntil([&] { return !shell_->resizes().empty(); }));
  shell_->close();
  ASSERT_TRUE(spinUntil([&] { return session_->state().kind == State::Case::ended; }));
  EXPECT_EQ(session_->state(), State::ended());
  // A second end changes nothing: the state keeps its missing reason instead of taking "later".
  session_->end("later");
  EXPECT_EQ(session_->state(), State::ended());
  EXPECT_EQ(ends, 1);
  // The callback is dropped once it has run, which also releases whatever it captured.
  EXPECT_FALSE(session_->onEnd);
  EXPECT_FALSE(session_->bridge());
  // The bridge goes with the end, but the shell stays available to the session's owner.
  EXPECT_EQ(session_->shell(), shell_);
}

// A line that went by itself (an unplugged serial device) says why; the remote program's
// title goes with the shell it named.
TEST_F(TerminalSessionTest, AShellThatWentSaysWhyAndTheSessionTakesBackItsTitle) {
  struct GoneShell : MockShell {
    std::exception_ptr endError() const override {
      return std::make_exception_ptr(std::runtime_error("the device went away"));
    }
  };
  auto shell = std::make_shared<GoneShell>();
  session_->start(shell);
  // An OSC 2 sequence, with which a remote program sets the window title.
  shell->feed("\x1b]2;router#\x07");
  ASSERT_TRUE(spinUntil([&] { return session_->title() == "router#"; }));
  shell->close();
  ASSERT_TRUE(spinUntil([&] { return session_->state().kind == State::Case::ended; }));
  EXPECT_EQ(session_->state(), State::ended("the device went away"));
  // The title given at construction comes back, since the remote one described a shell that is
  // gone.
  EXPECT_EQ(session_->title(), "Host");
}

TEST_F(TerminalSessionTest, AFailedWriteEndsWithTheUsersSentence) {
  struct Case {
    bool withErrorText;
    std::string reason;
  };
  // The second row's text is not compared in full; without errorText the reason need only contain
  // "write refused".
  for (const auto& c :
       {Case{true, "Could not write to the server."}, Case{false, "channelFailed: write refused"}}) {
    auto session = make();
    if (c.withErrorText) {
      // An exception_ptr can be examined only by throwing it again, so the converter rethrows and
      // picks its sentence by type.
      session->errorText = [](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const SSHError&) {
          return std::string("Could not write to the server.");
        }
      };
    }
    session->start(std::make_shared<RefusingShell>());
    session->sendText("x");
    ASSERT_TRUE(spinUntil([&] { return session->state().kind == State::Case::ended; }));
    // Guards the dereference of the reason below.
    ASSERT_TRUE(session->state().reason);
    if (c.withErrorText) {
      EXPECT_EQ(session->state(), State::ended(c.reason));
    } else {
      EXPECT_NE(session->state().reason->find("write refused"), std::string::npos);
    }
  }
}

TEST_F(TerminalSessionTest, ShellsOfferedTooLateAreClosed) {
  auto ssh = std::make_shared<CountingSSHSession>();
  session_->start(shell_, ssh);
  auto second = std::make_shared<MockShell>();
  auto secondSSH = std::make_shared<CountingSSHSession>();
  session_->start(second, secondSSH);
  // The session takes over what it is offered even when it refuses it: both the shell and its SSH
  // session are closed, while the first pair keeps running.
  ASSERT_TRUE(spinUntil([&] { return second->isClosed() && secondSSH->closes == 1; }));
  EXPECT_EQ(session_->shell(), shell_);
  EXPECT_FALSE(shell_->isClosed());

  session_->close();
  // A count of exactly 1 shows that closing does not reach the SSH session twice.
  ASSERT_TRUE(spinUntil([&] { return shell_->isClosed() && ssh->closes == 1; }));
  EXPECT_FALSE(session_->sshSession());
  auto third = std::make_shared<MockShell>();
  // After the end a new shell cannot revive the session; it is closed and the state stays ended.
  session_->start(third);
  ASSERT_TRUE(spinUntil([&] { return third->isClosed(); }));
  EXPECT_EQ(session_->state(), State::ended());
}

TEST_F(TerminalSessionTest, EndingClearsWhatBelongsToTheRunningSession) {
  auto log = std::make_shared<std::vector<std::string>>();
  session_->start(shell_);
  session_->setLinkStatus(MoshLinkStatus::interrupted(12));
  session_->setPendingClipboardWrite(TerminalSession::PendingClipboardWrite("copied"));
  ASSERT_TRUE(session_->handlePasteRequest("a\nb"));
  session_->startRecording(std::make_shared<RecordingTap>("tap", log));
  // Leaves a half-typed line in the tracker, so that the empty line checked after the end means it
  // was cleared.
  session_->autocomplete().userInput(bytesFromString("partial"));
  session_->end("Closed by you.");
  EXPECT_EQ(session_->state(), State::ended("Closed by you."));
  EXPECT_FALSE(session_->pendingPaste());
  EXPECT_FALSE(session_->linkStatus());
  EXPECT_FALSE(session_->isRecordingOutput());
  EXPECT_FALSE(session_->outputTap());
  // Ending finishes the tap as stopRecording() would, and does so once.
  EXPECT_EQ(*log, std::vector<std::string>{"tap finished"});
  EXPECT_EQ(session_->autocomplete().tracker().currentLine(), "");
  EXPECT_EQ(session_->shell(), shell_);
  // Text waiting for the local clipboard needs no shell, so it outlives the end, unlike the
  // pending paste.
  ASSERT_TRUE(session_->pendingClipboardWrite());
  EXPECT_EQ(session_->pendingClipboardWrite()->text, "copied");
}

TEST_F(TerminalSessionTest, RecordingTapsSeeEveryChunkAndAreFinishedWhenReplaced) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto first = std::make_shared<RecordingTap>("first", log);
  auto second = std::make_shared<RecordingTap>("second", log);
  QSignalSpy recording(session_.get(), &TerminalSession::isRecordingOutputChanged);
  session_->start(shell_);
  session_->startRecording(first);
  shell_->feed("one ");
  // Waits until the first chunk is through. Switching taps earlier could let "one " reach the
  // second tap.
  ASSERT_TRUE(screenShows(*session_, "one"));
  session_->startRecording(second);
  EXPECT_EQ(*log, std::vector<std::string>{"first finished"});
  shell_->feed("two");
  ASSERT_TRUE(screenShows(*session_, "one two"));
  session_->stopRecording();
  EXPECT_EQ(first->recorded, "one ");
  EXPECT_EQ(second->recorded, "two");
  EXPECT_EQ(*log, (std::vector<std::string>{"first finished", "second finished"}));
  // One change when recording starts and one when it stops; replacing a tap while recording does
  // not notify.
  EXPECT_EQ(recording.count(), 2);
}

TEST_F(TerminalSessionTest, PinchZoomIsClampedAndReset) {
  // Sizes are kept between 8 and 32 points: 40 becomes 32 and 5 becomes 8. NaN compares false with
  // every bound, so an ordinary clamp would let it through; here it gives 8. The last row leaves
  // 14.5 in place for the steps below.
  const std::pair<double, double> cases[] = {{40, 32}, {5, 8}, {std::nan(""), 8}, {14.5, 14.5}};
  for (const auto& [pinched, stored] : cases) {
    session_->setZoomedFontSize(pinched);
    EXPECT_EQ(session_->zoomedFontSize(), stored);
    EXPECT_EQ(CVLTerminalView::of(*session_)->terminalFont().pointSizeF(), stored);
  }
  QSignalSpy zoom(session_.get(), &TerminalSession::zoomedFontSizeChanged);
  // The view reports the size already stored, so nothing is announced.
  CVLTerminalView::of(*session_)->onZoom(14.5);
  EXPECT_EQ(zoom.count(), 0);
  // Clears the stored zoom instead of storing the theme's size, so the font follows the theme
  // again.
  session_->resetZoom();
  EXPECT_FALSE(session_->zoomedFontSize());
  EXPECT_EQ(CVLTerminalView::of(*session_)->terminalFont().pointSizeF(), session_->theme().fontSize());
}

TEST_F(TerminalSessionTest, RemoteTitlesAreCleanedAndCut) {
  const std::string longTitle(300, 'x');
  // The order matters: the second row expects the title left by the first. The limit is 256
  // characters as the user sees them: 300 x are cut to 256, while 255 y and an accented letter
  // made of two code points stay whole, because 255 + 1 = 256 although there are 257 code points.
  const std::pair<std::string, std::string> cases[] = {
      {"  build  ", "build"},
      {" \x01\x1f\t ", "build"},     // nothing left: unchanged
      {"\u202Eevil\u200B", "evil"},  // a right-to-left override and a zero-width space
      {longTitle, std::string(256, 'x')},
      {std::string(255, 'y') + "\u00e9\u0301", std::string(255, 'y') + "\u00e9\u0301"},
  };
  for (const auto& [remote, title] : cases) {
    session_->handleRemoteTitle(remote);
    EXPECT_EQ(session_->title(), title);
  }
  session_->start(shell_);
  shell_->feed("\x1b]2;remote\x07");
  EXPECT_TRUE(spinUntil([&] { return session_->title() == "remote"; }));
}

TEST_F(TerminalSessionTest, TranslucentOnlyWhileAllowedAndActive) {
  auto theme = TerminalTheme::clearDark();
  theme.setBackgroundOpacity(0.8);
  session_->setTheme(theme);
  auto* view = CVLTerminalView::of(*session_);
  EXPECT_TRUE(session_->wantsWindowTransparency());
  EXPECT_DOUBLE_EQ(view->backgroundOpacity(), 0.8);
  // Inactivity alone makes the view opaque. The theme still holds 0.8, which returns once the
  // window is active and transparency is allowed.
  session_->setIsWindowActive(false);
  EXPECT_FALSE(session_->wantsWindowTransparency());
  EXPECT_DOUBLE_EQ(view->backgroundOpacity(), 1.0);
  session_->setIsWindowActive(true);
  session_->setAllowsWindowTransparency(false);
  EXPECT_DOUBLE_EQ(view->backgroundOpacity(), 1.0);
  session_->setAllowsWindowTransparency(true);
  EXPECT_DOUBLE_EQ(view->backgroundOpacity(), 0.8);

  // An equal theme is applied again without telling anyone.
  QSignalSpy themes(session_.get(), &TerminalSession::themeChanged);
  // Changes the view behind the session's back, so that applying an equal theme has a visible
  // effect.
  view->setBackgroundOpacity(1.0);
  session_->setTheme(theme);
  EXPECT_DOUBLE_EQ(view->backgroundOpacity(), 0.8);
  EXPECT_EQ(themes.count(), 0);
  theme.setBackgroundOpacity(1);
  session_->setTheme(theme);
  EXPECT_EQ(themes.count(), 1);
  // The window is active and transparency allowed, but a fully opaque theme has no use for it.
  EXPECT_FALSE(session_->wantsWindowTransparency());
}

TEST_F(TerminalSessionTest, PublishedPropertiesNotifyOnlyOnChange) {
  QSignalSpy titles(session_.get(), &TerminalSession::titleChanged);
  QSignalSpy relays(session_.get(), &TerminalSession::relayTargetCountChanged);
  QSignalSpy links(session_.get(), &TerminalSession::linkStatusChanged);
  QSignalSpy clipboard(session_.get(), &TerminalSession::pendingClipboardWriteChanged);
  session_->setTitle("Host");
  session_->setTitle("Other");
  session_->setRelayTargetCount(0);
  session_->setRelayTargetCount(2);
  session_->setLinkStatus(MoshLinkStatus::connected());
  session_->setLinkStatus(MoshLinkStatus::connected());
  session_->setLinkStatus(MoshLinkStatus::interrupted(3));
  const TerminalSession::PendingClipboardWrite write("text");
  session_->setPendingClipboardWrite(write);
  session_->setPendingClipboardWrite(write);
  // Equal text in a new object still counts as a change, because each pending write is distinct;
  // the repeated object above does not.
  session_->setPendingClipboardWrite(TerminalSession::PendingClipboardWrite("text"));
  EXPECT_EQ(titles.count(), 1);
  EXPECT_EQ(relays.count(), 1);
  // The first connected status and the interruption notify; the repeated connected status does
  // not.
  EXPECT_EQ(links.count(), 2);
  EXPECT_EQ(clipboard.count(), 2);
}

TEST_F(TerminalSessionTest, TerminalSizeIsTheViewsGrid) {
  auto* view = CVLTerminalView::of(*session_);
  EXPECT_EQ(session_->terminalSize(), (TerminalBridge::Size{view->columns(), view->rows()}));
  view->show();
  const QSizeF cell = view->cellSize();
  // Room for two columns and one row. Rounding down may take off part of a cell, but the grid does
  // not go below that size.
  view->resize(static_cast<int>(2 * cell.width()), static_cast<int>(cell.height()));
  // Delivers events posted by the resize, so that the grid is up to date before it is read.
  QApplication::sendPostedEvents();
  EXPECT_EQ(session_->terminalSize(), (TerminalBridge::Size{2, 1})) << "the smallest grid";
  // A view squeezed below it by its layout keeps the grid.
  view->resize(1, 1);
  QApplication::sendPostedEvents();
  EXPECT_EQ(session_->terminalSize(), (TerminalBridge::Size{2, 1}));
}

TEST_F(TerminalSessionTest, GridChangesReachTheShell) {
  session_->start(shell_);
  auto* view = CVLTerminalView::of(*session_);
  view->show();
  view->resize(view->width() / 2, view->height() / 2);
  QApplication::sendPostedEvents();
  // Makes sure the grid really shrank, or the size reported at the start could satisfy the wait
  // below.
  ASSERT_LT(view->columns(), 80);
  const MockShellSize expected{view->columns(), view->rows()};
  EXPECT_TRUE(spinUntil([&] {
    const auto resizes = shell_->resizes();
    // Looks at the latest resize, since the size from the start, and perhaps others, came before
    // it.
    return !resizes.empty() && resizes.back() == expected;
  }));
}

TEST_F(TerminalSessionTest, DroppedSessionLeavesItsCallbacksHarmless) {
  auto* view = CVLTerminalView::of(*session_);
  QPointer<CVLTerminalView> watched(view);
  auto shell = std::make_shared<MockShell>();
  session_->start(shell);
  // Copied because the view, and its own callback with it, is destroyed together with the session.
  auto onPaste = view->onPasteRequest;
  session_.reset();
  EXPECT_FALSE(watched);
  // The copy outlives the session it was made for, so it has to notice that and decline the paste.
  EXPECT_FALSE(onPaste("a\nb"));
  // The test still holds the shell, so output may arrive after the session is gone and must find
  // no one to call.
  shell->feed("after");
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace cvl
