/*
 * Records mock terminal sessions through a SessionLogController and checks its writers, bookmarks,
 * change signals and errors. Log files are written and closed away from the direct calls, and
 * their reports come back through the main thread's event loop. Tests therefore spin the loop
 * before they look at such results, and TearDown waits for open parts before it destroys the
 * controller. Each test has its own temporary folder, so no log carries over.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <fstream>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"

namespace cvl {
namespace {

using Choice = SessionLogPreferences::HostChoice;

class SessionLogControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    controller_ = std::make_unique<SessionLogController>(SessionLogStore(folder_.path() / "logs"),
                                                         std::make_unique<SessionLogPreferences>(nullptr));
  }
  // The order matters: ending the sessions closes their logs, the registry empties, and
  // processEvents() delivers reports already posted. Only then do the controller and, last of all,
  // the executor go.
  void TearDown() override {
    for (auto& session : sessions_) session->end();
    sessions_.clear();
    // Let the writers' closing reports arrive before the controller goes.
    spinUntil([] { return SessionLogRegistry::activeIDs().empty(); });
    QCoreApplication::processEvents();
    controller_.reset();
    MainExecutor::install(nullptr);
  }

  // Returns a reference that stays valid when more sessions are added, since the vector holds
  // pointers and the sessions themselves do not move.
  TerminalSession& connected(const std::string& title = "shell") {
    auto session = std::make_unique<TerminalSession>(title, TerminalTheme::clearDark(), false);
    auto shell = std::make_shared<MockShell>();
    shells_.push_back(shell);
    session->start(shell);
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }

  // Waits until the closing report of every part has reached the controller.
  void waitForCloses() {
    ASSERT_TRUE(spinUntil([] { return SessionLogRegistry::activeIDs().empty(); }));
    QCoreApplication::processEvents();
  }

  TemporaryDirectory folder_;
  std::unique_ptr<SessionLogController> controller_;
  std::vector<std::shared_ptr<MockShell>> shells_;
  std::vector<std::unique_ptr<TerminalSession>> sessions_;
};

TEST_F(SessionLogControllerTest, RegisterFollowsTheHostChoice) {
  const UUID always, never, plain;
  auto& preferences = controller_->preferences();
  preferences.setHostChoice(Choice::always, always);
  preferences.setHostChoice(Choice::never, never);
  // With the default on, "never" still keeps its session from being recorded. The default is
  // turned off before the plain host registers, which shows that it is read at registration and
  // not when the session connects. Only one recording starts, hence one revision.
  preferences.setRecordByDefault(true);
  auto& a = connected();
  auto& n = connected();
  auto& p = connected();
  QSignalSpy revision(controller_.get(), &SessionLogController::revisionChanged);
  controller_->registerSession(a, always, "alpha");
  controller_->registerSession(n, never, "never");
  preferences.setRecordByDefault(false);
  controller_->registerSession(p, plain, "plain");
  EXPECT_TRUE(a.isRecordingOutput());
  EXPECT_FALSE(n.isRecordingOutput());
  EXPECT_FALSE(p.isRecordingOutput());
  EXPECT_EQ(revision.count(), 1);
  EXPECT_EQ(controller_->writers().count(a.id()), 1u);
  EXPECT_EQ(controller_->writers().at(a.id())->currentInfo().hostLabel, "alpha");
}

TEST_F(SessionLogControllerTest, StartingNeedsAConnectedSessionAndMakesOneWriter) {
  TerminalSession waiting("waiting", TerminalTheme::clearDark(), false);
  EXPECT_FALSE(controller_->startRecording(waiting));
  EXPECT_FALSE(waiting.isRecordingOutput());

  auto& session = connected("my title");
  EXPECT_TRUE(controller_->startRecording(session));
  const auto writer = controller_->writers().at(session.id());
  // A second start reports success but keeps the same writer, so a repeated call does not split
  // the log.
  EXPECT_TRUE(controller_->startRecording(session));
  EXPECT_EQ(controller_->writers().at(session.id()), writer);
  const auto info = writer->currentInfo();
  // No host was registered for this session, so its title serves as the label and the host ID
  // stays empty.
  EXPECT_EQ(info.hostLabel, "my title");
  EXPECT_EQ(info.hostID, std::nullopt);
}

TEST_F(SessionLogControllerTest, BookmarksAreNumberedPerRecording) {
  auto& session = connected();
  controller_->beginBookmark(session);
  EXPECT_EQ(controller_->bookmarkName(), "Bookmark 1");
  EXPECT_EQ(controller_->bookmarkSessionID(), session.id());
  // Without a recording there is nothing to mark, so the call leaves no count behind.
  controller_->addBookmark(session, "ignored");
  EXPECT_EQ(controller_->bookmarkCounts().count(session.id()), 0u);

  ASSERT_TRUE(controller_->startRecording(session));
  auto writer = controller_->writers().at(session.id());
  // Blank names, including ones made only of white space, fall back to the default, which is the
  // number of bookmarks so far plus one. The named second bookmark counts too, so the third is
  // "Bookmark 3".
  controller_->addBookmark(session, " \n ");
  controller_->addBookmark(session, "typed");
  controller_->addBookmark(session, "");
  const auto info = writer->currentInfo();
  ASSERT_EQ(info.bookmarks.size(), 3u);
  EXPECT_EQ(info.bookmarks[0].name, "Bookmark 1");
  EXPECT_EQ(info.bookmarks[1].name, "typed");
  EXPECT_EQ(info.bookmarks[2].name, "Bookmark 3");

  controller_->stopRecording(session);
  EXPECT_FALSE(session.isRecordingOutput());
  EXPECT_EQ(controller_->writers().count(session.id()), 0u);
  ASSERT_TRUE(controller_->startRecording(session));
  EXPECT_EQ(controller_->defaultBookmarkName(session), "Bookmark 1");
}

TEST_F(SessionLogControllerTest, AClosedPartRaisesTheRevisionAndDeletesRefuseActiveLogs) {
  auto& session = connected();
  ASSERT_TRUE(controller_->startRecording(session));
  // The ID is read while recording, because the writer leaves the map as soon as the recording
  // stops.
  const auto id = controller_->writers().at(session.id())->currentInfo().id;
  QSignalSpy revision(controller_.get(), &SessionLogController::revisionChanged);
  // The active log is refused, so the count is 0, yet the revision still rises by one. Stopping
  // does not raise it; the later closing report does.
  EXPECT_EQ(controller_->remove({id}), 0);
  EXPECT_EQ(revision.count(), 1);

  controller_->stopRecording(session);
  EXPECT_EQ(revision.count(), 1);
  waitForCloses();
  // The closing report is posted to the main thread after the part leaves the registry.
  EXPECT_TRUE(spinUntil([&] { return revision.count() >= 2; }));

  std::vector<SessionLogInfo> listed;
  bool done = false;
  // The answer comes through a callback that writes to locals by reference, so the test must wait
  // for it before going on.
  controller_->list([&](std::vector<SessionLogInfo> logs) {
    listed = std::move(logs);
    done = true;
  });
  ASSERT_TRUE(spinUntil([&] { return done; }));
  ASSERT_EQ(listed.size(), 1u);
  // An ID without a log counts as removed too, so the result is 2 and not 1.
  EXPECT_EQ(controller_->remove({id, UUID()}), 2);
}

TEST_F(SessionLogControllerTest, AFailedStartSetsTheError) {
  // A plain file takes the folder's path, so no log can be created below it. This works only while
  // nothing has created the folder before the first recording.
  std::ofstream(folder_.path() / "logs") << "a file where the folder should be";
  QSignalSpy failed(controller_.get(), &SessionLogController::recordingFailed);
  auto& session = connected();
  EXPECT_FALSE(controller_->startRecording(session));
  ASSERT_TRUE(controller_->lastError());
  EXPECT_TRUE(controller_->lastError()->starts_with("The session log could not be started: ")) << *controller_->lastError();
  EXPECT_EQ(failed.count(), 1);
  EXPECT_FALSE(session.isRecordingOutput());
  EXPECT_TRUE(controller_->writers().empty());
}

TEST_F(SessionLogControllerTest, AFailedWriteReachesTheAlert) {
  auto& session = connected();
  ASSERT_TRUE(controller_->startRecording(session));
  QSignalSpy failed(controller_.get(), &SessionLogController::recordingFailed);
  auto writer = controller_->writers().at(session.id());
  {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of ending
    // the process. The limit holds for the whole process, so the old value is kept and put back
    // right after the write.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the process is allowed to
    // raise it again.
    lowered.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    // The bookmark forces a write of the header, which is longer than the limit.
    controller_->addBookmark(session, "now");
    // The write has to happen while the limit is low, so the writer is drained before the old
    // value returns.
    writer->drain();
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }
  ASSERT_TRUE(spinUntil([&] { return failed.count() > 0; }));
  ASSERT_TRUE(controller_->lastError());
  EXPECT_TRUE(controller_->lastError()->starts_with("The session log could not be written: "));
}

TEST_F(SessionLogControllerTest, TemporaryControllersAreApart) {
  const auto a = SessionLogController::makeTemporary();
  const auto b = SessionLogController::makeTemporary();
  // Two controllers with a common directory would list and delete each other's logs.
  EXPECT_NE(a->store().directory, b->store().directory);
  EXPECT_TRUE(a->store().directory.filename().string().starts_with("CorvelSSH-SessionLogs-"));
  EXPECT_EQ(a->preferences().defaults(), nullptr);
}

}  // namespace
}  // namespace cvl
