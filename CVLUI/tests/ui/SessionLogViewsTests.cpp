/*
 * Drives the session log browser, viewer, recording controls and settings rows against a real
 * SessionLogController whose store lies in a temporary directory. Logs are either written straight
 * to disk by the fixture's store() and read back by the widgets, or recorded from a
 * TerminalSession that runs on a MockShell. Loading, searching and writing can finish later than
 * the call that starts them, so the tests wait with spinUntil() before they check. The widgets of
 * a test share one controller, so what one changes is expected to show in the others.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <fstream>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTerminal/tests/ui/QtMainExecutor.h"
#include "CVLTestSupport/Process/FillableFilesystem.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/SessionLogs/SessionLogBrowserView.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/SessionLogs/SessionLogDocument.h"

namespace cvl {
namespace {

using Sort = SessionLogBrowserView::Sort;

void saveShot(QWidget& widget, const QString& name) {
  const QString directory = qEnvironmentVariable("CVL_ARTIFACT_DIR", QDir::currentPath() + "/artifacts");
  QDir().mkpath(directory);
  widget.grab().save(directory + "/" + name + ".png");
}

// started counts seconds on Date's clock. Nothing reaches the disk here: a test that needs files
// passes the result to store().
SessionLogInfo log(const std::string& host, std::int64_t started, std::uint64_t bytes, std::int64_t part = 1) {
  auto info = SessionLogInfo::make(UUID(), UUID(), part, std::nullopt, host, Date(std::chrono::seconds(started)),
                                   true, false);
  info.textBytes = bytes;
  return info;
}

// Reduces logs to their labels in the given order, so one comparison checks both which logs were
// kept and how they were sorted.
std::vector<std::string> hosts(const std::vector<SessionLogInfo>& logs) {
  std::vector<std::string> out;
  for (const auto& info : logs) out.push_back(info.hostLabel);
  return out;
}

class SessionLogViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtMainExecutor::install();
    controller_ = std::make_unique<SessionLogController>(SessionLogStore(folder_.path() / "logs"),
                                                         std::make_unique<SessionLogPreferences>(nullptr));
    // store() opens its files with std::ofstream, which creates files but no directories, so the
    // directory has to exist first.
    SessionLogStore::ensureDirectory(controller_->store().directory);
  }
  // The order matters: the session ends and the registry empties first, then queued events run
  // while session and controller still exist, and the executor is taken out only after both are
  // gone.
  void TearDown() override {
    if (session_) session_->end();
    spinUntil([] { return SessionLogRegistry::activeIDs().empty(); });
    QCoreApplication::processEvents();
    session_.reset();
    controller_.reset();
    MainExecutor::install(nullptr);
  }

  // A stored part with the given text.
  SessionLogInfo store(SessionLogInfo info, const std::string& text) {
    const auto& store = controller_->store();
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on return. The metadata is encoded before textBytes is set, so only the returned
    // copy is given the real size, such as 15 for "# header\nhello\n".
    std::ofstream(store.fileURL(info.id, SessionLogStore::FileKind::metadata)) << info.encoded();
    std::ofstream(store.fileURL(info.id, SessionLogStore::FileKind::text)) << text;
    info.textBytes = text.size();
    return info;
  }

  // Replaces the fixture's session_, so the reference holds until the next call or TearDown().
  TerminalSession& connected() {
    session_ = std::make_unique<TerminalSession>("shell", TerminalTheme::clearDark(), false);
    session_->start(std::make_shared<MockShell>());
    return *session_;
  }

  // Declared first and so destroyed last: the controller's store lies inside it.
  TemporaryDirectory folder_;
  std::unique_ptr<SessionLogController> controller_;
  std::unique_ptr<TerminalSession> session_;
};

TEST(SessionLogBrowserAlgorithms, FilterSortAndSummary) {
  const std::vector<SessionLogInfo> logs = {log("web-2", 300, 10), log("café-01", 250, 30), log("web-10", 200, 10),
                                            log("", 150, 30), log("web-2", 100, 5)};
  // The search ignores case and accents, so CAFE finds café-01.
  EXPECT_EQ(hosts(SessionLogBrowserView::visibleLogs(logs, "CAFE", Sort::date)), std::vector<std::string>{"café-01"});
  EXPECT_TRUE(SessionLogBrowserView::visibleLogs(logs, "Session", Sort::date).empty());
  EXPECT_TRUE(SessionLogBrowserView::visibleLogs(logs, " ", Sort::date).empty());
  const auto byHost = SessionLogBrowserView::visibleLogs(logs, "", Sort::host);
  // Digits compare as numbers, which puts web-2 before web-10. Logs of one host go newest first:
  // of the two web-2 logs the one started at 300 precedes the one started at 100.
  EXPECT_EQ(hosts(byHost), (std::vector<std::string>{"", "café-01", "web-2", "web-2", "web-10"}));
  EXPECT_EQ(byHost[2].startedAt, Date(std::chrono::seconds(300)));
  // Largest first, with ties going to the later start: the logs of 30 bytes started at 250 and
  // 150, those of 10 at 300 and 200, and the one of 5 comes last.
  EXPECT_EQ(hosts(SessionLogBrowserView::visibleLogs(logs, "", Sort::size)),
            (std::vector<std::string>{"café-01", "", "web-2", "web-10", "web-2"}));
  const std::vector<SessionLogInfo> three = {log("a", 1, 1000), log("b", 2, 1000), log("c", 3, 1000)};
  // Sizes use decimal units, so 3 × 1000 bytes make 3 KB, and a single log takes the singular.
  EXPECT_EQ(SessionLogBrowserView::summaryText(three), "3 logs, 3 KB. Stored only on this device.");
  EXPECT_EQ(SessionLogBrowserView::summaryText({three[0]}), "1 log, 1 KB. Stored only on this device.");
}

TEST_F(SessionLogViewsTest, BrowserListsOpensAndDeletes) {
  const auto first = store(log("web-1", 1766143800, 0), "# header\nhello\n");
  auto second = log("db.internal", 1766143900, 0, 2);
  second.hasRaw = true;
  second.bookmarks.push_back({UUID(), "deploy", second.startedAt, 1});
  second = store(second, "# header\n[2025-12-19 11:31:40.000] select 1;\n### Bookmark: deploy\n");
  const auto active = store(log("", 1766144000, 0), "# header\n");
  // Marks the log as being recorded, which must keep it from being deleted below.
  SessionLogRegistry::insert(active.id);

  SessionLogBrowserView browser(*controller_);
  browser.resize(720, 600);
  // Until the store has been read the browser names no empty state, so a list still loading does
  // not pass for an empty one.
  EXPECT_TRUE(browser.emptyTitle().isEmpty());
  ASSERT_TRUE(spinUntil([&] { return browser.loaded(); }));
  ASSERT_EQ(browser.list()->count(), 3);
  EXPECT_EQ(browser.footerText().toStdString().substr(0, 8), "3 logs, ");
  browser.show();
  QCoreApplication::processEvents();
  saveShot(browser, "session-log-browser");

  browser.setQuery("nothing");
  EXPECT_EQ(browser.emptyTitle(), "No Results");
  EXPECT_TRUE(browser.footerText().isEmpty());
  browser.setQuery("");

  // Even a confirmed deletion must leave the active log alone; its metadata is read back at the
  // end of this block. The registry entry goes only after the attempt.
  browser.requestDelete(active);
  browser.resolveDelete(true);
  SessionLogRegistry::remove(active.id);
  browser.requestDelete(first);
  // A refusal clears the pending request and deletes nothing, so the log has to be requested
  // again.
  browser.resolveDelete(false);
  EXPECT_FALSE(browser.pendingDelete());
  browser.requestDelete(first);
  browser.resolveDelete(true);
  ASSERT_TRUE(spinUntil([&] { return browser.logs().size() == 2; }));
  EXPECT_TRUE(controller_->store().readInfo(active.id));

  // Newest first, the logs left are active (1766144000) and second (1766143900), so index 1 is
  // second.
  browser.open(browser.logs()[1]);
  auto* viewer = browser.viewer();
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(spinUntil([&] { return viewer->document() != nullptr; }));
  EXPECT_EQ(viewer->bookmarkItems().size(), 1u);
  EXPECT_TRUE(viewer->bookmarkItems()[0].starts_with("deploy · "));
  // Rows count from zero and row 0 is the header, so row 1 is the stamped line. With timestamps
  // off the model drops the bracketed part and the space after it.
  EXPECT_EQ(viewer->lines()->data(viewer->lines()->index(1), Qt::DisplayRole).toString(),
            "[2025-12-19 11:31:40.000] select 1;");
  viewer->setShowTimestamps(false);
  EXPECT_EQ(viewer->lines()->data(viewer->lines()->index(1), Qt::DisplayRole).toString(), "select 1;");
  viewer->setTarget(second.bookmarks[0].line);
  EXPECT_TRUE(viewer->lines()->data(viewer->lines()->index(1), Qt::BackgroundRole).isValid());

  // The spy keeps counting across queries, so each wait asks for one signal more than the last and
  // is not satisfied by an earlier search.
  QSignalSpy searched(viewer, &SessionLogViewer::searched);
  viewer->setQuery("SELECT");
  ASSERT_TRUE(spinUntil([&] { return searched.count() > 0; }));
  // Matches are line numbers from zero, and SELECT finds the lower-case word.
  EXPECT_EQ(viewer->matches(), std::vector<std::int64_t>{1});
  EXPECT_EQ(viewer->counterText(), "1 of 1");
  viewer->setQuery("zzz");
  ASSERT_TRUE(spinUntil([&] { return searched.count() > 1; }));
  EXPECT_EQ(viewer->counterText(), "No matches");
  viewer->setShowTimestamps(true);
  viewer->setQuery("select");
  ASSERT_TRUE(spinUntil([&] { return searched.count() > 2; }));
  QCoreApplication::processEvents();
  saveShot(browser, "session-log-viewer");
}

TEST_F(SessionLogViewsTest, ViewerReportsAMissingFile) {
  // log() only builds the value, so no file exists for this id and loading has to end in an error.
  SessionLogViewer viewer(*controller_, log("gone", 1, 0));
  ASSERT_TRUE(spinUntil([&] { return viewer.loadError().has_value(); }));
  EXPECT_FALSE(viewer.document());
  EXPECT_EQ(viewer.bookmarkItems().size(), 0u);
}

TEST_F(SessionLogViewsTest, RecordingControlsFollowTheSession) {
  auto& session = connected();
  // These widgets are locals built on the session and the controller, so they are gone before
  // TearDown() destroys either.
  SessionLogButton button(*controller_, session);
  RecordingIndicator badge(*controller_, session);
  EXPECT_EQ(button.itemTexts(), (std::vector<std::string>{"Start Recording", "", "Session Logs…"}));
  EXPECT_TRUE(badge.isHidden());
  ASSERT_TRUE(controller_->startRecording(session));
  EXPECT_EQ(button.itemTexts(), (std::vector<std::string>{"Add Bookmark…", "Stop Recording", "", "Session Logs…"}));
  EXPECT_EQ(button.toolTip(), "Recording the session output");
  EXPECT_FALSE(badge.isHidden());
  badge.resize(badge.sizeHint());
  saveShot(badge, "recording-badge");

  QWidget content;
  BookmarkPrompt prompt(*controller_, session, &content);
  // While recording, action 0 is Add Bookmark…. The prompt is built on the same controller and
  // opens its dialog in answer to the request.
  button.menu()->actions()[0]->trigger();
  ASSERT_TRUE(prompt.dialog());
  EXPECT_EQ(controller_->bookmarkName(), "Bookmark 1");
  prompt.confirm();
  QCoreApplication::processEvents();
  EXPECT_EQ(controller_->bookmarkSessionID(), std::nullopt);
  EXPECT_EQ(controller_->writers().at(session.id())->currentInfo().bookmarks.size(), 1u);

  badge.menu()->actions()[1]->trigger();
  EXPECT_FALSE(session.isRecordingOutput());
  EXPECT_TRUE(badge.isHidden());
  EXPECT_EQ(button.itemTexts().front(), "Start Recording");

  QWidget window;
  bool settingsShown = true;
  // The callback tells whether the sheet may open. While the settings are shown it gives false, so
  // the controller keeps the request but no dialog appears.
  SessionLogBrowserSheet sheet(*controller_, &window, [&] { return !settingsShown; });
  button.menu()->actions().back()->trigger();
  EXPECT_TRUE(controller_->showingBrowser());
  EXPECT_FALSE(sheet.dialog());
  settingsShown = false;
  // Changing the captured flag notifies nobody, so the sheet has to be told to look again.
  sheet.update();
  ASSERT_TRUE(sheet.dialog());
  sheet.dialog()->reject();
  EXPECT_FALSE(controller_->showingBrowser());
}

// While the disk is full nothing is written, and the badge says so instead of "REC"; once there
// is room again it is back, as the recording goes on.
TEST_F(SessionLogViewsTest, TheBadgeSaysWhenTheLogCannotBeWritten) {
  FillableFilesystem disk;
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  // Replaces the fixture's controller by one whose store lies on the small filesystem, before any
  // session or widget refers to it.
  controller_ = std::make_unique<SessionLogController>(SessionLogStore(disk.path() / "logs"),
                                                       std::make_unique<SessionLogPreferences>(nullptr));
  QSignalSpy failed(controller_.get(), &SessionLogController::recordingFailed);
  session_ = std::make_unique<TerminalSession>("shell", TerminalTheme::clearDark(), false);
  // Kept in a variable, unlike in connected(), so the test can feed output later.
  auto shell = std::make_shared<MockShell>();
  session_->start(shell);
  auto& session = *session_;
  SessionLogButton button(*controller_, session);
  RecordingIndicator badge(*controller_, session);
  ASSERT_TRUE(controller_->startRecording(session));
  EXPECT_EQ(badge.badgeText(), "REC");

  disk.fill();
  // More than the files' last pages still hold.
  for (int i = 0; i < 16; ++i) shell->feed(std::string(1000, 'x') + "\r\n");
  // The lines above come to 16 × 1002 = 16032 bytes, nearly four pages of 4096.
  ASSERT_TRUE(spinUntil([&] { return controller_->isPaused(session.id()); }));
  EXPECT_EQ(badge.badgeText(), "NOT WRITTEN");
  EXPECT_EQ(button.toolTip(), "The session log cannot be written at the moment");
  EXPECT_FALSE(badge.isHidden());
  // One signal for the whole outage, not one for each line that was lost.
  EXPECT_EQ(failed.count(), 1);
  ASSERT_TRUE(controller_->lastError());
  EXPECT_TRUE(controller_->lastError()->ends_with("the gap is marked in the log."))
      << *controller_->lastError();
  badge.resize(badge.sizeHint());
  saveShot(badge, "recording-badge-not-written");

  disk.empty();
  shell->feed("room again\r\n");
  ASSERT_TRUE(spinUntil([&] { return !controller_->isPaused(session.id()); }));
  EXPECT_EQ(badge.badgeText(), "REC");
  EXPECT_EQ(button.toolTip(), "Recording the session output");
  EXPECT_TRUE(session.isRecordingOutput());
  // Closed while the filesystem is still there.
  session.end();
  // disk is a local and goes before TearDown() runs, so the wait for the last writer has to happen
  // here.
  EXPECT_TRUE(spinUntil([] { return SessionLogRegistry::activeIDs().empty(); }));
}

TEST_F(SessionLogViewsTest, SettingsRowsChangeThePreferences) {
  auto& preferences = controller_->preferences();
  SessionLogSettingsSection section(*controller_);
  const UUID host;
  HostSessionLogSection hostSection(*controller_, host);
  EXPECT_EQ(section.keepLogs()->itemText(3), "1 year");
  EXPECT_EQ(section.keepLogs()->itemText(4), "Until deleted");
  EXPECT_EQ(section.keepLogs()->currentIndex(), 1);
  EXPECT_EQ(section.maximumSize()->itemText(4), "No limit");
  // The limits are whole mebibytes: shown in binary units, exactly.
  QStringList sizes;
  for (int index = 0; index < section.maximumSize()->count(); ++index)
    sizes << section.maximumSize()->itemText(index);
  EXPECT_EQ(sizes, (QStringList{"100 MiB", "500 MiB", "1 GiB", "5 GiB", "No limit"}));

  // The host's default row spells out the general setting, so it must change when that is switched
  // in the other section.
  EXPECT_EQ(hostSection.choice()->itemText(0), "Default (off)");
  section.recordByDefault()->click();
  EXPECT_TRUE(preferences.recordByDefault());
  EXPECT_EQ(hostSection.choice()->itemText(0), "Default (on)");
  section.includeRaw()->click();
  EXPECT_TRUE(preferences.includeRaw());
  // Timestamps start out on, so this click turns them off; the two switches before it start out
  // off.
  section.timestamps()->click();
  EXPECT_FALSE(preferences.timestamps());

  QSignalSpy revision(controller_.get(), &SessionLogController::revisionChanged);
  // activated() is the signal Qt sends for a user's choice. Emitting it with a row's index runs
  // the handler without opening the popup; row 4 is Until deleted, which must arrive as no limit
  // in days.
  emit section.keepLogs()->activated(4);
  EXPECT_EQ(preferences.retentionDays(), std::nullopt);
  EXPECT_EQ(preferences.retention().maxAgeDays, std::nullopt);
  // Row 2 is 1 GiB, held as 1024.
  emit section.maximumSize()->activated(2);
  EXPECT_EQ(preferences.maxTotalMB(), 1024);

  emit hostSection.choice()->activated(2);
  EXPECT_EQ(preferences.choice(host), SessionLogPreferences::HostChoice::never);
  // Going back to the default row removes the host's entry instead of storing one that says
  // default.
  emit hostSection.choice()->activated(0);
  EXPECT_TRUE(preferences.hostChoices().empty());

  section.browse()->click();
  EXPECT_TRUE(controller_->showingBrowser());
  section.resize(520, 360);
  saveShot(section, "session-log-settings");
}

}  // namespace
}  // namespace cvl
