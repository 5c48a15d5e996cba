/*
 * Checks that copied secrets are marked, cleared after their lifetime and left alone once
 * something else is on the clipboard. ManualTime replaces both the clock and the timer, so a test
 * moves the time and then fires the timer by hand, and neither step implies the other. The first
 * fixture works on the application's clipboard directly. The X11 fixture reads and writes it
 * through xclip, and restarts the test program on a private X server when needed.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <filesystem>

#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLUIModel/Session/SecureClipboard.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;

// A clock the test moves and a timer it fires.
struct ManualTime {
  SecureClipboard::Instant now = SecureClipboard::Instant{} + 1000h;
  std::function<void()> pending;
  int scheduled = 0;

  std::function<SecureClipboard::Instant()> clock() {
    return [this] { return now; };
  }
  // Keeps a single action. The returned cancel function empties the slot whatever it holds, so an
  // old timer has to be cancelled before a new one is scheduled, or the new action would be lost.
  SecureClipboard::Scheduler scheduler() {
    return [this](std::chrono::milliseconds delay, std::function<void()> action) -> std::function<void()> {
      EXPECT_EQ(delay, SecureClipboard::secretLifetime);
      ++scheduled;
      pending = std::move(action);
      return [this] { pending = nullptr; };
    };
  }
  // Empties the slot before running the action, so that an action which schedules again is not
  // wiped out afterwards. Firing without an action does nothing.
  void fire() {
    auto action = std::move(pending);
    pending = nullptr;
    if (action) action();
  }
};

class SecureClipboardTest : public ::testing::Test {
 protected:
  // The clipboard belongs to the whole application, so text left by an earlier test would
  // otherwise still be there.
  void SetUp() override { QGuiApplication::clipboard()->clear(); }

  static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
  static bool concealed() {
    const auto* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(SystemPasteboard::concealedType);
  }

  ManualTime time;
  std::shared_ptr<SystemPasteboard> pasteboard = std::make_shared<SystemPasteboard>();
  SecureClipboard clipboard{pasteboard, time.clock(), time.scheduler()};
};

TEST_F(SecureClipboardTest, ASecretIsConcealedAndClearedOnceItsTimeHasCome) {
  clipboard.copy("hunter2", SecureClipboard::Kind::secret);
  EXPECT_EQ(clipboardText(), "hunter2");
  EXPECT_TRUE(concealed());
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(SystemPasteboard::concealedType), "secret");
  EXPECT_TRUE(clipboard.hasPending());
  // Exactly 60 seconds is already enough; the clearing does not need a moment more.
  time.now += 60s;
  time.fire();
  EXPECT_EQ(clipboardText(), "");
  EXPECT_FALSE(clipboard.hasPending());
}

TEST_F(SecureClipboardTest, PlainCopiesCarryNoHintAndCancelTheClearing) {
  // Each round starts from a fresh secret, so both kinds are seen to drop the record as well as
  // the timer.
  for (const auto kind : {SecureClipboard::Kind::publicData, SecureClipboard::Kind::remoteText}) {
    clipboard.copy("secret", SecureClipboard::Kind::secret);
    clipboard.copy("ssh-ed25519 AAAA", kind);
    EXPECT_FALSE(concealed());
    EXPECT_FALSE(clipboard.hasPending());
    EXPECT_FALSE(time.pending);
    EXPECT_EQ(clipboardText(), "ssh-ed25519 AAAA");
  }
}

TEST_F(SecureClipboardTest, AnotherWriteOrAnEarlyTimerNeverClears) {
  clipboard.copy("first", SecureClipboard::Kind::secret);
  // This write goes round SecureClipboard, which must notice at the deadline that the content is
  // no longer its own. It then forgets the record without touching the text.
  QGuiApplication::clipboard()->setText("the user's own text");
  time.now += 61s;
  time.fire();
  EXPECT_EQ(clipboardText(), "the user's own text");
  EXPECT_FALSE(clipboard.hasPending());

  // The timer fired while the monotonic clock says the time has not come: nothing happens and
  // nothing is rescheduled.
  clipboard.copy("second", SecureClipboard::Kind::secret);
  const int scheduled = time.scheduled;
  time.now += 30s;
  time.fire();
  EXPECT_EQ(clipboardText(), "second");
  EXPECT_TRUE(clipboard.hasPending());
  EXPECT_EQ(time.scheduled, scheduled);
  // clearPending() does not wait for the deadline: it clears after 30 seconds and returns true.
  // With no record left, the second call returns false.
  EXPECT_TRUE(clipboard.clearPending());
  EXPECT_EQ(clipboardText(), "");
  EXPECT_FALSE(clipboard.clearPending());
}

TEST_F(SecureClipboardTest, TheSecondSecretReplacesTheFirstRecord) {
  clipboard.copy("one", SecureClipboard::Kind::secret);
  time.now += 50s;
  clipboard.copy("two", SecureClipboard::Kind::secret);
  // 70 seconds have now passed since the first secret but only 20 since the second, so nothing may
  // be cleared yet. The next 40 seconds bring the second to 60.
  time.now += 20s;
  EXPECT_FALSE(clipboard.clearIfExpired());
  EXPECT_EQ(clipboardText(), "two");
  time.now += 40s;
  time.fire();
  EXPECT_EQ(clipboardText(), "");
}

TEST_F(SecureClipboardTest, TheStandardTimerRunsOnceUnlessCancelled) {
  const auto schedule = SecureClipboard::qtScheduler();
  int cancelledRuns = 0;
  int runs = 0;
  const auto cancel = schedule(10ms, [&] { ++cancelledRuns; });
  // The returned cancel function is dropped here, and the action must still run: only calling it
  // cancels.
  schedule(50ms, [&] { ++runs; });
  cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cancelledRuns, 0) << "its deadline came first, and it was cancelled";
}

TEST_F(SecureClipboardTest, ServerTextLosesEscapeAndC1Controls) {
  // The escape character and U+009B, written as the bytes C2 9B, are removed, while the visible
  // rest, the newline and the tab stay. The literal is split after \x9b because the digits of 201
  // would otherwise be read as part of the hex escape. Public data keeps its escape character.
  clipboard.copy(
      "ls\x1b[201~; rm -rf ~\xc2\x9b"
      "201~\n\tok",
      SecureClipboard::Kind::remoteText);
  EXPECT_EQ(clipboardText().toStdString(), "ls[201~; rm -rf ~201~\n\tok");
  clipboard.copy("key\x1b", SecureClipboard::Kind::publicData);
  EXPECT_EQ(clipboardText().toStdString(), "key\x1b");
}

// The desktop's clipboard seen by another X client. Runs itself again on a private Xvfb when the
// suite does not already run on X11.
class SecureClipboardX11 : public ::testing::Test {
 protected:
  // On X11 the test body runs right here. Otherwise the program runs itself with a filter for the
  // current test alone, the child does the work, and ranUnderXvfb tells the body in this process
  // to return. The server object has to live until the child has ended.
  void SetUp() override {
    if (QGuiApplication::platformName() == "xcb") return;
    if (!XvfbServer::available()) GTEST_SKIP() << missingPackage("xvfb", "Xvfb is not installed");
    if (runCommand({"sh", "-c", "command -v xclip"}).exitCode != 0)
      GTEST_SKIP() << missingPackage("xclip", "xclip is not installed");
    const XvfbServer server;
    ChildProcess::Options options;
    options.environment = {{"DISPLAY", server.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto result = runCommand({self, std::string("--gtest_filter=SecureClipboardX11.") + info->name()},
                                   {}, options, std::chrono::seconds(120));
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    // The exit code alone is not enough: a filter that matches nothing, or a skipped test, also
    // ends with 0.
    EXPECT_NE(result.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << result.standardOutput;
    ranUnderXvfb = true;
  }

  bool ranUnderXvfb = false;

  // Runs xclip while the event loop serves its requests; gives up on it after ten seconds.
  static std::string xclip(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start("xclip", arguments);
    // A null array means no input at all. Otherwise the channel is closed after writing, because
    // xclip reads until end of input.
    if (!input.isNull()) {
      process.write(input);
      process.closeWriteChannel();
    }
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning) {
      if (timer.elapsed() > 10000) {
        ADD_FAILURE() << "xclip " << arguments.join(' ').toStdString() << " did not finish";
        process.kill();
        process.waitForFinished();
        break;
      }
      // This process may own the selection that xclip asks for, and it can answer only while its
      // events are processed. A single long waitForFinished() would leave both sides waiting, so
      // the loop alternates between short turns.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process.waitForFinished(10);
    }
    return process.readAllStandardOutput().toStdString();
  }

  ManualTime time;
  SecureClipboard clipboard{std::make_shared<SystemPasteboard>(), time.clock(), time.scheduler()};
};

TEST_F(SecureClipboardX11, OtherClientsSeeTheHintOnSecretsOnly) {
  if (ranUnderXvfb) return;
  clipboard.copy("hunter2", SecureClipboard::Kind::secret);
  EXPECT_NE(xclip({"-o", "-selection", "clipboard", "-t", "TARGETS"}).find("x-kde-passwordManagerHint"),
            std::string::npos);
  EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"}), "secret");
  EXPECT_EQ(xclip({"-o", "-selection", "clipboard"}), "hunter2");
  time.now += 60s;
  time.fire();
  EXPECT_EQ(xclip({"-o", "-selection", "clipboard"}), "");

  clipboard.copy("ssh-ed25519 AAAA", SecureClipboard::Kind::publicData);
  EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "TARGETS"}).find("x-kde-passwordManagerHint"),
            std::string::npos);
}

TEST_F(SecureClipboardX11, AnotherClientsLaterWriteIsNeverCleared) {
  if (ranUnderXvfb) return;
  clipboard.copy("hunter2", SecureClipboard::Kind::secret);
  // The -loops option limits how many paste requests xclip answers before it exits, so the read at
  // the end has to fall within that number.
  xclip({"-i", "-selection", "clipboard", "-loops", "3"}, "theirs");
  // The loss of ownership arrives as an event, so the timer must not fire until Qt has seen it.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
  time.now += 60s;
  time.fire();
  EXPECT_FALSE(clipboard.hasPending());
  EXPECT_EQ(xclip({"-o", "-selection", "clipboard"}), "theirs");
}

}  // namespace
}  // namespace cvl
